// Code 128 interpretation on value sequences: the family member, text, identifiers and link
// value of each; the member edge cases; the length limits through the table walk; and the
// ISBT 128 data structures, with the donation number check written here from ISO/IEC 7064.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/properties.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "linear/code128.h"
#include "linear/code128_lines.h"
#include "linear/edge_lists.h"
#include "linear/isbt128.h"
#include "linear/line_driver.h"

namespace {

using namespace vexo;
using namespace linetest;

// Group ids of the property interface. A sub-id is added to address one setting, as in 0x10100 + 4
// for the FNC1 form of GS1-128; the group id by itself is the on/off switch.
constexpr u32 kGroupCode128 = 0x10000;
constexpr u32 kGroupGs1128 = 0x10100;
constexpr u32 kGroupFnc1Second = 0x10200;
constexpr u32 kGroupIsbt128 = 0x10300;
constexpr u32 kGroupComposite = 0x11C00;
constexpr u32 kSubMin = 1;
constexpr u32 kSubMax = 2;
constexpr u32 kSubTransmit = 3;
constexpr u32 kSubFnc1Form = 4;

// Settings of one case: groups switched on, then bits of the property groups.
struct Config {
    // The empty initialisers let a case name only the lists it needs, as in {{kGroupGs1128}}.
    std::vector<u32> on{};           // groups enabled (sub-id 0)
    std::vector<u32> transmit{};     // groups with the check transmitted
    std::vector<u32> tilde{};        // groups writing FNC1 as '~'
    bool form0Off = false;           // the FNC3 form's word (no property group) disabled
};

// Begins from the defaults each time, so nothing of the previous case's settings is left. The
// assertions need a void function, and a failing one leaves Apply, not the test that called it.
void Apply(const Config &s) {
    Par_InstallDefaults();
    for (u32 g : s.on) ASSERT_EQ(Par_DispatchSet(g, kValOn), 1) << std::hex << g;
    for (u32 g : s.transmit) ASSERT_EQ(Par_DispatchSet(g + kSubTransmit, kValOn), 1);
    for (u32 g : s.tilde) ASSERT_EQ(Par_DispatchSet(g + kSubFnc1Form, kValFnc1Tilde), 1);
    // This word is cleared directly because no property group reaches it. Its default is on, as
    // the FNC3 case without any group shows.
    if (s.form0Off) g_params.flagsWord[kSymCode128Form0] &= ~kFlagEnabled;
}

// What Code128_Verify left in the context and global state, copied out so that the shared buffer
// can be reused. Text, id and codeType are filled only on acceptance; otherwise id stays 0xFFFF.
struct Code128Verified {
    int answer = 0;
    std::string text;
    u16 id = 0xFFFF;
    std::string aim;
    i32 codeType = 0;
    u16 link = 0;
    u8 error = 0;
};

// Verify on start + data values (the check appended by the standard's rule unless given).
Code128Verified Code128Verify(std::vector<uint8_t> values, u16 capacity = kLineTextCapacity, int check = -1) {
    // Layout handed to verify: start value, data values, then the check value.
    std::vector<uint8_t> full = WithCheck(values);
    if (check >= 0) full.back() = static_cast<uint8_t>(check);
    // Static, so each call overwrites the same bytes; callers get a copy of the text, not a
    // pointer. The values with their check must fit in kLineTextCapacity.
    static u8 buffer[kLineTextCapacity];
    // Clears out the previous call's text, so that stale bytes cannot pass for a result of this
    // one.
    std::memset(buffer, 0xAA, sizeof buffer);
    std::memcpy(buffer, full.data(), full.size());
    LINE_DECODE_CTX ctx{};
    ctx.data = buffer;
    // May be smaller than the real buffer, which lets a test provoke a capacity refusal while the
    // memory behind it still exists.
    ctx.capacity = capacity;
    // Leaves out the check value, which sits right behind the counted ones: for {104, 33, 38} the
    // length is 3 and the check, 213 mod 103 = 7, is at index 3.
    ctx.length = static_cast<u16>(values.size());
    // A letter that none of the expected identifiers uses, so an accepted text whose identifier
    // was not written shows up as "]X0".
    ctx.aimLetter = 'X';
    ctx.aimModifier = '0';
    // Zeroed so that the code type read afterwards must come from this call.
    g_state.lastSymbologyCode = 0;
    Code128Verified v;
    v.answer = Code128_Verify(&ctx);
    // Verify replaces the values with text in the same buffer and changes ctx.length to the text
    // length. After a refusal neither is taken as text.
    if (v.answer == 1) {
        v.text.assign(reinterpret_cast<const char *>(buffer), ctx.length);
        v.id = ctx.symbologyId;
        v.codeType = g_state.lastSymbologyCode;
    }
    v.aim = std::string("]") + ctx.aimLetter + ctx.aimModifier;
    v.link = ctx.linkFlag;
    v.error = ctx.errorCode;
    return v;
}

// Apply writes to global parameters, so both ends of each test reset them; otherwise the outcome
// would depend on the order in which tests run.
class Code128VerifyTest : public testing::Test {
protected:
    void SetUp() override { Test_ResetDecoderStatics(); }
    void TearDown() override { Test_ResetDecoderStatics(); }
};

// Switches on only these three groups. ISBT 128 and the composite word keep their defaults, so
// tests of those name them explicitly.
const Config kAllOn = {{kGroupCode128, kGroupGs1128, kGroupFnc1Second}, {}, {}};

// A row of RunCases. When text is nullptr only the answer and the error code are compared, and the
// columns after it are not looked at.
struct Code128VerifyCase {
    const char *what;
    Config setup;
    std::vector<uint8_t> values;  // start and data values
    const char *text;             // nullptr: refused
    // Kept beside the pointer so that the expected text does not depend on a terminating zero.
    size_t textLength;
    u16 id;
    const char *aim;
    i32 codeType;
    u16 link;
};

// Applies the row's settings afresh, then verifies its values. The rows are independent of each
// other and can be reordered.
void RunCases(const std::vector<Code128VerifyCase> &cases) {
    for (const Code128VerifyCase &c : cases) {
        SCOPED_TRACE(c.what);
        Apply(c.setup);
        const Code128Verified v = Code128Verify(c.values);
        if (c.text == nullptr) {
            EXPECT_EQ(v.answer, 0);
            // A refusal for the member or for a forbidden value carries no error code. Length and
            // ISBT 128 refusals do, and have their own tests.
            EXPECT_EQ(v.error, 0);
            continue;
        }
        ASSERT_EQ(v.answer, 1);
        EXPECT_EQ(v.text, std::string(c.text, c.textLength));
        EXPECT_EQ(v.id, c.id);
        EXPECT_EQ(v.aim, c.aim);
        EXPECT_EQ(v.codeType, c.codeType);
        EXPECT_EQ(v.link, c.link);
        EXPECT_EQ(v.error, 0);
    }
}

// Fills two neighbouring initialisers, the pointer and its length without the terminating zero. It
// needs a string literal; with a pointer, sizeof would measure the pointer.
#define T(s) s, sizeof(s) - 1

TEST_F(Code128VerifyTest, MembersTextsAndIdentifiers) {
    // The two tilde settings differ only in the member they belong to. The same GS1-128 values
    // must give '~' under the first and 0x1D under the second.
    const Config tildeGs1 = {{kGroupCode128, kGroupGs1128, kGroupFnc1Second}, {}, {kGroupGs1128}};
    const Config tildeSecond = {{kGroupCode128, kGroupGs1128, kGroupFnc1Second}, {}, {kGroupFnc1Second}};
    // Transmits the check for Code 128 but not for GS1-128, so the GS1-128 row must end without
    // one.
    const Config transmit = {{kGroupCode128, kGroupGs1128}, {kGroupCode128}, {}};
    // The check rows work out as follows: 104 + 1*34 + 2*55 = 248, and 248 mod 103 = 42, written
    // as "~42"; a lone start value 104 gives "~1". In the doubled FNC4 row, extended mode adds 128
    // to each character (73 is 'i', 0x69, and becomes 0xE9), a single FNC4 inside suspends it for
    // one character ('k'), and the second pair ends it before 'm'.
    RunCases({
        {"plain, set B", kAllOn, {104, 40, 69, 76, 76, 79}, T("Hello"), 1, "]C0", 3, 0},
        {"plain, set C", kAllOn, {105, 12, 34, 0, 99}, T("12340099"), 1, "]C0", 3, 0},
        {"plain needs its word", {{kGroupGs1128}}, {104, 40, 69}, nullptr, 0, 0, "", 0, 0},
        {"GS1-128, FNC1 inside as GS", kAllOn, {105, 102, 10, 12, 34, 102, 21, 56}, T("101234\x1D" "2156"), 2,
         "]C1", 4, 0},
        {"GS1-128, FNC1 inside as ~", tildeGs1, {105, 102, 10, 12, 34, 102, 21, 56}, T("101234~2156"), 2, "]C1",
         4, 0},
        {"GS1-128 ~ is its own word's bit", tildeSecond, {105, 102, 10, 12, 34, 102, 21, 56},
         T("101234\x1D" "2156"), 2, "]C1", 4, 0},
        {"FNC1 second after a letter in set A", kAllOn, {103, 33, 102, 16, 17}, T("A01"), 3, "]C2", 5, 0},
        {"FNC1 second after a letter in set B", kAllOn, {104, 65, 102, 66}, T("ab"), 3, "]C2", 5, 0},
        {"FNC1 second after two digits in set C", kAllOn, {105, 12, 102, 34}, T("1234"), 3, "]C2", 5, 0},
        {"FNC1 second, a later FNC1 as ~", tildeSecond, {105, 12, 102, 34, 102, 56}, T("1234~56"), 3, "]C2", 5, 0},
        {"FNC1 second needs its word", {{kGroupCode128}}, {104, 65, 102, 66}, nullptr, 0, 0, "", 0, 0},
        {"FNC3 form (defaults)", {}, {104, 96, 33, 34}, T("AB"), 0, "]C0", 2, 0},
        {"FNC3 form with its word off", {{kGroupCode128}, {}, {}, true}, {104, 96, 33, 34}, nullptr, 0, 0, "", 0,
         0},
        {"shift A to B", kAllOn, {103, 33, 98, 65, 34}, T("AaB"), 1, "]C0", 3, 0},
        {"shift B to A", kAllOn, {104, 65, 98, 65, 66}, T("a\x01" "b"), 1, "]C0", 3, 0},
        {"FNC4 single, set B", kAllOn, {104, 100, 73, 74}, T("\xE9j"), 1, "]C0", 3, 0},
        {"FNC4 single, set A", kAllOn, {103, 101, 33, 34}, T("\xC1" "B"), 1, "]C0", 3, 0},
        {"FNC4 doubled: extended mode on, single FNC4 inside, off again", kAllOn,
         {104, 100, 100, 73, 74, 100, 75, 76, 100, 100, 77}, T("\xE9\xEAk\xECm"), 1, "]C0", 3, 0},
        {"FNC2 writes nothing", kAllOn, {104, 97, 33}, T("A"), 1, "]C0", 3, 0},
        {"check 7 transmitted", transmit, {104, 33, 38}, T("AF~7"), 1, "]C0", 3, 0},
        {"check 42 transmitted", transmit, {104, 34, 55}, T("BW~42"), 1, "]C0", 3, 0},
        {"check 102 transmitted", transmit, {104, 33, 34}, T("AB~102"), 1, "]C0", 3, 0},
        {"GS1-128 check follows its own word", transmit, {105, 102, 10, 12}, T("1012"), 2, "]C1", 4, 0},
        {"no data values", kAllOn, {104}, nullptr, 0, 0, "", 0, 0},
        {"no data values, check transmitted", transmit, {104}, T("~1"), 1, "]C0", 3, 0},
        {"only an FNC1", kAllOn, {105, 102}, nullptr, 0, 0, "", 0, 0},
        {"a start value inside the data", kAllOn, {104, 33, 104, 34}, nullptr, 0, 0, "", 0, 0},
        {"the stop value inside the data", kAllOn, {104, 33, 106, 34}, nullptr, 0, 0, "", 0, 0},
        {"every word off", {{}, {}, {}, true}, {104, 40, 69}, nullptr, 0, 0, "", 0, 0},
    });
}

TEST_F(Code128VerifyTest, MemberDetectionEdgeCases) {
    // Neither Code 128 nor GS1-128 is switched on here, so the rows using it show that the
    // composite word is enough for verify to accept a leading FNC1.
    const Config composite = {{kGroupComposite}, {}, {}};
    const Config compositeOff = {{kGroupCode128, kGroupGs1128}, {}, {}};
    // Pairs of rows sit on both sides of each border. A reserved form needs start A and at least
    // five values including the start; it then covers Code B with 15 but not 16, Shift with 26 but
    // not 25, and Code C with 85 but not 86. It is refused unless an FNC3 is present and its form
    // is on. A link value needs a leading FNC1 and a code set change as the very last value. The
    // change writes no text, and since 101 is FNC4 in set A, it gives no link there.
    RunCases({
        // Start A, Code B / Shift / Code C and the reserved values, in more than 4 values.
        {"reserved: Code B, a", kAllOn, {103, 100, 65, 66, 67}, nullptr, 0, 0, "", 0, 0},
        {"reserved: Code B, a, FNC3", kAllOn, {103, 100, 65, 96, 66}, T("ab"), 0, "]C0", 2, 0},
        {"reserved: Code B, a, FNC3, FNC3 form off", {{kGroupCode128}, {}, {}, true}, {103, 100, 65, 96, 66},
         nullptr, 0, 0, "", 0, 0},
        {"reserved: Code B, value 15", kAllOn, {103, 100, 15, 66, 67}, nullptr, 0, 0, "", 0, 0},
        {"not reserved: Code B, value 16", kAllOn, {103, 100, 16, 66, 67}, T("0bc"), 1, "]C0", 3, 0},
        {"not reserved: Code B, value 96", kAllOn, {103, 100, 97, 66, 67}, T("bc"), 1, "]C0", 3, 0},
        {"not reserved: four values", kAllOn, {103, 100, 65, 66}, T("ab"), 1, "]C0", 3, 0},
        {"reserved: Shift, value 26", kAllOn, {103, 98, 26, 33, 34}, nullptr, 0, 0, "", 0, 0},
        {"not reserved: Shift, value 25", kAllOn, {103, 98, 25, 33, 34}, T("9AB"), 1, "]C0", 3, 0},
        {"reserved: Code C, 85", kAllOn, {103, 99, 85, 12, 34}, nullptr, 0, 0, "", 0, 0},
        {"reserved: Code C, 85, FNC1 later", kAllOn, {103, 99, 85, 12, 102, 34}, nullptr, 0, 0, "", 0, 0},
        {"not reserved: Code C, 86", kAllOn, {103, 99, 86, 12, 34}, T("861234"), 1, "]C0", 3, 0},
        {"not reserved: Start B", kAllOn, {104, 100, 65, 66, 67}, T("\xE1" "bc"), 1, "]C0", 3, 0},
        // FNC1 at position 2 after a digit in set A.
        {"FNC1 after a digit in set A", kAllOn, {103, 16, 102, 33}, nullptr, 0, 0, "", 0, 0},
        {"FNC1 after a digit in set A, FNC3", kAllOn, {103, 16, 102, 96, 33}, T("0A"), 0, "]C0", 2, 0},
        {"FNC1 after a digit in set B", kAllOn, {104, 16, 102, 33}, nullptr, 0, 0, "", 0, 0},
        // Link values from the final code set change, only with the composite word.
        {"link A to B", composite, {103, 102, 16, 100}, T("0"), 2, "]C1", 4, 1},
        {"link A to C", composite, {103, 102, 16, 99}, T("0"), 2, "]C1", 4, 2},
        {"link B to C", composite, {104, 102, 16, 99}, T("0"), 2, "]C1", 4, 3},
        {"link B to A", composite, {104, 102, 16, 101}, T("0"), 2, "]C1", 4, 4},
        {"link C to A", composite, {105, 102, 12, 101}, T("12"), 2, "]C1", 4, 5},
        {"link C to B", composite, {105, 102, 12, 100}, T("12"), 2, "]C1", 4, 6},
        {"link refused without composite", compositeOff, {103, 102, 16, 99}, nullptr, 0, 0, "", 0, 2},
        {"change not last: no link", compositeOff, {103, 102, 16, 99, 12}, T("012"), 2, "]C1", 4, 0},
        {"no leading FNC1: no link", kAllOn, {103, 16, 99}, T("0"), 1, "]C0", 3, 0},
        {"FNC4 in set A is no change", composite, {103, 102, 16, 101}, T("0"), 2, "]C1", 4, 0},
    });
}

TEST_F(Code128VerifyTest, ExpansionBounds) {
    Apply(kAllOn);
    // Capacity: the text fits exactly, one byte less refuses.
    const std::vector<uint8_t> digits = {105, 12, 34, 56, 78};
    // Four pairs make exactly eight characters, so capacity 8 is just enough.
    EXPECT_EQ(Code128Verify(digits, 8).text, "12345678");
    EXPECT_EQ(Code128Verify(digits, 7).answer, 0);
    // Start, four pairs and the check are six bytes, one more than this capacity.
    EXPECT_EQ(Code128Verify(digits, 5).answer, 0);  // not even the check value fits
    // A transmitted check is written whole or the text is refused.
    Apply({{kGroupCode128}, {kGroupCode128}});
    EXPECT_EQ(Code128Verify({104, 34, 55}, 5).text, "BW~42");
    // "BW~42" needs five bytes. Cutting it to "BW~4" would deliver a wrong check value, so the
    // whole text is refused.
    EXPECT_EQ(Code128Verify({104, 34, 55}, 4).answer, 0);

    // Digits grow faster than the values are read: with the values at the buffer's tail the
    // text would overwrite values not read yet. 45 pairs, then 14 code changes.
    Apply(kAllOn);
    // The start, 45 pairs, 14 changes and the check make 61 values for 90 characters of text.
    // Moved to the end of a 100-byte buffer, the first pair would lie at index 40. After 41 pairs
    // the text would fill indices 0 to 81 while the next unread pair sits at 81, and would destroy
    // it.
    std::vector<uint8_t> values = {105};
    std::string expected;
    // Pairs 10 to 54 all have two digits, so std::to_string needs no leading zero.
    for (int i = 0; i < 45; ++i) {
        values.push_back(static_cast<uint8_t>(i + 10));
        expected += std::to_string(i + 10);
    }
    // Alternates Code B and Code C, beginning with Code B because the symbol is in set C. The
    // changes write no text and only lengthen the input. Without a leading FNC1 the last one is no
    // link.
    for (int i = 0; i < 14; ++i) values.push_back(i % 2 == 0 ? 100 : 99);
    const std::vector<uint8_t> full = WithCheck(values);
    // Calls scan and expand directly with a buffer of chosen size, since the capacity decides
    // whether text and values collide.
    u8 buffer[100] = {};
    std::memcpy(buffer, full.data(), full.size());
    // The scan must come first: expansion needs its result and overwrites the values it was made
    // from.
    CODE128_SCAN scan;
    Code128_ScanCodewords(buffer, static_cast<u16>(values.size()), &scan);
    EXPECT_EQ(scan.plain, 1);
    const u16 n = Code128_ExpandCodewords(buffer, static_cast<u16>(values.size()), sizeof buffer, &scan);
    // The return value is the text length, here 90; the code changes add nothing to it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), n), expected);

    // Null and empty inputs.
    Code128_ScanCodewords(nullptr, 3, &scan);
    // scan still holds plain = 1 from the call above, so a sum of zero shows that a null input
    // clears the result instead of leaving it as it was.
    EXPECT_EQ(scan.plain + scan.fnc1First + scan.fnc1Second + scan.fnc3Seen + scan.reservedForm, 0);
    EXPECT_EQ(Code128_ExpandCodewords(nullptr, 3, 10, &scan), 0);
    EXPECT_EQ(Code128_Verify(nullptr), 0);
}

// The length limits of the member being output, boundary pairs, then the walk's answer.
TEST_F(Code128VerifyTest, LengthLimitsOfEachMember) {
    // The length counts characters of text, not values: {105, 102, 12, 34, 56} has five values but
    // a text of six digits.
    struct LengthCase {
        const char *what;
        // Serves both as the index of the member's flags word and as the identifier the walk
        // should report.
        int id;
        u32 group;  // 0: set in the parameter block
        std::vector<uint8_t> values;
        u16 length;
    };
    const LengthCase cases[] = {
        {"FNC3 form", kSymCode128Form0, 0, {104, 96, 33, 34, 35}, 3},
        {"Code 128", kSymCode128, kGroupCode128, {104, 33, 34, 35, 36}, 4},
        {"GS1-128", kSymGs1128, kGroupGs1128, {105, 102, 12, 34, 56}, 6},
        {"FNC1 second", kSymCode128Fnc1Second, kGroupFnc1Second, {104, 65, 102, 66, 67}, 3},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.what);
        struct Limits {
            u16 min, max;
            bool ok;
        };
        const u16 L = c.length;
        // Five windows around the length show that both limits are inclusive. For length 4 they
        // are 4-255 and 1-4 (accepted), 5-255 and 1-3 (refused), and 4-4 (accepted).
        for (const Limits &lim : {Limits{L, 255, true}, Limits{static_cast<u16>(L + 1), 255, false},
                                  Limits{1, L, true}, Limits{1, static_cast<u16>(L - 1), false},
                                  Limits{L, L, true}}) {
            // Restores the defaults before each window, so a limit from the previous one cannot
            // linger.
            Apply(kAllOn);
            if (c.group != 0) {
                ASSERT_EQ(Par_DispatchSet(c.group + kSubMin, lim.min), 1);
                ASSERT_EQ(Par_DispatchSet(c.group + kSubMax, lim.max), 1);
            } else {
                // The FNC3 form has no property group, so its limits go straight into the word:
                // the minimum in the lowest bits, the maximum from bit 8 up. Limits 3 and 255 give
                // 0xFF03 there, and the other bits, among them the enable flag, are kept.
                u32 &w = g_params.flagsWord[c.id];
                w = (w & ~(kMinLengthMask | kMaxLengthMask)) | lim.min | (static_cast<u32>(lim.max) << 8);
            }
            const Code128Verified v = Code128Verify(c.values);
            EXPECT_EQ(v.answer, lim.ok ? 1 : 0) << lim.min << "-" << lim.max;
            // The length error sets this refusal apart from a member that is switched off, which
            // leaves the error at 0.
            EXPECT_EQ(v.error, lim.ok ? 0 : kLineErrorLength) << lim.min << "-" << lim.max;
            if (lim.ok) {
                EXPECT_EQ(v.text.size(), L);
            }
            // Through the walk: attempt code 2 ends the line.
            std::vector<int> runs = SymbolRuns(WithCheck(c.values));
            EdgeLine line = MakeEdgeLine(runs, {.moduleSamples = 3.0});
            // The limits set above stay in force, so the walk must reach the same verdict as
            // verify did.
            Code128_Reset();
            const WalkRead r = WalkLine(line);
            EXPECT_EQ(r.answer, lim.ok ? 1 : 0);
            // Compares the whole list, so a second attempt recorded after the length refusal would
            // fail as well.
            EXPECT_EQ(r.attempts, std::vector<uint8_t>{static_cast<uint8_t>(lim.ok ? kAttemptRead : kAttemptLength)});
            if (lim.ok) {
                EXPECT_EQ(r.id, c.id);
            }
        }
    }
}

