/*
 * Turns an eight-character setup code into one or two property id and value pairs. A request is
 * copied into one shared context. The lookup then resolves the code's octal digits to a handler
 * index and a position in a sub-code list, and the handler found under that index writes the pairs
 * for that position. The same list serves both steps, so the group table and the handler must name
 * the same one. No property is set here: the request is given pointers to the pairs and a status.
 */
#include "core/setup_codes.h"

#include "core/properties.h"

namespace vexo {

// A finished request's ids and values point into this object, so they must be used before the next
// call of Par_HandleSetupCode overwrites them.
SETUP_CONTEXT g_setupContext{};

namespace {

// One property pair: sub-id within the handler's group and the value.
struct SETUP_PAIR {
    // Added to the handler's group to form the full property id, which lets one list serve several
    // groups.
    u8 sub;
    u32 value;
};

// One listed sub-code and the pairs it stands for. A list's position is the value index
// the handler receives.
struct SETUP_ACTION {
    // The leading zero matters: 010 is 8 and follows 007 directly, as the parser computes it from
    // the digits 1 and 0.
    u16 subCode;  // octal literal, as printed in the setup-code sheets
    // Number of valid entries in pair; anything beyond it is filler and is not copied.
    u8 count;
    SETUP_PAIR pair[2];
};

// First table of the lookup: the code's first three octal digits select a row, and the last two
// are then searched in that row's list.
struct SETUP_GROUP {
    i32 groupCode;  // octal literal
    i32 handlerIndex;
    const SETUP_ACTION *list;
    i32 length;
};

using SetupHandlerFn = int (*)(SETUP_CONTEXT *);

// Second table, joined to the first by handlerIndex alone; the row's position plays no part.
struct SETUP_HANDLER {
    i32 handlerIndex;
    u32 group;  // 0: no handler
    SetupHandlerFn fn;
};

constexpr u32 kOff = kValOff;
constexpr u32 kOn = kValOn;

// The second pair is zero filler, which a count of 1 keeps out of the result.
constexpr SETUP_ACTION One(u16 code, u8 sub, u32 value) { return {code, 1, {{sub, value}, {0, 0}}}; }
// For codes that must change two properties together; the pairs are delivered in the order
// written.
constexpr SETUP_ACTION Two(u16 code, u8 s1, u32 v1, u8 s2, u32 v2) { return {code, 2, {{s1, v1}, {s2, v2}}}; }

// Sub-code lists. Groups printed "as" another group share that group's list.
static constexpr SETUP_ACTION kActCode128[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(006, 3, kOn), One(007, 3, kOff),
    One(010, 4, kValFnc1Plain), One(011, 4, kValFnc1Tilde)};
// The handler picks an entry by position, so these length checks catch an entry dropped or added
// by accident. They do not notice a reordering or a wrong value.
static_assert(sizeof(kActCode128) / sizeof(kActCode128[0]) == 6);

// Plain on/off groups: ISBT 128, ISSN, GS1 DataBar.
static constexpr SETUP_ACTION kActOnOff[] = {One(001, 0, kOff), One(002, 0, kOn)};
// Only two sub-codes exist for these groups; 003, for example, is refused in the lookup.
static_assert(sizeof(kActOnOff) / sizeof(kActOnOff[0]) == 2);

// Codes for sub 2 and for sub 3 both write sub 6, so 006 followed by 012 gives that one id first
// off, then on. Codes 013 to 015 step subs 4 and 5 through off/off, on/off and on/on; no code asks
// for sub 5 without sub 4.
static constexpr SETUP_ACTION kActEan8[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kOff), One(004, 1, kOn),
    One(005, 2, kOff), Two(006, 2, kOn, 6, kOff), Two(007, 2, kOn, 6, kOn),
    One(010, 3, kOff), Two(011, 3, kOn, 6, kOff), Two(012, 3, kOn, 6, kOn),
    Two(013, 4, kOff, 5, kOff), Two(014, 4, kOn, 5, kOff), Two(015, 4, kOn, 5, kOn)};
static_assert(sizeof(kActEan8) / sizeof(kActEan8[0]) == 13);

// Same codes as the first ten of EAN-8, but the id shared by the sub 2 and sub 3 codes is sub 4
// here, not sub 6.
static constexpr SETUP_ACTION kActEan13[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kOff), One(004, 1, kOn),
    One(005, 2, kOff), Two(006, 2, kOn, 4, kOff), Two(007, 2, kOn, 4, kOn),
    One(010, 3, kOff), Two(011, 3, kOn, 4, kOff), Two(012, 3, kOn, 4, kOn)};
