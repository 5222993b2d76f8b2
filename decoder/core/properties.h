// Property dispatch: the option groups of the parameter block by id.
//
// A property id is a group (id & 0xFFFFFF00) and a sub-id (the low byte). Linear groups are
// 0x1xx00, 2D groups 0x2xx00; 0x20000 is the 2D common mode, 0x100500 the result group
// (Get only) and 0x100600 the AIM identifier prefix.
#pragma once

#include "core/types.h"
#include "vexo3.h"

namespace vexo {

// Value codes shared by every group (the public header's names).
inline constexpr u32 kValOff = VEXO_OFF;
inline constexpr u32 kValOn = VEXO_ON;
inline constexpr u32 kValFnc1Plain = VEXO_FNC1_AS_GS;
inline constexpr u32 kValFnc1Tilde = VEXO_FNC1_AS_TILDE;
inline constexpr u32 kValIsbnCheckSent = VEXO_ISBN_CHECK_SENT;
inline constexpr u32 kValIsbnCheckNotSent = VEXO_ISBN_CHECK_NOT_SENT;
inline constexpr u32 kValNoCheck = VEXO_CHECK_NONE;
inline constexpr u32 kValCheck = VEXO_CHECK_VERIFY;
inline constexpr u32 kValCode11CheckFirst = VEXO_CODE11_CHECK_ONE;  // schemes 1-5 in order
inline constexpr u32 kValCode11CheckLast = VEXO_CODE11_CHECK_AUTO_MOD9;
inline constexpr u32 kValMsiCheckFirst = VEXO_MSI_CHECK_MOD10;      // schemes 1-3 in order
inline constexpr u32 kValMsiCheckLast = VEXO_MSI_CHECK_MOD10_MOD11;
inline constexpr u32 kValCommonKeep = VEXO_COMMON_2D_KEEP;
inline constexpr u32 kValCommonMode0 = VEXO_COMMON_2D_MODE_0;       // modes 0-2 in order
inline constexpr u32 kValCommonMode2 = VEXO_COMMON_2D_MODE_2;
inline constexpr u32 kValCodabarStyle0 = VEXO_CODABAR_STYLE_0;      // styles 0-3 in order
inline constexpr u32 kValReadMode1 = VEXO_READ_DARK_ON_LIGHT;       // read modes 1-3 in order
inline constexpr u32 kValReadMode2 = VEXO_READ_LIGHT_ON_DARK;
inline constexpr u32 kValReadMode3 = VEXO_READ_BOTH;
static_assert(kValCode11CheckLast - kValCode11CheckFirst == 4 && kValMsiCheckLast - kValMsiCheckFirst == 2);
static_assert(kValCommonMode2 - kValCommonMode0 == 2 && VEXO_CODABAR_STYLE_3 - kValCodabarStyle0 == 3);
static_assert(kValReadMode2 == kValReadMode1 + 1 && kValReadMode3 == kValReadMode1 + 2);

// Handler answers: 1 applied/answered, -1 value rejected (nothing changed), 0 not an id of
// any group's sub-ids.

// Finds the Set handler of id's group and returns its answer; 0 when no group matches.
// Only the low 32 bits of value are read. A rejected value (-1) changes nothing, and so does
// an id that is not one of its group's sub-ids (0).
int Par_DispatchSet(u32 id, u64 value);

// Finds the Get handler of id's group and returns its answer; 0 when no group matches or
// out is null. The symbology and option groups write one u32 into out; the result text
// (0x100502) fills a TEXT_DESC. Whenever the answer is not 1, out is left untouched.
int Par_DispatchGet(u32 id, void *out);

// Writes the banner and version list, terminated, into buf, which must hold 1025 bytes;
// answers 1 (0 for a null buf, with nothing written).
int Par_WriteVersionText(char *buf);

}  // namespace vexo