// ---- ISBT 128.

std::string Zeros(int n) { return std::string(static_cast<size_t>(n), '0'); }

// One accepted and one refused text for each structure. The refused text keeps the structure's
// leading characters, so it is turned down for its content or length and not for being unknown.
struct IsbtCase {
    // Used only to name the structure in a failure message; Isbt_Validate is not given it.
    int structure;
    std::string accepted;
    std::string result;  // empty: the accepted text unchanged
    std::string refused;
};

// Where a result is given, zeros fill a field of fixed width from the left. "=)AB1xy" keeps "AB1"
// and widens "xy" to seven places, which gives "=)AB100000xy". Other pairs differ in a single
// rule, such as 29 February in 2024 and in 2023.
const std::vector<IsbtCase> &IsbtCases() {
    static const std::vector<IsbtCase> cases = {
        {1, "=A99123456789000", "", "=A99123456789013"},
        {2, "=%5100", "", "=%4600"},
        {3, "=<E0004V00", "", "=<G0004V00"},
        {4, "=>026123", "", "=>026367"},
        {5, "&>0261232359", "", "&>0261232400"},
        {6, "=*026001", "", "=*026000"},
        {7, "&*0263661200", "", "&*0263661260"},
        {8, "=}026366", "", "=}02636A"},
        {9, "&}0260010000", "", "&}026001000"},
        {10, "&(A1B2C", "", "&(a1b2c"},
        {11, "={" + Zeros(18), "", "={" + Zeros(17)},
        {12, "=\\" + Zeros(17) + "9", "", "=\\" + Zeros(17) + "X"},
        {13, "&\\" + Zeros(18), "", "&\\" + Zeros(19)},
        {14, "&{009912440000000000", "", "&{009919440000000000"},
        {15, "=[" + Zeros(16) + "29", "", "=[" + Zeros(16) + "39"},
        {16, "=\"" + Zeros(18), "", "=\"" + Zeros(17) + " "},
        {17, "=)AB1xy", "=)AB100000xy", "=)ab1xy"},
        {18, "&)X", "&)000000000X", "&)X-"},
        {19, "=;A1B123", "=;A1B12" + Zeros(15) + "3", "=;01B123"},
        {20, "='A1B23X", "='A1B2300000X", "='A1B23x"},
        {21, "=-AB1", "=-AB00000001", "=-a1c"},
        {22, "&-abc", "&-0000000abc", "&-abcdefghijk"},
        {23, "=+12345", "", "=+1234A"},
        {24, "=#0020240229", "", "=#0020230229"},
        {25, "&#0003abc", "", "&#0004abc"},
        {26, "=]202612", "", "=]202613"},
        {27, "&\"12345678" + Zeros(10), "", "&\"12345678" + Zeros(9) + "1"},
        {28, "=$A1B" + Zeros(13), "", "=$O1B" + Zeros(13)},
        {29, "&a\x01\xff", "", "&Axyz"},
    };
    return cases;
}

