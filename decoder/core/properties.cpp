/*
 * Translates the host's numeric property ids into bits and fields of g_params, and reads them and
 * the last result back. Par_DispatchSet and Par_DispatchGet mask the id down to its group and look
 * up a handler. Most handlers only pass a constant GroupDef to SetByRules or GetByRules, which use
 * the low byte of the id to find a SubRule, apply that rule's operation and store the field if the
 * value was accepted. The 2D common mode, the AIM prefix and the result group have handlers of
 * their own. Changing what an id does usually means editing a rule table, not code.
 */
#include "core/properties.h"

#include <cstring>

#include "core/api.h"
#include "core/params.h"
#include "core/small_hooks.h"

namespace vexo {

namespace {

using SetHandler = int (*)(u32 id, u64 value);
using GetHandler = int (*)(u32 id, void *out);

// Ties a group to its Set handler. The handler receives the full id, because it still needs the
// low byte to pick the setting.
struct SetEntry {
    u32 group;
    SetHandler handler;
};
// The reading counterpart. The handler writes through out, whose expected type depends on the id:
// a 32-bit word in each case but the result text.
struct GetEntry {
    u32 group;
    GetHandler handler;
};

// The answers handed back to the dispatcher's caller: 1 means carried out, -1 means the id is
// known but the value or descriptor was refused.
constexpr int kApplied = 1;
constexpr int kRejected = -1;
// Also the answer when a sub-id exists but not for this direction, such as reading a set-only one,
// and when a Get has no output pointer.
constexpr int kNotAnId = 0;

// The sub-id is the low byte. Rule lookup compares nothing else, since the dispatcher has already
// matched the group.
u32 Sub(u32 id) { return id & 0xFF; }

// out may come unaligned from the host.
void PutWord(void *out, u32 value) { std::memcpy(out, &value, sizeof value); }

// ---------------------------------------------------------------------------------------
// Sub-id rules: what one sub-id of a group reads and writes.

enum class Rule : u8 {
    kCodes,         // a sets mask, b clears it; Get answers a or b
    kLenientBool,   // on/off on mask, any other value accepted unchanged; Get a (set) or b
    kNumber,        // 1..b into the field mask << a; Get the field
    kCombo,         // on: set a, clear b; off: clear mask. Nothing to read back
    kReadMode,      // 2D read mode in bits 5-6; never rejects
    kCodabarStyle,  // start/stop letter set, bits 16-17; never rejects
    kCode11Check,   // check scheme, bits 16-18
    kMsiCheck,      // check scheme, bits 16-17
    kItfLengthOn,   // sets the bit of length L in itfLengthMask
    kItfLengthOff,  // clears it
};

// The field a rule works on.
enum class Place : u8 {
    kWord,        // the group's flags word
    kSlot,        // the group's length slot
    kOptionWord,
    kItfMask,
    kNowhere,     // accepted and answered, never stored: reads as 0
};

// Direction bits of SubRule::access. A rule lacking the requested bit is treated as if its sub-id
// did not exist.
constexpr u8 kSet = 1;
constexpr u8 kGet = 2;
constexpr u8 kSetGet = kSet | kGet;

// One row of a group's table. The last three fields change meaning with the rule, so rows are
// built through the helper functions below and not by hand.
struct SubRule {
    u8 sub;
    Rule rule;
    Place place;
    u8 access;
    // For code, lenient and combo rules these are the bits in their final position. For kNumber it
    // is the field mask before shifting, for example 0xFF for a length that ends up in bits 8-15.
    u32 mask;
    // The value that sets the bits (kCodes), the answer when they are set (kLenientBool), the
    // shift (kNumber) or the bits switched on (kCombo).
    u32 a;
    // The value that clears the bits (kCodes), the answer when they are clear (kLenientBool), the
    // largest number accepted (kNumber) or the bits cleared by switching on (kCombo).
    u32 b;
};

// Binds a rule table to the words it works on. Several groups can share one table, because the
// table names only the kind of place and the indexes here say which word is meant.
struct GroupDef {
    i8 word;  // flagsWord index, -1 none
    i8 slot;  // lengthWord index, -1 none
    const SubRule *rules;
    u8 count;
};

// Takes the array by reference so that the row count comes from its type and cannot drift from the
// table. The result keeps a pointer to the array, so the table must have static storage.
template <size_t N>
constexpr GroupDef DefineGroup(int word, int slot, const SubRule (&rules)[N]) {
    static_assert(N > 0 && N < 256);
    return GroupDef{static_cast<i8>(word), static_cast<i8>(slot), rules, static_cast<u8>(N)};
}

// A strict on/off setting: values other than kValOn and kValOff are refused. With mask 0 and
// Place::kNowhere it still checks the value but always reads as off.
constexpr SubRule Bool(u8 sub, u32 mask, Place place = Place::kWord, u8 access = kSetGet) {
    return SubRule{sub, Rule::kCodes, place, access, mask, kValOn, kValOff};
}
// Like Bool, but with its own pair of codes. Swapping the codes inverts a setting without changing
// the stored bit, as the start/stop rules do.
constexpr SubRule Codes(u8 sub, u32 mask, u32 setCode, u32 clearCode) {
    return SubRule{sub, Rule::kCodes, Place::kWord, kSetGet, mask, setCode, clearCode};
}
// The two answers serve reading only. Setting still looks for kValOn and kValOff, so a setting may
// be written with one pair of codes and read back as 1 or 0.
constexpr SubRule Lenient(u8 sub, u32 mask, u32 answerSet, u32 answerClear) {
    return SubRule{sub, Rule::kLenientBool, Place::kWord, kSetGet, mask, answerSet, answerClear};
}
// The shift goes into a and the limit into b. largest must fit in fieldMask, because SetNumber
// does not mask the value before storing it.
constexpr SubRule Number(u8 sub, Place place, u32 fieldMask, u32 shift, u32 largest) {
    return SubRule{sub, Rule::kNumber, place, kSetGet, fieldMask, shift, largest};
}
// Lengths start at 1, so the host cannot store a minimum of 0 through this rule.
constexpr SubRule Min1D(u8 sub) { return Number(sub, Place::kWord, 0xFF, 0, 255); }
constexpr SubRule Max1D(u8 sub) { return Number(sub, Place::kWord, 0xFF, 8, 255); }
constexpr SubRule Min2D(u8 sub) { return Number(sub, Place::kSlot, 0xFFFF, 0, 65535); }
// The maximum sits in the upper half of the length word: 100 is stored as 0x640000, and the
// minimum below it is kept.
constexpr SubRule Max2D(u8 sub) { return Number(sub, Place::kSlot, 0xFFFF, 16, 65535); }
constexpr SubRule Count(u8 sub, u32 largest) { return Number(sub, Place::kWord, kFlag2DCountMask, 0, largest); }
// The parameter order is not the field order: offClear goes into mask, onSet into a and onClear
// into b.
constexpr SubRule Combo(u8 sub, u32 onSet, u32 onClear, u32 offClear) {
    return SubRule{sub, Rule::kCombo, Place::kWord, kSet, offClear, onSet, onClear};
}
// For rules whose operation knows its own masks and codes, so mask, a and b stay 0 and are not
// read.
constexpr SubRule Special(u8 sub, Rule rule, Place place = Place::kWord, u8 access = kSetGet) {
    return SubRule{sub, rule, place, access, 0, 0, 0};
}
constexpr SubRule ReadMode(u8 sub, u8 access = kSetGet) { return Special(sub, Rule::kReadMode, Place::kWord, access); }

// ---------------------------------------------------------------------------------------
// Rule operations. Set works on a copy of the field; the caller stores it only when applied.

int SetCodes(const SubRule &r, u32 v, u32 &w) {
    // The value must match one of the two codes exactly. Anything else is refused before the word
    // is touched.
    if (v == r.a) {
        w |= r.mask;
    } else if (v == r.b) {
        w &= ~r.mask;
    } else {
        return kRejected;
    }
    return kApplied;
}
// One set bit of the mask is enough to answer a. This matters for kFlagAddOnRequired, which has
// two bits: Set writes both, but a word with only one of them still reads as on.
u32 GetCodes(const SubRule &r, u32 w) { return (w & r.mask) != 0 ? r.a : r.b; }

// Reports success even when the value is neither on nor off, so a caller cannot tell from the
// answer whether the bit changed.
int SetLenientBool(const SubRule &r, u32 v, u32 &w) {
    if (v == kValOn) w |= r.mask;
    if (v == kValOff) w &= ~r.mask;
    return kApplied;
}

int SetNumber(const SubRule &r, u32 v, u32 &w) {
    // Zero and values above the limit are refused, not clamped, and the old number stays.
    if (v < 1 || v > r.b) return kRejected;
    // The old field is cleared first so that its bits do not mix with the new ones. Storing 20
    // with shift 8 into 0xFF01 leaves 0x01 and then gives 0x1401.
    w = (w & ~(r.mask << r.a)) | (v << r.a);
    return kApplied;
}
u32 GetNumber(const SubRule &r, u32 w) { return (w >> r.a) & r.mask; }

// Handles choices that span two bits, such as the UPC preamble. Switching one choice on overwrites
// the others, so no separate off call is needed between them.
int SetCombo(const SubRule &r, u32 v, u32 &w) {
    if (v == kValOn) {
        w = (w & ~r.b) | r.a;
    } else if (v == kValOff) {
        w &= ~r.mask;
    } else {
        return kRejected;
    }
    return kApplied;
}

int SetReadMode(const SubRule &, u32 v, u32 &w) {
    // Unknown values fall back to mode 1. Modes 2 and 3 are stored as 0x40 and 0x60.
    const u32 mode = v == kValReadMode2 ? 2u : v == kValReadMode3 ? 3u : 1u;
    w = (w & ~kFlag2DReadModeMask) | (mode << kFlag2DReadModeShift);
    return kApplied;
}
// Par_ReadMode gives 1 to 3 and turns a stored 0 into 1, so an unset field answers kValReadMode1.
// The sum relies on the three mode codes being consecutive.
u32 GetReadMode(const SubRule &, u32 w) { return kValReadMode1 - 1 + static_cast<u32>(Par_ReadMode(w)); }

int SetCodabarStyle(const SubRule &, u32 v, u32 &w) {
    // The three codes after kValCodabarStyle0 select styles 1-3; the base code and any other value
    // select 0. The base plus 2 stores 0x20000.
    const u32 style = v > kValCodabarStyle0 && v <= kValCodabarStyle0 + 3 ? v - kValCodabarStyle0 : 0;
    w = (w & ~kCodabarStyleMask) | (style << kCodabarStyleShift);
    return kApplied;
}
u32 GetCodabarStyle(const SubRule &, u32 w) {
    return kValCodabarStyle0 + ((w & kCodabarStyleMask) >> kCodabarStyleShift);
}

// Code 11: 0x10006 none, 0x10008-0x1000C schemes 1-5 (bit 16, bit 17, both, bit 18, 16 and 18).
int SetCode11Check(const SubRule &, u32 v, u32 &w) {
    u32 scheme;
    if (v == kValNoCheck) {
        scheme = 0;
    } else if (v >= kValCode11CheckFirst && v <= kValCode11CheckLast) {
        // Turns the code into a number counted from 1, because 0 is kept for no check. Code
        // 0x1000A becomes scheme 3, which sets bits 16 and 17.
        scheme = v - kValCode11CheckFirst + 1;
    } else {
        return kRejected;
    }
    w = (w & ~kCode11CheckMask) | (scheme << kCode11CheckShift);
    return kApplied;
}
u32 GetCode11Check(const SubRule &, u32 w) {
    const u32 scheme = (w & kCode11CheckMask) >> kCode11CheckShift;
    if (scheme == 0) return kValNoCheck;
    // Three bits can hold 6 and 7, which Set does not write. They are answered as the last scheme,
    // so the host receives a code that it can pass back.
    return scheme >= 5 ? kValCode11CheckLast : kValCode11CheckFirst + scheme - 1;
}

// MSI: 0x10006 none, 0x1000D-0x1000F schemes 1-3; bit 18 is cleared with every change.
int SetMsiCheck(const SubRule &, u32 v, u32 &w) {
    u32 scheme;
    if (v == kValNoCheck) {
        scheme = 0;
    } else if (v >= kValMsiCheckFirst && v <= kValMsiCheckLast) {
        // Code 0x1000E becomes scheme 2 and sets bit 17 alone.
        scheme = v - kValMsiCheckFirst + 1;
    } else {
        return kRejected;
    }
    w = (w & ~kMsiCheckClearMask) | (scheme << kMsiCheckShift);
    return kApplied;
}
// Reads two bits only, while Set clears three, so a bit 18 left in the word does not affect the
// answer.
u32 GetMsiCheck(const SubRule &, u32 w) {
    const u32 scheme = (w & kMsiCheckMask) >> kMsiCheckShift;
    return scheme == 0 ? kValNoCheck : kValMsiCheckFirst + scheme - 1;
}

// Lengths 2k+1 and 2k+2 share bit k, so 1-64 covers the 32 bits.
int SetItfLength(u32 v, u32 &w, bool on) {
    if (v < 1 || v > 64) return kRejected;
    // Integer division makes the pairs: 13 and 14 both give bit 6, and 63 and 64 both give bit 31.
    // Switching one length of a pair off therefore switches off the other too.
    const u32 bit = 1u << ((v - 1) / 2);
    w = on ? (w | bit) : (w & ~bit);
    return kApplied;
}
int SetItfLengthOn(const SubRule &, u32 v, u32 &w) { return SetItfLength(v, w, true); }
int SetItfLengthOff(const SubRule &, u32 v, u32 &w) { return SetItfLength(v, w, false); }

// The pair of operations behind one Rule. set changes the field it is given by reference, and the
// caller decides whether to store it.
struct RuleOps {
    int (*set)(const SubRule &r, u32 value, u32 &field);
    u32 (*get)(const SubRule &r, u32 field);  // nullptr: the rule has nothing to read back
};

// Indexed by Rule.
constexpr RuleOps kRuleOps[] = {
    {.set = &SetCodes, .get = &GetCodes},
    {.set = &SetLenientBool, .get = &GetCodes},
    {.set = &SetNumber, .get = &GetNumber},
    {.set = &SetCombo, .get = nullptr},
    {.set = &SetReadMode, .get = &GetReadMode},
    {.set = &SetCodabarStyle, .get = &GetCodabarStyle},
    {.set = &SetCode11Check, .get = &GetCode11Check},
    {.set = &SetMsiCheck, .get = &GetMsiCheck},
    {.set = &SetItfLengthOn, .get = nullptr},
    {.set = &SetItfLengthOff, .get = nullptr},
};
// Checks only that there are as many rows as rules. The order must be kept by hand, and if a new
// rule is added after kItfLengthOff, this line has to name the new last one.
static_assert(sizeof(kRuleOps) / sizeof(kRuleOps[0]) == static_cast<size_t>(Rule::kItfLengthOff) + 1);

const SubRule *FindRule(const GroupDef &g, u32 sub, u8 access) {
    for (u8 i = 0; i < g.count; ++i) {
        const SubRule &r = g.rules[i];
        // The search ends at the first row with this sub-id, even if the direction is wrong, so a
        // table cannot use separate rows for setting and reading one sub-id.
        if (r.sub == sub) return (r.access & access) != 0 ? &r : nullptr;
    }
    return nullptr;
}

// Null means that there is no storage, either because the group has no such word or because the
// place is kNowhere. Both callers then work with 0.
u32 *FieldOf(const GroupDef &g, Place place) {
    switch (place) {
        case Place::kWord: return g.word >= 0 ? &g_params.flagsWord[g.word] : nullptr;
        case Place::kSlot: return g.slot >= 0 ? &g_params.lengthWord[g.slot] : nullptr;
        case Place::kOptionWord: return &g_params.optionWord;
        case Place::kItfMask: return &g_params.itfLengthMask;
        case Place::kNowhere: return nullptr;
    }
    return nullptr;
}

// Finds the rule, lets it change a copy and writes the copy back only on success, so a refused
// value leaves g_params as it was.
int SetByRules(const GroupDef &g, u32 id, u64 value) {
    const SubRule *r = FindRule(g, Sub(id), kSet);
    if (r == nullptr) return kNotAnId;
    u32 *field = FieldOf(g, r->place);
    // Without a field the rule runs on a temporary 0, so the value is still checked and the answer
    // is the same as for a stored setting.
    u32 w = field != nullptr ? *field : 0;
    // The rules see only the low 32 bits of the value; the upper half is dropped without an error.
    const int answer = kRuleOps[static_cast<int>(r->rule)].set(*r, static_cast<u32>(value), w);
    if (answer == kApplied && field != nullptr) *field = w;
    return answer;
}

// Nothing is written to out unless the answer is kApplied, so the host must check the answer
// before using the word.
int GetByRules(const GroupDef &g, u32 id, void *out) {
    const SubRule *r = FindRule(g, Sub(id), kGet);
    if (r == nullptr) return kNotAnId;
    const auto get = kRuleOps[static_cast<int>(r->rule)].get;
    // The set-only rows already fail in FindRule by their access bits. This check also covers a
    // row that is marked readable but whose rule has no get.
    if (get == nullptr) return kNotAnId;
    const u32 *field = FieldOf(g, r->place);
    PutWord(out, get(*r, field != nullptr ? *field : 0));
    return kApplied;
}

// ---------------------------------------------------------------------------------------
// Linear groups.

// 2 of 5 family, Code 93, Plessey.
constexpr SubRule kPatternA[] = {
    Bool(0, kFlagEnabled), Codes(1, kFlagVerifyCheck, kValCheck, kValNoCheck), Bool(2, kFlagTransmitCheck),
    Min1D(3), Max1D(4),
};
// Code 128 family.
constexpr SubRule kPatternB[] = {
    Bool(0, kFlagEnabled), Min1D(1), Max1D(2), Bool(3, kFlagTransmitCheck),
    Codes(4, kFlagCode128Fnc1AsTilde, kValFnc1Tilde, kValFnc1Plain), Bool(5, kFlagCode128ResetPerLine),
};
// Enable and transmit.
constexpr SubRule kPatternD[] = {Bool(0, kFlagEnabled), Bool(1, kFlagTransmitCheck)};

// Only the enable bit can be reached; each other sub-id of this group answers kNotAnId.
constexpr SubRule kIsbt128Rules[] = {Bool(0, kFlagEnabled)};
// Subs 4 and 5 belong together: sub 4 extends the number to 13 digits, and sub 5 decides whether
// such a symbol is reported as EAN-13.
constexpr SubRule kEan8Rules[] = {
    Bool(0, kFlagEnabled), Bool(1, kFlagTransmitCheck), Bool(2, kFlagAddOn2), Bool(3, kFlagAddOn5),
    Bool(4, kFlagEan8Extend), Bool(5, kFlagEan8AsEan13), Bool(6, kFlagAddOnRequired),
};
// Numbered like EAN-8 up to sub 3, but sub 4 is the add-on requirement here, which EAN-8 has at
// sub 6.
constexpr SubRule kEan13Rules[] = {
    Bool(0, kFlagEnabled), Bool(1, kFlagTransmitCheck), Bool(2, kFlagAddOn2), Bool(3, kFlagAddOn5),
    Bool(4, kFlagAddOnRequired),
};
// There is no check-digit setting, so the add-on subs sit one lower than in the EAN-13 table.
constexpr SubRule kIssnRules[] = {
    Bool(0, kFlagEnabled), Bool(1, kFlagAddOn2), Bool(2, kFlagAddOn5), Bool(3, kFlagAddOnRequired),
};
// ISBN: bit 31 selects the 10-character form with its check character.
constexpr SubRule kIsbnRules[] = {
    Bool(0, kFlagEnabled), Codes(1, kFlagTransmitCheck, kValIsbnCheckSent, kValIsbnCheckNotSent),
    Bool(2, kFlagAddOn2), Bool(3, kFlagAddOn5), Bool(4, kFlagAddOnRequired),
};
// UPC-E subs 10-12 choose the preamble: none, the number system digit, 0 and the number
// system digit.
constexpr SubRule kUpcERules[] = {
    Bool(0, kFlagEnabled),
    Bool(1, kFlagTransmitCheck),
    Bool(2, kFlagAddOn2),
    Bool(3, kFlagAddOn5),
    Bool(4, kFlagUpcPreamble),
    Bool(5, kFlagUpcEExpand),
    Bool(6, kFlagUpcEAsUpcA),
    Bool(7, kFlagAddOnRequired),
    Combo(10, 0, kFlagUpcLeadingZero | kFlagUpcPreamble, kFlagUpcLeadingZero | kFlagUpcPreamble),
    Combo(11, kFlagUpcPreamble, kFlagUpcLeadingZero, kFlagUpcPreamble),
    Combo(12, kFlagUpcLeadingZero | kFlagUpcPreamble, 0, kFlagUpcLeadingZero | kFlagUpcPreamble),
};
// UPC-A subs 7-9 choose the preamble: none, the number system digit, 0 and the number
// system digit.
constexpr SubRule kUpcARules[] = {
    Bool(0, kFlagEnabled),
    Bool(1, kFlagTransmitCheck),
    Bool(2, kFlagAddOn2),
    Bool(3, kFlagAddOn5),
    Bool(4, kFlagUpcPreamble),
    Bool(5, kFlagAddOnRequired),
    Combo(7, kFlagUpcLeadingZero, kFlagUpcPreamble, kFlagUpcLeadingZero),
    Combo(8, 0, kFlagUpcLeadingZero | kFlagUpcPreamble, kFlagUpcLeadingZero | kFlagUpcPreamble),
    Combo(9, kFlagUpcPreamble, kFlagUpcLeadingZero, kFlagUpcPreamble),
    Bool(10, kFlagPrefixRule434),
    Bool(11, kFlagPrefixRule414),
    Bool(12, kFlagPrefixRule290),
};
// This group writes to three places. Subs 0-4 use its flags word, sub 5 switches the length list
// on in optionWord, and subs 6 and 7 add or remove lengths in itfLengthMask. The list can be
// edited while it is switched off and cannot be read back.
constexpr SubRule kItfRules[] = {
    Bool(0, kFlagEnabled),
    Codes(1, kFlagVerifyCheck, kValCheck, kValNoCheck),
    Bool(2, kFlagTransmitCheck),
    Min1D(3),
    Max1D(4),
    Bool(5, kOptionItfLengthMask, Place::kOptionWord),
    Special(6, Rule::kItfLengthOn, Place::kItfMask, kSet),
    Special(7, Rule::kItfLengthOff, Place::kItfMask, kSet),
};
// Sub 3: on transmits start and stop, so it clears the strip bit. Subs 7-8 answer 0/1.
constexpr SubRule kCode39Rules[] = {
    Bool(0, kFlagEnabled),
    Codes(1, kFlagVerifyCheck, kValCheck, kValNoCheck),
    Bool(2, kFlagTransmitCheck),
    Codes(3, kFlagStripStartStop, kValOff, kValOn),
    Bool(4, kFlagCode39FullAscii),
    Min1D(5),
    Max1D(6),
    Lenient(7, kFlagCode32LeadingA, 1, 0),
    Lenient(8, kFlagCode32Convert, 1, 0),
};
// Sub 3 has its codes swapped, as in Code 39: on means that start and stop are sent, which clears
// the strip bit. Sub 4 accepts any value and falls back to style 0.
constexpr SubRule kCodabarRules[] = {
    Bool(0, kFlagEnabled),
    Codes(1, kFlagVerifyCheck, kValCheck, kValNoCheck),
    Bool(2, kFlagTransmitCheck),
    Codes(3, kFlagStripStartStop, kValOff, kValOn),
    Special(4, Rule::kCodabarStyle),
    Min1D(5),
    Max1D(6),
};
// Sub 1 takes a scheme code instead of check or no check, and the scheme lives in bits 16-18.
// kFlagVerifyCheck is not written from this table.
constexpr SubRule kCode11Rules[] = {
    Bool(0, kFlagEnabled), Special(1, Rule::kCode11Check), Bool(2, kFlagTransmitCheck), Min1D(3), Max1D(4),
};
// The same layout as Code 11, but with the MSI scheme codes, so a Code 11 scheme code is refused
// here.
constexpr SubRule kMsiRules[] = {
    Bool(0, kFlagEnabled), Special(1, Rule::kMsiCheck), Bool(2, kFlagTransmitCheck), Min1D(3), Max1D(4),
};
// The maximum comes before the minimum, the reverse of the other linear tables. Bit 31, set by sub
// 1, is the same bit as kFlagDataBarPrefix01, so this setting also governs the leading AI 01.
constexpr SubRule kDataBarRules[] = {Bool(0, kFlagEnabled), Bool(1, kFlagTransmitCheck), Max1D(2), Min1D(3)};
// A group without a word: values are checked and answered, nothing is kept.
constexpr SubRule kGroup11B00Rules[] = {
    Bool(0, 0, Place::kNowhere),
    Number(1, Place::kNowhere, 0xFF, 0, 255),
    Number(2, Place::kNowhere, 0xFF, 0, 255),
    Bool(3, 0, Place::kNowhere),
};
// Differs from kPatternA in sub 2 only, where a value that is neither on nor off is accepted and
// changes nothing.
constexpr SubRule kVar25aRules[] = {
    Bool(0, kFlagEnabled), Codes(1, kFlagVerifyCheck, kValCheck, kValNoCheck),
    Lenient(2, kFlagTransmitCheck, kValOn, kValOff), Min1D(3), Max1D(4),
};

// Linear groups have no length slot, so the second index is -1; their lengths share the flags word
// with the option bits.
constexpr GroupDef kCode128Def = DefineGroup(kSymCode128, -1, kPatternB);
constexpr GroupDef kGs1128Def = DefineGroup(kSymGs1128, -1, kPatternB);
constexpr GroupDef kCode128Fnc1SecondDef = DefineGroup(kSymCode128Fnc1Second, -1, kPatternB);
constexpr GroupDef kIsbt128Def = DefineGroup(kSymIsbt128, -1, kIsbt128Rules);
constexpr GroupDef kEan8Def = DefineGroup(kSymEan8, -1, kEan8Rules);
constexpr GroupDef kEan13Def = DefineGroup(kSymEan13, -1, kEan13Rules);
constexpr GroupDef kIssnDef = DefineGroup(kSymIssn, -1, kIssnRules);
constexpr GroupDef kIsbnDef = DefineGroup(kSymIsbn, -1, kIsbnRules);
constexpr GroupDef kUpcEDef = DefineGroup(kSymUpcE, -1, kUpcERules);
constexpr GroupDef kUpcADef = DefineGroup(kSymUpcA, -1, kUpcARules);
constexpr GroupDef kItfDef = DefineGroup(kSymItf, -1, kItfRules);
// The fixed-length ITF forms use the short table with enable and transmit, so no lengths can be
// set for them.
constexpr GroupDef kItf6Def = DefineGroup(kSymItf6, -1, kPatternD);
constexpr GroupDef kItf14Def = DefineGroup(kSymItf14, -1, kPatternD);
constexpr GroupDef kItf14W49Def = DefineGroup(kSymItf14W49, -1, kPatternD);
constexpr GroupDef kItf12W49Def = DefineGroup(kSymItf12W49, -1, kPatternD);
constexpr GroupDef kVar25bDef = DefineGroup(kSymVar25b, -1, kPatternA);
constexpr GroupDef kMat25Def = DefineGroup(kSymMatrix25, -1, kPatternA);
constexpr GroupDef kInd25Def = DefineGroup(kSymIndustrial25, -1, kPatternA);
constexpr GroupDef kIata25Def = DefineGroup(kSymIata25, -1, kPatternA);
constexpr GroupDef kCode39Def = DefineGroup(kSymCode39, -1, kCode39Rules);
constexpr GroupDef kCodabarDef = DefineGroup(kSymCodabar, -1, kCodabarRules);
constexpr GroupDef kCode93Def = DefineGroup(kSymCode93, -1, kPatternA);
constexpr GroupDef kCode11Def = DefineGroup(kSymCode11, -1, kCode11Rules);
constexpr GroupDef kPlesseyDef = DefineGroup(kSymPlessey, -1, kPatternA);
constexpr GroupDef kMsiDef = DefineGroup(kSymMsi, -1, kMsiRules);
constexpr GroupDef kDataBarDef = DefineGroup(kSymDataBar, -1, kDataBarRules);
// With no word and no slot, this definition may only use a table whose rows are all
// Place::kNowhere if settings are to be checked without being kept.
constexpr GroupDef kGroup11B00Def = DefineGroup(-1, -1, kGroup11B00Rules);
constexpr GroupDef kCompositeDef = DefineGroup(kSymComposite, -1, kPatternD);
constexpr GroupDef kVar25aDef = DefineGroup(kSymVar25a, -1, kVar25aRules);

// ---------------------------------------------------------------------------------------
// 2D groups.

constexpr SubRule k2DStandardRules[] = {
    Bool(0, kFlagEnabled), Min2D(1), Max2D(2), Count(3, 15), Bool(4, kFlag2DCountOption), ReadMode(5),
    Bool(6, kFlag2DOption7),
};
// The standard 2D table plus two QR options in bits 8 and 9. kFlagQrNoMicroQr, bit 10, has no
// sub-id here.
constexpr SubRule kQrRules[] = {
    Bool(0, kFlagEnabled),   Min2D(1), Max2D(2), Count(3, 15), Bool(4, kFlag2DCountOption), ReadMode(5),
    Bool(6, kFlag2DOption7), Bool(7, kFlagQrOption8), Bool(8, kFlagQrOption9),
};
// CS Code counts stop at 14.
constexpr SubRule kCsCodeRules[] = {
    Bool(0, kFlagEnabled), Min2D(1), Max2D(2), Count(3, 14), Bool(4, kFlag2DCountOption), ReadMode(5),
    Bool(6, kFlag2DOption7),
};
// Data Matrix numbers its sub-ids in its own order.
constexpr SubRule kDataMatrixRules[] = {
    Bool(0, kFlagEnabled),
    Min2D(1),
    Max2D(2),
    Bool(3, kFlag2DCountOption),
    Count(4, 15),
    Bool(5, kFlagDmSquareOnly),
    ReadMode(6),
    Bool(7, kFlag2DOption7),
    Bool(8, kFlagDmCodewordDump),
    Bool(9, kFlagDmAcceptLeadingPad),
    Bool(10, kFlagDmSegmentFinderOption),
    Bool(11, kFlagDmLimitLayouts),
};
// The count option is sub 3 and the count is sub 4, as in Data Matrix and the reverse of the
// standard table. The mask for sub 7 is shifted down because Number expects it unshifted; the
// number 5 is stored as 0x500.
constexpr SubRule kGroup20600Rules[] = {
    Bool(0, kFlagEnabled),
    Min2D(1),
    Max2D(2),
    Bool(3, kFlag2DCountOption),
    Count(4, 15),
    ReadMode(5),
    Bool(6, kFlag2DOption7),
    Number(7, Place::kWord, kGroup20600NumberMask >> kGroup20600NumberShift, kGroup20600NumberShift, 15),
};
// Subs 5 and 6 are read back but cannot be set.
constexpr SubRule kMicroPdf417Rules[] = {
    Bool(0, kFlagEnabled), Min2D(1), Max2D(2), Count(3, 15), Bool(4, kFlag2DCountOption),
    ReadMode(5, kGet),     Bool(6, kFlag2DOption7, Place::kWord, kGet),
};
// For groups where the host may only switch reading on and limit the length. Other sub-ids answer
// kNotAnId, although the flags word has room for the common 2D bits.
constexpr SubRule kEnableAndLengthsRules[] = {Bool(0, kFlagEnabled), Min2D(1), Max2D(2)};

// The two indexes come from different enums and must name the same symbology: here word 38 holds
// the flags and slot 0 the lengths.
constexpr GroupDef kPdf417Def = DefineGroup(kSymPdf417, kSlotPdf417, k2DStandardRules);
constexpr GroupDef kQrDef = DefineGroup(kSymQr, kSlotQr, kQrRules);
constexpr GroupDef kAztecDef = DefineGroup(kSymAztec, kSlotAztec, k2DStandardRules);
constexpr GroupDef kDataMatrixDef = DefineGroup(kSymDataMatrix, kSlotDataMatrix, kDataMatrixRules);
constexpr GroupDef kMaxiCodeDef = DefineGroup(kSymMaxiCode, kSlotMaxiCode, k2DStandardRules);
constexpr GroupDef kGroup20600Def = DefineGroup(kSymGroup20600, kSlotGroup20600, kGroup20600Rules);
// The dispatch tables reach this definition through VEXO_GROUP_HANXIN, so that group id and the
// CsCode names mean the same settings.
constexpr GroupDef kCsCodeDef = DefineGroup(kSymCsCode, kSlotCsCode, kCsCodeRules);
constexpr GroupDef kMicroPdf417Def = DefineGroup(kSymMicroPdf417, kSlotMicroPdf417, kMicroPdf417Rules);
constexpr GroupDef kMicroQrDef = DefineGroup(kSymMicroQr, kSlotMicroQr, kEnableAndLengthsRules);
constexpr GroupDef kGroup20F00Def = DefineGroup(kSymGroup20F00, kSlotGroup20F00, k2DStandardRules);
constexpr GroupDef kGroup21400Def = DefineGroup(kSymGroup21400, kSlotGroup21400, kEnableAndLengthsRules);

// ---------------------------------------------------------------------------------------
// Named handlers, one Set and one Get per group.

int Par_SetCode128(u32 id, u64 value) { return SetByRules(kCode128Def, id, value); }
// This handler and those like it only bind a definition to the signature that the dispatch tables
// need. A new group takes a definition, such a pair and a row in each table.
int Par_GetCode128(u32 id, void *out) { return GetByRules(kCode128Def, id, out); }
int Par_SetGs1128(u32 id, u64 value) { return SetByRules(kGs1128Def, id, value); }
int Par_GetGs1128(u32 id, void *out) { return GetByRules(kGs1128Def, id, out); }
int Par_SetCode128Fnc1Second(u32 id, u64 value) { return SetByRules(kCode128Fnc1SecondDef, id, value); }
int Par_GetCode128Fnc1Second(u32 id, void *out) { return GetByRules(kCode128Fnc1SecondDef, id, out); }
int Par_SetIsbt128(u32 id, u64 value) { return SetByRules(kIsbt128Def, id, value); }
int Par_GetIsbt128(u32 id, void *out) { return GetByRules(kIsbt128Def, id, out); }
int Par_SetEan8(u32 id, u64 value) { return SetByRules(kEan8Def, id, value); }
int Par_GetEan8(u32 id, void *out) { return GetByRules(kEan8Def, id, out); }
int Par_SetEan13(u32 id, u64 value) { return SetByRules(kEan13Def, id, value); }
int Par_GetEan13(u32 id, void *out) { return GetByRules(kEan13Def, id, out); }
int Par_SetIssn(u32 id, u64 value) { return SetByRules(kIssnDef, id, value); }
int Par_GetIssn(u32 id, void *out) { return GetByRules(kIssnDef, id, out); }
int Par_SetIsbn(u32 id, u64 value) { return SetByRules(kIsbnDef, id, value); }
int Par_GetIsbn(u32 id, void *out) { return GetByRules(kIsbnDef, id, out); }
int Par_SetUpcE(u32 id, u64 value) { return SetByRules(kUpcEDef, id, value); }
int Par_GetUpcE(u32 id, void *out) { return GetByRules(kUpcEDef, id, out); }
int Par_SetUpcA(u32 id, u64 value) { return SetByRules(kUpcADef, id, value); }
int Par_GetUpcA(u32 id, void *out) { return GetByRules(kUpcADef, id, out); }
int Par_SetItf(u32 id, u64 value) { return SetByRules(kItfDef, id, value); }
int Par_GetItf(u32 id, void *out) { return GetByRules(kItfDef, id, out); }
int Par_SetItf6(u32 id, u64 value) { return SetByRules(kItf6Def, id, value); }
int Par_GetItf6(u32 id, void *out) { return GetByRules(kItf6Def, id, out); }
int Par_SetItf14(u32 id, u64 value) { return SetByRules(kItf14Def, id, value); }
int Par_GetItf14(u32 id, void *out) { return GetByRules(kItf14Def, id, out); }
int Par_SetItf14W49(u32 id, u64 value) { return SetByRules(kItf14W49Def, id, value); }
int Par_GetItf14W49(u32 id, void *out) { return GetByRules(kItf14W49Def, id, out); }
int Par_SetItf12W49(u32 id, u64 value) { return SetByRules(kItf12W49Def, id, value); }
int Par_GetItf12W49(u32 id, void *out) { return GetByRules(kItf12W49Def, id, out); }
int Par_SetVar25b(u32 id, u64 value) { return SetByRules(kVar25bDef, id, value); }
int Par_GetVar25b(u32 id, void *out) { return GetByRules(kVar25bDef, id, out); }
int Par_SetMat25(u32 id, u64 value) { return SetByRules(kMat25Def, id, value); }
int Par_GetMat25(u32 id, void *out) { return GetByRules(kMat25Def, id, out); }
int Par_SetInd25(u32 id, u64 value) { return SetByRules(kInd25Def, id, value); }
int Par_GetInd25(u32 id, void *out) { return GetByRules(kInd25Def, id, out); }
int Par_SetIata25(u32 id, u64 value) { return SetByRules(kIata25Def, id, value); }
int Par_GetIata25(u32 id, void *out) { return GetByRules(kIata25Def, id, out); }
int Par_SetCode39(u32 id, u64 value) { return SetByRules(kCode39Def, id, value); }
int Par_GetCode39(u32 id, void *out) { return GetByRules(kCode39Def, id, out); }
int Par_SetCodabar(u32 id, u64 value) { return SetByRules(kCodabarDef, id, value); }
int Par_GetCodabar(u32 id, void *out) { return GetByRules(kCodabarDef, id, out); }
int Par_SetCode93(u32 id, u64 value) { return SetByRules(kCode93Def, id, value); }
int Par_GetCode93(u32 id, void *out) { return GetByRules(kCode93Def, id, out); }
int Par_SetCode11(u32 id, u64 value) { return SetByRules(kCode11Def, id, value); }
int Par_GetCode11(u32 id, void *out) { return GetByRules(kCode11Def, id, out); }
int Par_SetPlessey(u32 id, u64 value) { return SetByRules(kPlesseyDef, id, value); }
int Par_GetPlessey(u32 id, void *out) { return GetByRules(kPlesseyDef, id, out); }
int Par_SetMsi(u32 id, u64 value) { return SetByRules(kMsiDef, id, value); }
int Par_GetMsi(u32 id, void *out) { return GetByRules(kMsiDef, id, out); }
int Par_SetDataBar(u32 id, u64 value) { return SetByRules(kDataBarDef, id, value); }
int Par_GetDataBar(u32 id, void *out) { return GetByRules(kDataBarDef, id, out); }
int Par_SetGroup11B00(u32 id, u64 value) { return SetByRules(kGroup11B00Def, id, value); }
int Par_GetGroup11B00(u32 id, void *out) { return GetByRules(kGroup11B00Def, id, out); }
int Par_SetComposite(u32 id, u64 value) { return SetByRules(kCompositeDef, id, value); }
int Par_GetComposite(u32 id, void *out) { return GetByRules(kCompositeDef, id, out); }
int Par_SetVar25a(u32 id, u64 value) { return SetByRules(kVar25aDef, id, value); }
int Par_GetVar25a(u32 id, void *out) { return GetByRules(kVar25aDef, id, out); }

int Par_SetPdf417(u32 id, u64 value) { return SetByRules(kPdf417Def, id, value); }
int Par_GetPdf417(u32 id, void *out) { return GetByRules(kPdf417Def, id, out); }
int Par_SetQr(u32 id, u64 value) { return SetByRules(kQrDef, id, value); }
int Par_GetQr(u32 id, void *out) { return GetByRules(kQrDef, id, out); }
int Par_SetAztec(u32 id, u64 value) { return SetByRules(kAztecDef, id, value); }
int Par_GetAztec(u32 id, void *out) { return GetByRules(kAztecDef, id, out); }
int Par_SetDataMatrix(u32 id, u64 value) { return SetByRules(kDataMatrixDef, id, value); }
int Par_GetDataMatrix(u32 id, void *out) { return GetByRules(kDataMatrixDef, id, out); }
int Par_SetMaxiCode(u32 id, u64 value) { return SetByRules(kMaxiCodeDef, id, value); }
int Par_GetMaxiCode(u32 id, void *out) { return GetByRules(kMaxiCodeDef, id, out); }
int Par_SetGroup20600(u32 id, u64 value) { return SetByRules(kGroup20600Def, id, value); }
int Par_GetGroup20600(u32 id, void *out) { return GetByRules(kGroup20600Def, id, out); }
int Par_SetCsCode(u32 id, u64 value) { return SetByRules(kCsCodeDef, id, value); }
int Par_GetCsCode(u32 id, void *out) { return GetByRules(kCsCodeDef, id, out); }
int Par_SetMicroPdf417(u32 id, u64 value) { return SetByRules(kMicroPdf417Def, id, value); }
int Par_GetMicroPdf417(u32 id, void *out) { return GetByRules(kMicroPdf417Def, id, out); }
int Par_SetMicroQr(u32 id, u64 value) { return SetByRules(kMicroQrDef, id, value); }
int Par_GetMicroQr(u32 id, void *out) { return GetByRules(kMicroQrDef, id, out); }
int Par_SetGroup20F00(u32 id, u64 value) { return SetByRules(kGroup20F00Def, id, value); }
int Par_GetGroup20F00(u32 id, void *out) { return GetByRules(kGroup20F00Def, id, out); }
int Par_SetGroup21400(u32 id, u64 value) { return SetByRules(kGroup21400Def, id, value); }
int Par_GetGroup21400(u32 id, void *out) { return GetByRules(kGroup21400Def, id, out); }

// 2D common mode: only the group id itself. 0x10010 is accepted and changes nothing.
int Par_SetCommon2D(u32 id, u64 value) {
    // The whole id is compared, not just the low byte, so no other id of the group is accepted.
    if (id != VEXO_ID_COMMON_2D_MODE) return kNotAnId;
    const u32 v = static_cast<u32>(Par_PassValue(value));
    // This must come before the range check, so that the keep code counts as success whether or
    // not it lies inside the range.
    if (v == kValCommonKeep) return kApplied;
    if (v < kValCommonMode0 || v > kValCommonMode2) return kRejected;
    // Only bits 0-1 are replaced, because bit 2 of the same word holds the AIM prefix switch.
    // kValCommonMode2 stores 2.
    g_params.commonWord = (g_params.commonWord & ~kCommon2DModeMask) | (v - kValCommonMode0);
    return kApplied;
}

// Mode 3 is never stored by Set; it reads as mode 0.
int Par_GetCommon2D(u32 id, void *out) {
    if (id != VEXO_ID_COMMON_2D_MODE) return kNotAnId;
    const u32 mode = g_params.commonWord & kCommon2DModeMask;
    PutWord(out, kValCommonMode0 + (mode == 3 ? 0 : mode));
    return kApplied;
}

// Changes bit 2 of commonWord and leaves the 2D mode in bits 0-1 alone.
int Par_SetAimPrefix(u32 id, u64 value) {
    if (id != VEXO_ID_AIM_PREFIX) return kApplied;  // other ids of the group are accepted and ignored
    const u32 v = static_cast<u32>(value);
    if (v == kValOn) {
        g_params.commonWord |= kCommonAimPrefix;
    } else if (v == kValOff) {
        g_params.commonWord &= ~kCommonAimPrefix;
    } else {
        return kRejected;
    }
    return kApplied;
}

int Par_GetAimPrefix(u32 id, void *out) {
    // Stricter than Set: other ids of the group, which Set accepts without effect, are not
    // readable.
    if (id != VEXO_ID_AIM_PREFIX) return kNotAnId;
    PutWord(out, (g_params.commonWord & kCommonAimPrefix) ? kValOn : kValOff);
    return kApplied;
}

// Read-only access to the last result; the group has no row in the Set table. Subs 0, 1, 3 and 4
// write one word, but sub 2 expects out to point to a TEXT_DESC, so passing the wrong type would
// corrupt the caller's memory.
int Par_GetResult(u32 id, void *out) {
    switch (Sub(id)) {
        case 0: PutWord(out, static_cast<u32>(Dec_GetResultStatus())); return kApplied;
        case 1: PutWord(out, Dec_GetCodeId()); return kApplied;
        case 2: {
            TEXT_DESC *desc = static_cast<TEXT_DESC *>(out);
            // The host fills in buffer and capacity before the call, and the descriptor is tested
            // before anything is copied. On refusal its length field is not written here.
            if (!Dec_TextDescUsable(desc)) return kRejected;
            // length receives the copy's return value, so the host should take the size of the
            // text from here.
            desc->length = static_cast<u32>(Dec_CopyResultText(desc->buffer, desc->capacity));
            return kApplied;
        }
        case 3: PutWord(out, static_cast<u32>(Dec_GetResultLength())); return kApplied;
        case 4: PutWord(out, Dec_GetResultWord()); return kApplied;
        default: return kNotAnId;
    }
}

// ---------------------------------------------------------------------------------------
// Dispatch tables. Every group occurs once in each, so their order decides nothing.

constexpr SetEntry kSetTable[] = {
    {VEXO_GROUP_CODE128, &Par_SetCode128}, {VEXO_GROUP_GS1_128, &Par_SetGs1128},
    {VEXO_GROUP_CODE128_FNC1_SECOND, &Par_SetCode128Fnc1Second}, {VEXO_GROUP_ISBT128, &Par_SetIsbt128},
    {VEXO_GROUP_EAN8, &Par_SetEan8}, {VEXO_GROUP_EAN13, &Par_SetEan13},
    {VEXO_GROUP_ISSN, &Par_SetIssn}, {VEXO_GROUP_ISBN, &Par_SetIsbn},
    {VEXO_GROUP_UPCE, &Par_SetUpcE}, {VEXO_GROUP_UPCA, &Par_SetUpcA},
    {VEXO_GROUP_ITF, &Par_SetItf}, {VEXO_GROUP_ITF6, &Par_SetItf6},
    {VEXO_GROUP_ITF14, &Par_SetItf14}, {VEXO_GROUP_ITF14_W49, &Par_SetItf14W49},
    {VEXO_GROUP_ITF12_W49, &Par_SetItf12W49}, {VEXO_GROUP_C25_VARIANT_B, &Par_SetVar25b},
    {VEXO_GROUP_MATRIX25, &Par_SetMat25}, {VEXO_GROUP_INDUSTRIAL25, &Par_SetInd25},
    {VEXO_GROUP_IATA25, &Par_SetIata25}, {VEXO_GROUP_CODE39, &Par_SetCode39},
    {VEXO_GROUP_CODABAR, &Par_SetCodabar}, {VEXO_GROUP_CODE93, &Par_SetCode93},
    {VEXO_GROUP_CODE11, &Par_SetCode11}, {VEXO_GROUP_PLESSEY, &Par_SetPlessey},
    {VEXO_GROUP_MSI, &Par_SetMsi}, {VEXO_GROUP_DATABAR, &Par_SetDataBar},
    {VEXO_GROUP_SPARE_11B00, &Par_SetGroup11B00}, {VEXO_GROUP_COMPOSITE, &Par_SetComposite},
    {VEXO_GROUP_C25_VARIANT_A, &Par_SetVar25a},
    // 2D and option groups
    {VEXO_GROUP_COMMON_2D, &Par_SetCommon2D}, {VEXO_GROUP_PDF417, &Par_SetPdf417},
    {VEXO_GROUP_QR, &Par_SetQr}, {VEXO_GROUP_AZTEC, &Par_SetAztec},
    {VEXO_GROUP_DATAMATRIX, &Par_SetDataMatrix}, {VEXO_GROUP_MAXICODE, &Par_SetMaxiCode},
    {VEXO_GROUP_SPARE_20600, &Par_SetGroup20600}, {VEXO_GROUP_HANXIN, &Par_SetCsCode},
    {VEXO_GROUP_MICROPDF417, &Par_SetMicroPdf417}, {VEXO_GROUP_MICROQR, &Par_SetMicroQr},
    {VEXO_GROUP_SPARE_20F00, &Par_SetGroup20F00}, {VEXO_GROUP_SPARE_21400, &Par_SetGroup21400},
    {VEXO_GROUP_AIM_PREFIX, &Par_SetAimPrefix},
};
// Catches a row that was lost or added by accident. It does not notice a group entered twice, in
// which case the first row would win.
static_assert(sizeof(kSetTable) / sizeof(kSetTable[0]) == 42);

constexpr GetEntry kGetTable[] = {
    {VEXO_GROUP_CODE128, &Par_GetCode128}, {VEXO_GROUP_GS1_128, &Par_GetGs1128},
    {VEXO_GROUP_CODE128_FNC1_SECOND, &Par_GetCode128Fnc1Second}, {VEXO_GROUP_ISBT128, &Par_GetIsbt128},
    {VEXO_GROUP_EAN8, &Par_GetEan8}, {VEXO_GROUP_EAN13, &Par_GetEan13},
    {VEXO_GROUP_ISSN, &Par_GetIssn}, {VEXO_GROUP_ISBN, &Par_GetIsbn},
    {VEXO_GROUP_UPCE, &Par_GetUpcE}, {VEXO_GROUP_UPCA, &Par_GetUpcA},
    {VEXO_GROUP_ITF, &Par_GetItf}, {VEXO_GROUP_ITF6, &Par_GetItf6},
    {VEXO_GROUP_ITF14, &Par_GetItf14}, {VEXO_GROUP_ITF14_W49, &Par_GetItf14W49},
    {VEXO_GROUP_ITF12_W49, &Par_GetItf12W49}, {VEXO_GROUP_C25_VARIANT_B, &Par_GetVar25b},
    {VEXO_GROUP_MATRIX25, &Par_GetMat25}, {VEXO_GROUP_INDUSTRIAL25, &Par_GetInd25},
    {VEXO_GROUP_IATA25, &Par_GetIata25}, {VEXO_GROUP_CODE39, &Par_GetCode39},
    {VEXO_GROUP_CODABAR, &Par_GetCodabar}, {VEXO_GROUP_CODE93, &Par_GetCode93},
    {VEXO_GROUP_CODE11, &Par_GetCode11}, {VEXO_GROUP_PLESSEY, &Par_GetPlessey},
    {VEXO_GROUP_MSI, &Par_GetMsi}, {VEXO_GROUP_DATABAR, &Par_GetDataBar},
    {VEXO_GROUP_SPARE_11B00, &Par_GetGroup11B00}, {VEXO_GROUP_COMPOSITE, &Par_GetComposite},
    {VEXO_GROUP_C25_VARIANT_A, &Par_GetVar25a},
    // 2D, option and result groups
    {VEXO_GROUP_COMMON_2D, &Par_GetCommon2D}, {VEXO_GROUP_PDF417, &Par_GetPdf417},
    {VEXO_GROUP_QR, &Par_GetQr}, {VEXO_GROUP_AZTEC, &Par_GetAztec},
    {VEXO_GROUP_DATAMATRIX, &Par_GetDataMatrix}, {VEXO_GROUP_MAXICODE, &Par_GetMaxiCode},
    {VEXO_GROUP_SPARE_20600, &Par_GetGroup20600}, {VEXO_GROUP_HANXIN, &Par_GetCsCode},
    {VEXO_GROUP_MICROPDF417, &Par_GetMicroPdf417}, {VEXO_GROUP_MICROQR, &Par_GetMicroQr},
    {VEXO_GROUP_SPARE_20F00, &Par_GetGroup20F00}, {VEXO_GROUP_SPARE_21400, &Par_GetGroup21400},
    {VEXO_GROUP_AIM_PREFIX, &Par_GetAimPrefix}, {VEXO_GROUP_RESULT, &Par_GetResult},
};
// One more than the Set table, because results can only be read.
static_assert(sizeof(kGetTable) / sizeof(kGetTable[0]) == 43);

}  // namespace

// Searches the rows in order and returns the handler's answer unchanged, so -1 for a bad value
// reaches the caller. An unknown group gives 0.
int Par_DispatchSet(u32 id, u64 value) {
    const u32 group = id & VEXO_GROUP_MASK;
    for (const SetEntry &e : kSetTable) {
        if (e.group == group) return e.handler(id, value);
    }
    return kNotAnId;
}

int Par_DispatchGet(u32 id, void *out) {
    // Checked once here, which is why the handlers can write through out without testing it.
    if (out == nullptr) return kNotAnId;
    const u32 group = id & VEXO_GROUP_MASK;
    for (const GetEntry &e : kGetTable) {
        if (e.group == group) return e.handler(id, out);
    }
    return kNotAnId;
}

// The caller must provide at least 1024 bytes, since that is the limit passed on without knowing
// the real size. The text is ended at the returned length. The answer is 1, or 0 for a null
// buffer.
int Par_WriteVersionText(char *buf) {
    if (buf == nullptr) return 0;
    const int n = Dec_FormatVersionList(buf, 1024);
    buf[n] = 0;
    return 1;
}

}  // namespace vexo