static_assert(sizeof(kActEan13) / sizeof(kActEan13[0]) == 10);

// Sub 1 takes its own two named values here rather than on and off.
static constexpr SETUP_ACTION kActIsbn[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValIsbnCheckSent), One(004, 1, kValIsbnCheckNotSent)};
static_assert(sizeof(kActIsbn) / sizeof(kActIsbn[0]) == 4);

// The shared id is sub 7 in this list. Subs 5 and 6 form the three-step setting at 015 to 017, so
// the EAN-8 numbers cannot be carried over.
static constexpr SETUP_ACTION kActUpcE[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kOff), One(004, 1, kOn),
    One(005, 2, kOff), Two(006, 2, kOn, 7, kOff), Two(007, 2, kOn, 7, kOn),
    One(010, 3, kOff), Two(011, 3, kOn, 7, kOff), Two(012, 3, kOn, 7, kOn),
    One(013, 4, kOff), One(014, 4, kOn),
    Two(015, 5, kOff, 6, kOff), Two(016, 5, kOn, 6, kOff), Two(017, 5, kOn, 6, kOn)};
static_assert(sizeof(kActUpcE) / sizeof(kActUpcE[0]) == 15);

// Matches the first twelve UPC-E codes except that the shared id is sub 5 instead of sub 7.
static constexpr SETUP_ACTION kActUpcA[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kOff), One(004, 1, kOn),
    One(005, 2, kOff), Two(006, 2, kOn, 5, kOff), Two(007, 2, kOn, 5, kOn),
    One(010, 3, kOff), Two(011, 3, kOn, 5, kOff), Two(012, 3, kOn, 5, kOn),
    One(013, 4, kOff), One(014, 4, kOn)};
static_assert(sizeof(kActUpcA) / sizeof(kActUpcA[0]) == 12);

// Interleaved 2 of 5, and the first five codes of Code 39 and Code 93.
static constexpr SETUP_ACTION kActItf[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    Two(004, 1, kValCheck, 2, kOff), Two(005, 1, kValCheck, 2, kOn)};
// Code 003 writes sub 1 only and says nothing about sub 2, while 004 and 005 always give both.
static_assert(sizeof(kActItf) / sizeof(kActItf[0]) == 5);

// ITF-6, ITF-14 and the weighted forms.
static constexpr SETUP_ACTION kActItf6[] = {
    One(001, 0, kOff), Two(002, 0, kOn, 1, kOff), Two(003, 0, kOn, 1, kOn)};
// There is no code for sub 1 alone: 002 and 003 both switch sub 0 on as well, so choosing either
// form also enables the symbology.
static_assert(sizeof(kActItf6) / sizeof(kActItf6[0]) == 3);

// The other 2 of 5 forms and Plessey: the transmit switch is the other way round.
static constexpr SETUP_ACTION kActVar25[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    Two(004, 1, kValCheck, 2, kOn), Two(005, 1, kValCheck, 2, kOff)};
// Code 004 gives sub 2 on here and off in kActItf. Swapping the two lists would compile and pass
// the length checks, yet reverse the setting.
static_assert(sizeof(kActVar25) / sizeof(kActVar25[0]) == 5);

// The first five entries equal kActItf; the list is separate because 006 to 011 add subs 3 and 4.
static constexpr SETUP_ACTION kActCode39[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    Two(004, 1, kValCheck, 2, kOff), Two(005, 1, kValCheck, 2, kOn),
    One(006, 3, kOff), One(007, 3, kOn), One(010, 4, kOff), One(011, 4, kOn)};
static_assert(sizeof(kActCode39) / sizeof(kActCode39[0]) == 9);