// Runs Isbt_Validate in a larger buffer, because padding lengthens the text in place. Returns the
// new text on acceptance. On refusal it returns the original number of bytes, so that callers can
// see whether the buffer was touched.
std::string Validate(const std::string &text, u16 *answer) {
    char buffer[64];
    // Leaves no terminating zero behind the text, so the validation has to go by the length it is
    // given.
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, text.data(), text.size());
    *answer = Isbt_Validate(buffer, static_cast<u16>(text.size()));
    return std::string(buffer, *answer != 0 ? *answer : text.size());
}

TEST(IsbtTest, EveryStructureAcceptsAndRefuses) {
    // Guards the table itself: a row lost in an edit would otherwise drop a structure from the
    // test unnoticed.
    ASSERT_EQ(IsbtCases().size(), 29u);
    for (const IsbtCase &c : IsbtCases()) {
        SCOPED_TRACE(testing::Message() << "structure " << c.structure);
        u16 n = 0;
        const std::string want = c.result.empty() ? c.accepted : c.result;
        EXPECT_EQ(Validate(c.accepted, &n), want);
        // The answer is the length after padding, not that of the input: "&)X" goes in with 3
        // characters and comes back with 12.
        EXPECT_EQ(n, want.size());
        EXPECT_EQ(Validate(c.refused, &n), c.refused);  // unchanged
        EXPECT_EQ(n, 0);
    }
}

