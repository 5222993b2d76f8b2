// Small hooks and words of the core that nothing in the library calls: numbered hooks that
// answer their argument or 0, forwarding entries beside the second configuration interface,
// words that are stored and never read, and the spare word and area beside the image
// descriptor. They keep the signatures and answers a caller of this library may rely on.
#pragma once

#include <array>

#include "core/types.h"

namespace vexo {

// ---- Numbered hooks, reached through the tables below.

// Fifteen hooks of the second configuration interface (N 1..15): each answers its argument.
template <int N>
i32 Dec_EntryEcho(i32 value) {
    return value;
}
// Ten trace hooks (N 1..10) that answer their argument, thirteen (N 1..13) that answer 0.
template <int N>
i32 Dec_TraceEcho(i32 value) {
    return value;
}
template <int N>
i32 Dec_TraceZero(i32) {
    return 0;
}

using DEC_HOOK = i32 (*)(i32);
inline constexpr int kEntryEchoHooks = 15;
inline constexpr int kTraceEchoHooks = 10;
inline constexpr int kTraceZeroHooks = 13;
extern const std::array<DEC_HOOK, kEntryEchoHooks> g_entryEchoHooks;
extern const std::array<DEC_HOOK, kTraceEchoHooks> g_traceEchoHooks;
extern const std::array<DEC_HOOK, kTraceZeroHooks> g_traceZeroHooks;

// ---- Words.

inline constexpr int kSpareAreaBytes = 64;
struct SMALL_WORDS {
    u32 entryWord;  // Dec_StoreEntryWord; nothing reads it
    u32 traceWord;  // Dec_SetTraceWord; nothing reads it
    i32 spareWord;  // Dec_SetSpareWord / Dec_GetSpareWord
    u8 spareArea[kSpareAreaBytes];
};
extern SMALL_WORDS g_smallWords;

void Dec_StoreEntryWord(u32 value);
void Dec_SetTraceWord(u32 value);
void Dec_SetSpareWord(i32 value);
i32 Dec_GetSpareWord();
// The spare area's address (kSpareAreaBytes bytes, zero at load).
u8 *Dec_GetSpareArea();

// Answers v; the 2D common-mode Set passes its value through it.
u64 Par_PassValue(u64 v);

// ---- Forwarding entries: each passes straight through to the routine it names.

void Dec_EntrySetSmoothing(i32 value);                      // Dec_SetSmoothing
int Dec_EntryGetDataBarValue(i32 *out);                     // LineImg_GetDataBarValue
int Dec_EntryGetSymbolType(u32 *type);                      // QR_GetSymbolType
int Dec_EntrySetSettingsRecord(const void *rec);            // Dec_SetSettingsRecord
int Dec_EntryMergeOverlappingRegions(REGION_QUAD *quads, int n);  // Loc_MergeOverlappingRegions
int Dec_EntryApplySettingsC(const void *rec);               // Dec_ApplySettingsC
int Dec_EntryApplySettingsD(const void *rec);               // Dec_ApplySettingsD

}  // namespace vexo