// Sub 2 follows the kActVar25 order, on at 004 and off at 005. The four styles are computed from
// kValCodabarStyle0, so their values must stay consecutive.
static constexpr SETUP_ACTION kActCodabar[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    Two(004, 1, kValCheck, 2, kOn), Two(005, 1, kValCheck, 2, kOff),
    One(006, 3, kOff), One(007, 3, kOn),
    One(010, 4, kValCodabarStyle0), One(011, 4, kValCodabarStyle0 + 1),
    One(012, 4, kValCodabarStyle0 + 2), One(013, 4, kValCodabarStyle0 + 3)};
static_assert(sizeof(kActCodabar) / sizeof(kActCodabar[0]) == 11);

// Check choices run from kValCode11CheckFirst up by one, with 010 naming the last explicitly. Sub
// 2 has its own codes, 011 and 012, instead of being paired with the check choice.
static constexpr SETUP_ACTION kActCode11[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    One(004, 1, kValCode11CheckFirst), One(005, 1, kValCode11CheckFirst + 1),
    One(006, 1, kValCode11CheckFirst + 2), One(007, 1, kValCode11CheckFirst + 3),
    One(010, 1, kValCode11CheckLast), One(011, 2, kOff), One(012, 2, kOn)};
static_assert(sizeof(kActCode11) / sizeof(kActCode11[0]) == 10);

// Built like the Code 11 list with fewer check choices, so sub 2 moves to 007 and 010.
static constexpr SETUP_ACTION kActMsi[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(003, 1, kValNoCheck),
    One(004, 1, kValMsiCheckFirst), One(005, 1, kValMsiCheckFirst + 1), One(006, 1, kValMsiCheckLast),
    One(007, 2, kOff), One(010, 2, kOn)};
static_assert(sizeof(kActMsi) / sizeof(kActMsi[0]) == 8);

// 003 and 004 have no entry and are refused. From there on position and sub-code part: 005 is at
// index 2, and 010 at index 5.
static constexpr SETUP_ACTION kActPdf417[] = {
    One(001, 0, kOff), One(002, 0, kOn),
    Two(005, 3, 1, 4, kOn), Two(006, 3, 2, 4, kOn), Two(007, 3, 2, 4, kOff),
    One(010, 5, kValReadMode1), One(011, 5, kValReadMode2), One(012, 5, kValReadMode3),
    One(013, 6, kOff), One(014, 6, kOn)};
static_assert(sizeof(kActPdf417) / sizeof(kActPdf417[0]) == 10);

// Begins with the ten PDF417 entries and adds subs 7 and 8. There is no 015, so that code is
// refused.
static constexpr SETUP_ACTION kActQr[] = {
    One(001, 0, kOff), One(002, 0, kOn),
    Two(005, 3, 1, 4, kOn), Two(006, 3, 2, 4, kOn), Two(007, 3, 2, 4, kOff),
    One(010, 5, kValReadMode1), One(011, 5, kValReadMode2), One(012, 5, kValReadMode3),
    One(013, 6, kOff), One(014, 6, kOn),
    One(016, 7, kOff), One(017, 7, kOn), One(020, 8, kOff), One(021, 8, kOn)};
static_assert(sizeof(kActQr) / sizeof(kActQr[0]) == 14);

// 006 and 007 write sub 4 only, where PDF417 and QR also set sub 3 to 2. Codes 010 to 016 set sub
// 3 directly to the code minus 6: octal 010 is 8 and gives 2, octal 016 is 14 and gives 8.
static constexpr SETUP_ACTION kActAztec[] = {
    One(001, 0, kOff), One(002, 0, kOn),
    Two(005, 3, 1, 4, kOn), One(006, 4, kOn), One(007, 4, kOff),
    One(010, 3, 2), One(011, 3, 3), One(012, 3, 4), One(013, 3, 5), One(014, 3, 6), One(015, 3, 7), One(016, 3, 8),
    One(017, 5, kValReadMode1), One(020, 5, kValReadMode2), One(021, 5, kValReadMode3),
    One(022, 6, kOff), One(023, 6, kOn)};