// Border values within single structures, where one row for each structure is not enough.
TEST(IsbtTest, EdgeCases) {
    struct Edge {
        std::string text;
        std::string result;  // empty: refused
    };
    // Donation numbers ending in 00, 11 or 59 pass as they are, while 12, 13, 14 and 98 are
    // refused. Dates use a plain four-year rule, so 29 February 2100 is accepted. For "=;" the
    // field after the first five characters is 16 wide, so 23 characters are the full length and
    // 24 are too many.
    const Edge edges[] = {
        {"&)", ""},                       // shorter than 3
        {"=A", ""},
        {"&)Z", "&)000000000Z"},
        {"&)123456789A", "&)123456789A"},  // full length unchanged
        {"&)123456789AB", ""},
        {"=A99123456789000", "=A99123456789000"},  // flag 00: no check
        {"=A99123456789012", ""},
        {"=A99123456789014", ""},
        {"=A99123456789098", ""},
        {"=A99123456789011", "=A99123456789011"},
        {"=A99123456789059", "=A99123456789059"},
        {"=O99123456789000", ""},  // no letter O
        {"=A9O123456789000", ""},
        {"=<G0004V00", ""},
        {"=<GAAAAAAA", ""},
        {"=<A0004zzz", ""},  // [8] must be a digit or upper case
        {"=<A0004aBz", "=<A0004aBz"},
        {"=<T0004123", "=<T0004123"},
        {"=<T00041a3", ""},
        {"=<S0004Qa0", ""},  // [8] upper or '0'
        {"=<S0004Q0a", "=<S0004Q0a"},
        {"=<S0004WA0", ""},  // W is no product type
        {"=%Ma00", "=%Ma00"},
        {"=%MA00", ""},
        {"=%9900", ""},
        {"=%T6ZZ", "=%T6ZZ"},
        {"=#0020240229", "=#0020240229"},
        {"=#0021000229", "=#0021000229"},  // every fourth year
        {"=#0020250229", ""},
        {"=#0000000101", ""},
        {"=#0020240431", ""},
        {"=#0020240131", "=#0020240131"},
        {"=#0020241301", ""},
        {"&#0000", "&#0000"},
        {"&#0000abcdefghij", "&#0000abcdefghij"},
        {"&#0004abcd", "&#0004abcd"},
        {"&#000", ""},
        {"&#0001ab", ""},
        {"&ab", "&ab"},
        {"&a anything at all ~!", "&a anything at all ~!"},
        {"&;x", "&;x"},
        {"&!x", "&!x"},
        {"&a", ""},
        {"&?x", ""},
        {"=;A1B1234567890123456789", ""},  // 24 characters
        {"=;A1B123456789012345678", "=;A1B123456789012345678"},
        {"=;A1B12345678901234567", "=;A1B120345678901234567"},
        {"=)AB1", ""},                     // below 6
        {"=)AB1x", "=)AB1000000x"},
        {"=-AB", ""},
    };
    for (const Edge &e : edges) {
        SCOPED_TRACE(e.text);
        u16 n = 0;
        const std::string got = Validate(e.text, &n);
        // An empty result can stand for refusal because an accepted text has at least three
        // characters.
        if (e.result.empty()) {
            EXPECT_EQ(n, 0);
            // A refused text must come back unpadded, since the Code 128 interpretation may still
            // deliver it as plain text.
            EXPECT_EQ(got, e.text);
        } else {
            EXPECT_EQ(got, e.result);
        }
    }
    // A null pointer is refused even with a length that would otherwise be long enough.
    EXPECT_EQ(Isbt_Validate(nullptr, 5), 0);
}

// ISO/IEC 7064 MOD 37-2, the pure recursive form: P = 2 (P + a) mod 37, check = (38 - P) mod 37.
int Mod37_2(const std::string &chars) {
    // p stays between 0 and 36 after each step, so nothing can overflow however long the text is.
    int p = 0;
    for (char c : chars) {
        // Digits count as 0 to 9 and letters as 10 to 35. Only digits and upper-case letters may
        // be passed in.
        const int a = c >= '0' && c <= '9' ? c - '0' : c - 'A' + 10;
        p = ((p + a) * 2) % 37;
    }
    // 38 - p is at least 2, so the remainder is never negative. For the single character "1", p is
    // 2 and the check is 36; p = 1 gives 0 and p = 0 gives 1.
    return (38 - p) % 37;
}

TEST(IsbtTest, DonationNumberCheckAgreesWithMod37_2) {
    // The first character may be neither '0' nor the letter O. The next two may be '0' but not O
    // either.
    const std::string first = "123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
    const std::string code = "0" + first;
    // With a fixed seed mt19937 yields the same sequence on every platform. Plain remainders are
    // used below because the standard distributions may differ between libraries.
    std::mt19937 rng(37);
    for (int k = 0; k < 1000; ++k) {
        std::string t = "=";
        t += first[rng() % first.size()];
        t += code[rng() % code.size()];
        t += code[rng() % code.size()];
        for (int d = 0; d < 10; ++d) t += static_cast<char>('0' + rng() % 10);
        // Leaves out the leading "=", so the check covers the 13 characters of the number itself.
        const int check = Mod37_2(t.substr(1, 13));
        // Isbt_CheckDin is given the text before any flag characters are added, so its result
        // cannot come from them.
        ASSERT_EQ(Isbt_CheckDin(t.c_str()), check) << "seed 37, text " << k << " " << t;
        // The flags 60 to 96 stand for the 37 possible check values 0 to 36. Trying them all shows
        // that exactly one is accepted; with check 36 it is 96.
        for (int flag = 60; flag <= 96; ++flag) {
            const std::string text = t + std::to_string(flag);
            u16 n = 0;
            Validate(text, &n);
            // An accepted text has 16 characters: "=", 13 of the number and two flags. Nothing is
            // padded.
            ASSERT_EQ(n, flag == 60 + check ? 16 : 0) << text;
        }
    }
}