static_assert(sizeof(kActAztec) / sizeof(kActAztec[0]) == 17);

// The numbering differs from the other 2D lists: the 1 or 2 goes to sub 4 and its switch to sub 3,
// while the read mode is sub 6 instead of 5.
static constexpr SETUP_ACTION kActDataMatrix[] = {
    One(001, 0, kOff), One(002, 0, kOn), One(005, 9, kOff), One(006, 9, kOn),
    Two(007, 4, 1, 3, kOn), Two(010, 4, 2, 3, kOn), Two(011, 4, 2, 3, kOff),
    One(012, 5, kOff), One(013, 5, kOn), One(014, 8, kOff), One(015, 8, kOn),
    One(016, 6, kValReadMode1), One(017, 6, kValReadMode2), One(020, 6, kValReadMode3),
    One(021, 7, kOff), One(022, 7, kOn)};
static_assert(sizeof(kActDataMatrix) / sizeof(kActDataMatrix[0]) == 16);

// MaxiCode and CS Code.
static constexpr SETUP_ACTION kActMaxiCode[] = {
    One(001, 0, kOff), One(002, 0, kOn),
    One(005, 5, kValReadMode1), One(006, 5, kValReadMode2), One(007, 5, kValReadMode3),
    One(010, 6, kOff), One(011, 6, kOn)};
static_assert(sizeof(kActMaxiCode) / sizeof(kActMaxiCode[0]) == 7);

// Takes the array by reference so that its length is deduced; a plain pointer would not compile.
template <std::size_t N>
constexpr i32 ListLength(const SETUP_ACTION (&)[N]) {
    return static_cast<i32>(N);
}

// Writes the pairs of ctx's value index from list, with ids in group.
template <std::size_t N>
int Par_FillSetupPairs(SETUP_CONTEXT *ctx, u32 group, const SETUP_ACTION (&list)[N]) {
    // The index is checked against this list, since a handler can be called with a context that a
    // different group's lookup filled. On failure only the status changes.
    if (ctx->valueIndex < 0 || ctx->valueIndex >= static_cast<i32>(N)) {
        ctx->status = kSetupNoHandler;
        return kSetupNoHandler;
    }
    const SETUP_ACTION &a = list[ctx->valueIndex];
    for (int i = 0; i < a.count; ++i) {
        // For EAN-8 code 006 this gives VEXO_GROUP_EAN8 + 2 with on, then VEXO_GROUP_EAN8 + 6 with
        // off.
        ctx->id[i] = group + a.pair[i].sub;
        ctx->value[i] = a.pair[i].value;
    }
    // After a one-pair action the second slots still hold whatever an earlier code left there, so
    // readers must stop at pairCount.
    ctx->pairCount = a.count;
    ctx->status = kSetupDone;
    return kSetupDone;
}

}  // namespace

// Each handler binds one property group to one list. The list must be the one kSetupGroups gives
// for the same index, or a position found in one list would select an unrelated entry in the
// other.
int Par_SetupCode128(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_CODE128, kActCode128); }
int Par_SetupGs1128(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_GS1_128, kActCode128); }
int Par_SetupCode128Fnc1Second(SETUP_CONTEXT *c) {
    return Par_FillSetupPairs(c, VEXO_GROUP_CODE128_FNC1_SECOND, kActCode128);
}
int Par_SetupIsbt128(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ISBT128, kActOnOff); }
int Par_SetupEan8(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_EAN8, kActEan8); }
int Par_SetupEan13(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_EAN13, kActEan13); }
int Par_SetupIssn(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ISSN, kActOnOff); }
int Par_SetupIsbn(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ISBN, kActIsbn); }
int Par_SetupUpcE(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_UPCE, kActUpcE); }
int Par_SetupUpcA(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_UPCA, kActUpcA); }
int Par_SetupItf(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ITF, kActItf); }
int Par_SetupItf6(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ITF6, kActItf6); }
int Par_SetupItf14(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ITF14, kActItf6); }
int Par_SetupItf14W49(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ITF14_W49, kActItf6); }
int Par_SetupItf12W49(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_ITF12_W49, kActItf6); }
int Par_SetupVar25b(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_C25_VARIANT_B, kActVar25); }
int Par_SetupMat25(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_MATRIX25, kActVar25); }
int Par_SetupInd25(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_INDUSTRIAL25, kActVar25); }
int Par_SetupIata25(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_IATA25, kActVar25); }
int Par_SetupCode39(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_CODE39, kActCode39); }
int Par_SetupCodabar(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_CODABAR, kActCodabar); }
int Par_SetupCode93(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_CODE93, kActItf); }
int Par_SetupCode11(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_CODE11, kActCode11); }
int Par_SetupPlessey(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_PLESSEY, kActVar25); }
int Par_SetupMsi(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_MSI, kActMsi); }
int Par_SetupDataBar(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_DATABAR, kActOnOff); }
int Par_SetupPdf417(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_PDF417, kActPdf417); }
int Par_SetupQr(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_QR, kActQr); }
int Par_SetupAztec(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_AZTEC, kActAztec); }
int Par_SetupDataMatrix(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_DATAMATRIX, kActDataMatrix); }
int Par_SetupMaxiCode(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_MAXICODE, kActMaxiCode); }
int Par_SetupCsCode(SETUP_CONTEXT *c) { return Par_FillSetupPairs(c, VEXO_GROUP_HANXIN, kActMaxiCode); }