// ISBT 128 through the Code 128 interpretation.
std::vector<uint8_t> SetBValues(const std::string &text) {
    // Set B holds the characters from 32 up at value c - 32, so '=' (61) becomes 29. Texts must
    // stay within 32 to 127, and the check is added by the caller or by Code128Verify.
    std::vector<uint8_t> v = {104};
    for (char c : text) v.push_back(static_cast<uint8_t>(c - 32));
    return v;
}

TEST_F(Code128VerifyTest, IsbtThroughTheInterpretation) {
    const Config isbt = {{kGroupCode128, kGroupIsbt128}};
    // Also turns the FNC3 form off, leaving no other member that could take a text once ISBT 128
    // refuses it.
    const Config isbtOnly = {{kGroupIsbt128}, {}, {}, true};
    const Config isbtCheck = {{kGroupCode128, kGroupIsbt128}, {kGroupCode128}};
    struct IsbtVerify {
        const char *what;
        Config setup;
        std::string text;
        int answer;
        // Left empty on an accepted row, it means that the text is not compared there.
        std::string result;
        const char *aim;
        u16 id;
        i32 codeType;
        u8 error;
    };
    // A text that begins like ISBT 128 but fits no structure falls back to plain Code 128. With
    // plain off it is refused with the check error. The ISBT 128 result leaves the check value out
    // even when Code 128 is set to transmit it.
    const IsbtVerify cases[] = {
        {"fixed structure", isbt, "=<E0004V00", 1, "=<E0004V00", "]C4", 4, 7, 0},
        {"padded structure", isbt, "&)X", 1, "&)000000000X", "]C4", 4, 7, 0},
        {"ISBT only", isbtOnly, "=+12345", 1, "=+12345", "]C4", 4, 7, 0},
        {"check transmitted, left out", isbtCheck, "=+12345", 1, "=+12345", "]C4", 4, 7, 0},
        {"refused: the plain result follows", isbt, "=Hello", 1, "=Hello", "]C0", 1, 3, 0},
        {"refused, plain off", isbtOnly, "=Hello", 0, "", "", 0, 0, kLineErrorCheck},
        {"two characters: plain", isbt, "=+", 1, "=+", "]C0", 1, 3, 0},
        {"other first character: plain", isbt, "+12345", 1, "+12345", "]C0", 1, 3, 0},
        {"ISBT word off", {{kGroupCode128}}, "=<E0004V00", 1, "=<E0004V00", "]C0", 1, 3, 0},
        {"check transmitted, plain", isbtCheck, "=Hi", 1, "", "]C0", 1, 3, 0},
    };
    for (const IsbtVerify &c : cases) {
        SCOPED_TRACE(c.what);
        Apply(c.setup);
        const Code128Verified v = Code128Verify(SetBValues(c.text));
        EXPECT_EQ(v.answer, c.answer);
        EXPECT_EQ(v.error, c.error);
        if (c.answer == 1) {
            if (!c.result.empty()) {
                EXPECT_EQ(v.text, c.result);
            }
            EXPECT_EQ(v.aim, c.aim);
            EXPECT_EQ(v.id, c.id);
            EXPECT_EQ(v.codeType, c.codeType);
        }
    }
    // The check transmitted stays on a plain result.
    Apply(isbtCheck);
    // The values 104, 11, 17, 18, 19, 20, 21 weigh up to 505, and 505 mod 103 is 93, so the text
    // is "+12345~93".
    EXPECT_EQ(Code128Verify(SetBValues("+12345")).text, "+12345~" +
                                                     std::to_string(WithCheck(SetBValues("+12345")).back()));

    // Through the walk: an ISBT text that fails every structure is reported as Code 128,
    // with the ISBT word on or off; with Code 128 off it ends the line with code 11.
    const Config configs[] = {isbt, Config{{kGroupCode128}}, isbtOnly};
    for (const Config &config : configs) {
        // Recognises the third configuration by its address, which works only while the loop
        // variable is a reference to the array element.
        const bool plain = &config != &configs[2];
        Apply(config);
        EdgeLine line = MakeEdgeLine(SymbolRuns(WithCheck(SetBValues("=Hello"))), {.moduleSamples = 3.0});
        Code128_Reset();
        const WalkRead r = WalkLine(line);
        EXPECT_EQ(r.answer, plain ? 1 : 0);
        // The list must hold a single entry, so the fallback to plain counts as a normal read and
        // leaves no trace of the failed ISBT 128 attempt.
        EXPECT_EQ(r.attempts, std::vector<uint8_t>{static_cast<uint8_t>(plain ? kAttemptRead : kAttemptCheck)});
        if (plain) {
            EXPECT_EQ(r.text, "=Hello");
            EXPECT_EQ(r.aim, "]C0");
        }
    }
}