namespace {

// Takes pointer and length from the same array, so a row cannot pair one list with another's
// length.
#define VEXO_SETUP_LIST(a) a, ListLength(a)
// Group codes are octal: 100 + xx for the linear group 0x1xx00, 200 + xx for the 2D 0x2xx00.
static constexpr SETUP_GROUP kSetupGroups[] = {
    {0100, 0, VEXO_SETUP_LIST(kActCode128)},  {0101, 1, VEXO_SETUP_LIST(kActCode128)},
    {0102, 2, VEXO_SETUP_LIST(kActCode128)},  {0103, 3, VEXO_SETUP_LIST(kActOnOff)},
    {0104, 4, VEXO_SETUP_LIST(kActEan8)},     {0105, 5, VEXO_SETUP_LIST(kActEan13)},
    {0106, 6, VEXO_SETUP_LIST(kActOnOff)},    {0107, 7, VEXO_SETUP_LIST(kActIsbn)},
    // 8
    {0110, 8, VEXO_SETUP_LIST(kActUpcE)},     {0111, 9, VEXO_SETUP_LIST(kActUpcA)},
    {0112, 10, VEXO_SETUP_LIST(kActItf)},     {0113, 11, VEXO_SETUP_LIST(kActItf6)},
    {0114, 12, VEXO_SETUP_LIST(kActItf6)},    {0115, 13, VEXO_SETUP_LIST(kActItf6)},
    {0116, 14, VEXO_SETUP_LIST(kActItf6)},    {0117, 15, VEXO_SETUP_LIST(kActVar25)},
    // 16
    {0120, 16, VEXO_SETUP_LIST(kActVar25)},   {0121, 17, VEXO_SETUP_LIST(kActVar25)},
    {0122, 18, VEXO_SETUP_LIST(kActVar25)},   {0124, 19, VEXO_SETUP_LIST(kActCode39)},
    {0125, 20, VEXO_SETUP_LIST(kActCodabar)}, {0126, 21, VEXO_SETUP_LIST(kActItf)},
    {0127, 22, VEXO_SETUP_LIST(kActCode11)},  {0130, 23, VEXO_SETUP_LIST(kActVar25)},
    // 24
    {0131, 24, VEXO_SETUP_LIST(kActMsi)},     {0132, 25, VEXO_SETUP_LIST(kActOnOff)},
    {0201, 26, VEXO_SETUP_LIST(kActPdf417)},  {0202, 27, VEXO_SETUP_LIST(kActQr)},
    {0203, 28, VEXO_SETUP_LIST(kActAztec)},   {0204, 29, VEXO_SETUP_LIST(kActDataMatrix)},
    {0205, 30, VEXO_SETUP_LIST(kActMaxiCode)}, {0207, 31, VEXO_SETUP_LIST(kActMaxiCode)}};
#undef VEXO_SETUP_LIST
// Group codes 0123 and 0206 have no row, so the lookup refuses them. A new group needs a row here
// and one in kSetupHandlers with the same index.
static_assert(sizeof(kSetupGroups) / sizeof(kSetupGroups[0]) == 32);

static constexpr SETUP_HANDLER kSetupHandlers[] = {
    {0, VEXO_GROUP_CODE128, &Par_SetupCode128}, {1, VEXO_GROUP_GS1_128, &Par_SetupGs1128},
    {2, VEXO_GROUP_CODE128_FNC1_SECOND, &Par_SetupCode128Fnc1Second}, {3, VEXO_GROUP_ISBT128, &Par_SetupIsbt128},
    {4, VEXO_GROUP_EAN8, &Par_SetupEan8}, {5, VEXO_GROUP_EAN13, &Par_SetupEan13},
    {6, VEXO_GROUP_ISSN, &Par_SetupIssn}, {7, VEXO_GROUP_ISBN, &Par_SetupIsbn},
    // 8
    {8, VEXO_GROUP_UPCE, &Par_SetupUpcE}, {9, VEXO_GROUP_UPCA, &Par_SetupUpcA},
    {10, VEXO_GROUP_ITF, &Par_SetupItf}, {11, VEXO_GROUP_ITF6, &Par_SetupItf6},
    {12, VEXO_GROUP_ITF14, &Par_SetupItf14}, {13, VEXO_GROUP_ITF14_W49, &Par_SetupItf14W49},
    {14, VEXO_GROUP_ITF12_W49, &Par_SetupItf12W49}, {15, VEXO_GROUP_C25_VARIANT_B, &Par_SetupVar25b},
    // 16
    {16, VEXO_GROUP_MATRIX25, &Par_SetupMat25}, {17, VEXO_GROUP_INDUSTRIAL25, &Par_SetupInd25},
    {18, VEXO_GROUP_IATA25, &Par_SetupIata25}, {19, VEXO_GROUP_CODE39, &Par_SetupCode39},
    {20, VEXO_GROUP_CODABAR, &Par_SetupCodabar}, {21, VEXO_GROUP_CODE93, &Par_SetupCode93},
    {22, VEXO_GROUP_CODE11, &Par_SetupCode11}, {23, VEXO_GROUP_PLESSEY, &Par_SetupPlessey},
    // 24
    {24, VEXO_GROUP_MSI, &Par_SetupMsi}, {25, VEXO_GROUP_DATABAR, &Par_SetupDataBar},
    {26, VEXO_GROUP_PDF417, &Par_SetupPdf417}, {27, VEXO_GROUP_QR, &Par_SetupQr},
    {28, VEXO_GROUP_AZTEC, &Par_SetupAztec}, {29, VEXO_GROUP_DATAMATRIX, &Par_SetupDataMatrix},
    {30, VEXO_GROUP_MAXICODE, &Par_SetupMaxiCode}, {31, VEXO_GROUP_HANXIN, &Par_SetupCsCode}};
static_assert(sizeof(kSetupHandlers) / sizeof(kSetupHandlers[0]) == 32);

// Three marker characters plus five octal digits.
constexpr int kSetupLength = 8;

// The digits 8 and 9 also give -1, which makes the whole code invalid.
int Par_OctalDigit(char ch) { return ch >= '0' && ch <= '7' ? ch - '0' : -1; }

}  // namespace