// A GS1-128 symbol with a link value is reported without the GS1-128 word; without a link
// value it needs it, although the composite word lets verify accept it.
TEST_F(Code128VerifyTest, LinkValuesThroughTheWalk) {
    // The attempts column shows where a symbol was stopped. An empty list means that no attempt
    // was recorded, while kAttemptDisabled means that the values were interpreted but the member's
    // own word was off.
    struct WalkCase {
        const char *what;
        std::vector<uint32_t> groups;
        std::vector<uint8_t> values;
        int answer;
        u16 link;
        std::vector<uint8_t> attempts;
    };
    // The final 101 switches from set C to set A, which is link value 5, and adds nothing to the
    // text. Without it the same digits are an ordinary GS1-128 symbol.
    const WalkCase cases[] = {
        {"link, composite on, GS1-128 off", {kGroupComposite}, {105, 102, 12, 34, 101}, 1, 5, {kAttemptRead}},
        {"link, composite off", {kGroupGs1128}, {105, 102, 12, 34, 101}, 0, 0, {}},
        {"no link, composite on, GS1-128 off", {kGroupComposite}, {105, 102, 12, 34}, 0, 0, {kAttemptDisabled}},
        {"no link, GS1-128 on", {kGroupGs1128}, {105, 102, 12, 34}, 1, 0, {kAttemptRead}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        Par_InstallDefaults();
        for (u32 g : c.groups) ASSERT_EQ(Par_DispatchSet(g, kValOn), 1);
        EdgeLine line = MakeEdgeLine(SymbolRuns(WithCheck(c.values)), {.moduleSamples = 3.0});
        Code128_Reset();
        const WalkRead r = WalkLine(line);
        EXPECT_EQ(r.answer, c.answer);
        // Compared for refused rows too, because the second and third rows both answer 0 and
        // differ only here.
        EXPECT_EQ(r.attempts, c.attempts);
        if (c.answer == 1) {
            // Both accepted rows carry the pairs 12 and 34 behind the FNC1, so the same text and
            // member apply with and without the link value.
            EXPECT_EQ(r.text, "1234");
            EXPECT_EQ(r.aim, "]C1");
            EXPECT_EQ(r.id, kSymGs1128);
            EXPECT_EQ(r.link, c.link);
            EXPECT_EQ(r.codeType, 4);
        }
    }
}

}  // namespace