// Example: 99910406 has the digits 1, 0, 4, 0, 6, giving group 64 + 0 + 4 = 68, which is octal
// 0104 (EAN-8), and sub-code 6. Either output pointer may be null; outputs are zeroed first and
// stay 0 when the text is rejected.
int Par_ParseSetupCode(const char *text, i32 length, i32 *groupCode, i32 *subCode) {
    if (groupCode != nullptr) *groupCode = 0;
    if (subCode != nullptr) *subCode = 0;
    // The exact length is required before any character is read, so the text needs no terminator.
    if (text == nullptr || length != kSetupLength) return 0;
    if (text[0] != '9' || text[1] != '9' || text[2] != '9') return 0;
    int digits[5];
    for (int i = 0; i < 5; ++i) {
        digits[i] = Par_OctalDigit(text[3 + i]);
        if (digits[i] < 0) return 0;
    }
    if (groupCode != nullptr) *groupCode = digits[0] * 64 + digits[1] * 8 + digits[2];
    if (subCode != nullptr) *subCode = digits[3] * 8 + digits[4];
    return 1;
}

// For group 0104 and sub-code 006 this stores handler index 4 and value index 5, the entry's
// position in kActEan8.
int Par_LookupSetupCode(SETUP_CONTEXT *ctx) {
    if (ctx == nullptr) return 0;
    i32 group = 0;
    i32 sub = 0;
    if (Par_ParseSetupCode(ctx->text, ctx->length, &group, &sub) == 0) return 0;
    for (const SETUP_GROUP &g : kSetupGroups) {
        if (g.groupCode != group) continue;
        // Written before the sub-code is searched, so after a return of 0 the context may pair
        // this index with an older valueIndex. Use the two only after a return of 1.
        ctx->handlerIndex = g.handlerIndex;
        if (g.list == nullptr || g.length <= 0) return 0;
        for (i32 i = 0; i < g.length; ++i) {
            if (g.list[i].subCode != sub) continue;
            ctx->valueIndex = i;
            return 1;
        }
        return 0;
    }
    return 0;
}

// A context whose type is not 1 is refused before its text is parsed.
int Par_CheckAndLookupSetupCode(SETUP_CONTEXT *ctx) {
    if (ctx == nullptr || ctx->type != 1) return 0;
    return Par_LookupSetupCode(ctx);
}

// Relies on handlerIndex and valueIndex from a successful lookup. Count and status are reset
// first, so an index without a handler leaves no pairs from an earlier code.
int Par_RunSetupHandler(SETUP_CONTEXT *ctx) {
    if (ctx == nullptr) return kSetupNoHandler;
    ctx->pairCount = 0;
    ctx->status = kSetupNoHandler;
    for (const SETUP_HANDLER &h : kSetupHandlers) {
        if (h.handlerIndex != ctx->handlerIndex) continue;
        if (h.group == 0 || h.fn == nullptr) return kSetupNoHandler;
        ctx->spare = 0;
        return h.fn(ctx);
    }
    return kSetupNoHandler;
}

// Applied to g_setupContext, this also zeroes the pairs that an earlier request's ids and values
// still point to.
void Par_ClearSetupContext(SETUP_CONTEXT *ctx) {
    if (ctx != nullptr) *ctx = SETUP_CONTEXT{};
}

// Answers kSetupRefused when the text is missing, the type is wrong or the code is malformed or
// unlisted, kSetupNoHandler when the lookup succeeds but no pairs are produced, and kSetupDone
// with one or two pairs.
int Par_HandleSetupCode(SETUP_REQUEST *req) {
    // A null request has nowhere to take a status.
    if (req == nullptr) return kSetupRefused;
    // Outputs are cleared before any check, so a request object used again shows no earlier pairs
    // after a refusal.
    req->pairCount = 0;
    req->ids = nullptr;
    req->values = nullptr;
    req->status = kSetupRefused;
    if (req->text == nullptr || req->textLength == 0) return kSetupRefused;
    SETUP_CONTEXT *ctx = &g_setupContext;
    ctx->type = req->type;
    // Only the pointer is kept; the characters stay the caller's and must remain valid during the
    // call.
    ctx->text = req->text;
    ctx->length = req->textLength;
    ctx->pairCount = 0;
    ctx->spare = 0;
    ctx->status = kSetupRefused;
    if (Par_CheckAndLookupSetupCode(ctx) == 0) return kSetupRefused;
    if (Par_RunSetupHandler(ctx) != kSetupDone) {
        req->status = kSetupNoHandler;
        return kSetupNoHandler;
    }
    req->pairCount = ctx->pairCount;
    // These arrays belong to g_setupContext: the caller must not free them and should read just
    // pairCount entries.
    req->ids = ctx->id;
    req->values = ctx->value;
    req->status = kSetupDone;
    return kSetupDone;
}

}  // namespace vexo
