// Code 11, MSI and Plessey without libzint: the start and stop matchers at their bounds,
// the locate gate on short symbols, the verify tables of every check scheme, the character
// readers of Code 11 on width arrays, and the decode gates and read confirmation on
// symbols built from the key tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "linear/code11.h"
#include "linear/line_table.h"
#include "linear/line_toolkit.h"
#include "linear/msi_plessey.h"
#include "linear/width_reader.h"
#include "width_lines.h"

namespace {

using namespace vexo;
using namespace linetest;

// Edge positions of consecutive element widths, from 160 on.
std::vector<uint16_t> C11EdgesOf(const std::vector<int> &widths) {
    std::vector<uint16_t> e = {160};
    for (int w : widths) e.push_back(static_cast<uint16_t>(e.back() + w));
    return e;
}

struct C11MatchRow {
    const char *what;
    int (*matcher)(const u16 *);
    std::vector<int> widths;
    int at;  // edge index handed to the matcher
    int want;
};

int C11Start(const u16 *e) { return Code11_MatchStart(e, nullptr); }
int C11StartRev(const u16 *e) { return Code11_MatchStartReversed(e, nullptr); }

TEST(Code11MsiPlesseyMatchers, PatternsAtTheirBounds) {
    const C11MatchRow rows[] = {
        // Code 11 start N N W W N: w4 < w2, w2 >= w0, w1 < w3.
        {"C11 start", &C11Start, {10, 10, 20, 20, 10}, 0, 1},
        {"C11 start w2 = w0", &C11Start, {20, 10, 20, 20, 10}, 0, 1},
        {"C11 start w4 = w2", &C11Start, {10, 10, 20, 20, 20}, 0, 0},
        {"C11 start w2 < w0", &C11Start, {21, 10, 20, 20, 10}, 0, 0},
        {"C11 start w1 = w3", &C11Start, {10, 20, 20, 20, 10}, 0, 0},
        {"C11 stop", &Code11_MatchStop, {10, 10, 20, 20, 10}, 4, 1},
        {"C11 stop w1 = w3", &Code11_MatchStop, {10, 20, 20, 20, 10}, 4, 0},
        // Read backwards: N W W N N in line order; w3 < w1 and w2 >= w0.
        {"C11 reversed start", &C11StartRev, {10, 20, 20, 10, 10}, 4, 1},
        {"C11 reversed start w3 = w1", &C11StartRev, {10, 20, 20, 20, 10}, 4, 0},
        {"C11 reversed stop", &Code11_MatchStopReversed, {10, 20, 20, 10, 10}, 0, 1},
        {"C11 reversed stop w4 = w2", &Code11_MatchStopReversed, {10, 20, 20, 10, 20}, 0, 0},
        {"C11 forward start read reversed", &Code11_MatchStopReversed, {10, 10, 20, 20, 10}, 0, 0},
        // MSI start: 2 w0 >= 3 w1 and 4 w1 >= w0.
        {"MSI start 3 2", &Msi_MatchStart, {3, 2}, 0, 1},
        {"MSI start 5 4", &Msi_MatchStart, {5, 4}, 0, 0},
        {"MSI start 9 2", &Msi_MatchStart, {9, 2}, 0, 0},
        {"MSI start 8 2", &Msi_MatchStart, {8, 2}, 0, 1},
        {"MSI reversed start 3 2", &Msi_MatchStartReversed, {2, 3}, 1, 1},
        {"MSI reversed start 9 2", &Msi_MatchStartReversed, {2, 9}, 1, 0},
        // MSI stop: w(-1) >= w(-2), 13 w(-1) >= 10 w0, w(-1) < 4 w(-2), w(-1) < 4 w0.
        {"MSI stop 10 10 13", &Msi_MatchStop, {10, 10, 13}, 2, 1},
        {"MSI stop 10 10 14", &Msi_MatchStop, {10, 10, 14}, 2, 0},
        {"MSI stop space below bar", &Msi_MatchStop, {10, 9, 9}, 2, 0},
        {"MSI stop space 4 bars", &Msi_MatchStop, {10, 40, 10}, 2, 0},
        {"MSI reversed stop 13 10 10", &Msi_MatchStopReversed, {13, 10, 10}, 0, 1},
        {"MSI reversed stop 14 10 10", &Msi_MatchStopReversed, {14, 10, 10}, 0, 0},
        // Plessey start 3 1 3 1 1 3 3 1, forward and read backwards.
        {"Plessey start", &Plessey_MatchStart, {3, 1, 3, 1, 1, 3, 3, 1}, 0, 1},
        {"Plessey start narrow bar wide", &Plessey_MatchStart, {3, 1, 3, 1, 3, 3, 3, 1}, 0, 0},
        {"Plessey start wide space narrow", &Plessey_MatchStart, {3, 1, 3, 1, 1, 1, 3, 1}, 0, 0},
        {"Plessey reversed start", &Plessey_MatchStartReversed, {1, 3, 3, 1, 1, 3, 1, 3}, 7, 1},
        {"Plessey reversed start, forward form", &Plessey_MatchStartReversed, {3, 1, 3, 1, 1, 3, 3, 1}, 7, 0},
        // Plessey stop: the standard's narrow first bar and the wide one encoders draw.
        {"Plessey stop narrow first", &Plessey_MatchStop, {1, 3, 1, 3, 1, 1, 3, 1, 3}, 8, 1},
        {"Plessey stop wide first", &Plessey_MatchStop, {3, 3, 1, 3, 1, 1, 3, 1, 3}, 8, 1},
        {"Plessey stop first bar between", &Plessey_MatchStop, {1, 3, 1, 3, 1, 1, 1, 1, 3}, 8, 0},
        {"Plessey stop middle bar wide", &Plessey_MatchStop, {1, 3, 1, 3, 3, 1, 3, 1, 3}, 8, 0},
        {"Plessey stop wide space", &Plessey_MatchStop, {1, 3, 1, 3, 1, 3, 3, 1, 3}, 8, 0},
        {"Plessey reversed stop narrow first", &Plessey_MatchStopReversed, {3, 1, 3, 1, 1, 3, 1, 3, 1}, 0, 1},
        {"Plessey reversed stop wide first", &Plessey_MatchStopReversed, {3, 1, 3, 1, 1, 3, 1, 3, 3}, 0, 1},
        {"Plessey reversed stop middle bar wide", &Plessey_MatchStopReversed, {3, 1, 3, 1, 3, 3, 1, 3, 1}, 0, 0},
    };
    for (const C11MatchRow &r : rows) {
        // Exactly the pattern's edges, so a read outside them is an overflow.
        const std::vector<uint16_t> e = C11EdgesOf(r.widths);
        EXPECT_EQ(r.matcher(&e[r.at]), r.want) << r.what;
    }
}

// MSI symbol runs from the key table: start, digits, stop (n narrow, w wide units).
std::vector<int> MsiBuiltRuns(const std::string &digits, int n, int w) {
    std::vector<int32_t> keys;
    for (char ch : digits) keys.push_back(kMsiKeys[ch - '0']);
    std::vector<int> runs = {w, n};
    const std::vector<int> body = KeyRuns(keys, 8, n, w, false);
    runs.insert(runs.end(), body.begin(), body.end());
    runs.insert(runs.end(), {n, w, n});
    return runs;
}

// Plessey symbol runs from the key table: start, values, stop as the standard draws it.
std::vector<int> PlesseyBuiltRuns(const std::vector<uint8_t> &values, int n, int w) {
    std::vector<int32_t> keys;
    for (uint8_t v : values) keys.push_back(kPlesseyKeys[v]);
    std::vector<int> runs = {w, n, w, n, n, w, w, n};
    const std::vector<int> body = KeyRuns(keys, 8, n, w, false);
    runs.insert(runs.end(), body.begin(), body.end());
    runs.insert(runs.end(), {n, w, n, w, n, n, w, n, w});
    return runs;
}

EdgeLine C11BuiltLine(const std::vector<int> &runs, bool reversed, uint32_t seed = 1, int jitter = 0) {
    return Exact(MakeEdgeLine(runs, {.moduleSamples = 4, .jitter16 = jitter, .reversed = reversed, .quietBefore = 30,
                                     .quietAfter = 30, .seed = seed}));
}

TEST(Code11MsiPlesseyLocate, MsiOfTwoDigitsIsNotLocated) {
    for (const bool reversed : {false, true}) {
        Test_ResetDecoderStatics();
        const LINE_SYMBOLOGY &rec = kLineTableAtLoad.records[kLineRecMsi];
        const EdgeLine two = C11BuiltLine(MsiBuiltRuns("12", 1, 2), reversed);
        ASSERT_LT(two.edges.size(), 30u);
        EXPECT_EQ(ReadRecordLine(rec, two).candidates, 0) << reversed;
        const EdgeLine three = C11BuiltLine(MsiBuiltRuns("123", 1, 2), reversed);
        EXPECT_EQ(ReadRecordLine(rec, three).data, Digits("123")) << reversed;
    }
    Test_ResetDecoderStatics();
}

struct C11VerifyRow {
    const char *what;
    std::string values;  // '-' the dash, A-F 10-15
    uint32_t flags;
    int answer;
    const char *text;
    const char *aim;
    uint8_t error;
};

std::vector<uint8_t> C11ValuesOf(const std::string &s) {
    std::vector<uint8_t> v;
    for (char ch : s) v.push_back(static_cast<uint8_t>(ch == '-' ? 10 : ch >= 'A' ? ch - 'A' + 10 : ch - '0'));
    return v;
}

void C11RunVerifyRows(int id, int (*verify)(LINE_DECODE_CTX *), const std::vector<C11VerifyRow> &rows, int32_t type) {
    for (const C11VerifyRow &r : rows) {
        SCOPED_TRACE(r.what);
        g_params.flagsWord[id] = kFlagEnabled | r.flags;
        const Verified v = Verify(verify, C11ValuesOf(r.values));
        EXPECT_EQ(v.answer, r.answer);
        EXPECT_EQ(v.error, r.error);
        if (r.answer == 1) {
            EXPECT_EQ(v.text, r.text);
            EXPECT_EQ(v.aim, r.aim);
            EXPECT_EQ(v.codeType, type);
            EXPECT_EQ(v.id, id);
        }
    }
}

constexpr uint32_t kC11Any = 1u | (255u << 8);
constexpr uint32_t kC11T = kFlagTransmitCheck;
constexpr uint32_t C11Mode(uint32_t m) { return (m << kCode11CheckShift) | kC11Any; }

TEST(Code11MsiPlesseyVerify, Code11CheckModes) {
    const std::vector<C11VerifyRow> rows = {
        {"mode 0", "123-45", C11Mode(0), 1, "123-45", "]H0", 0},
        {"mode 1 sent", "123-455", C11Mode(1) | kC11T, 1, "123-455", "]H0", 0},
        {"mode 1 stripped", "123-455", C11Mode(1), 1, "123-45", "]H3", 0},
        {"mode 1 wrong", "123-454", C11Mode(1), 0, "", "", 11},
        {"mode 2 sent", "123-4552", C11Mode(2) | kC11T, 1, "123-4552", "]H1", 0},
        {"mode 2 stripped", "123-4552", C11Mode(2), 1, "123-45", "]H3", 0},
        {"mode 2 wrong K", "123-4553", C11Mode(2), 0, "", "", 11},
        {"check 10 is the dash", "18-", C11Mode(1) | kC11T, 1, "18-", "]H0", 0},
        {"mode 3 18", "18-2", C11Mode(3) | kC11T, 1, "18-2", "]H1", 0},
        {"mode 2 18", "18-7", C11Mode(2) | kC11T, 1, "18-7", "]H1", 0},
        {"mode 3 with K's digit", "18-7", C11Mode(3), 0, "", "", 11},
        {"mode 2 length 2", "18", C11Mode(2), 0, "", "", 0},
        {"mode 3 length 2", "18", C11Mode(3), 0, "", "", 0},
        {"mode 4 short: C only", "123-455", C11Mode(4) | kC11T, 1, "123-455", "]H1", 0},
        {"mode 5 short: C only", "123-455", C11Mode(5), 1, "123-45", "]H3", 0},
        {"mode 4 ten: C only", "123456789-", C11Mode(4) | kC11T, 0, "", "", 11},
        {"mode 4 long: C and K", "0123456789-06", C11Mode(4) | kC11T, 1, "0123456789-06", "]H1", 0},
        {"mode 6", "123-45", C11Mode(6), 1, "123-45", "]H1", 0},
        {"mode 7", "123-45", C11Mode(7) | kC11T, 1, "123-45", "]H1", 0},
        {"one value", "1", C11Mode(0), 0, "", "", 0},
        {"length refused", "123-45", (4u << 8) | 2u, 0, "", "", 2},
        {"length after stripping", "123-4552", (C11Mode(2) & ~0xFFFFu) | 6u | (6u << 8), 1, "123-45", "]H3", 0},
    };
    // "123456789-" with C: its own value, so a different last digit fails; 13 values use C and K.
    const std::vector<uint8_t> ten = C11ValuesOf("123456789");
    ASSERT_NE(Code11_CheckC(reinterpret_cast<const char *>(ten.data()), 9), 10);
    C11RunVerifyRows(kSymCode11, &Code11_Verify, rows, 39);
}

TEST(Code11MsiPlesseyVerify, CheckDigitRoutines) {
    const std::vector<uint8_t> v = C11ValuesOf("123-45");
    const char *c = reinterpret_cast<const char *>(v.data());
    EXPECT_EQ(Code11_CheckC(c, 6), 5);
    const std::vector<uint8_t> w = C11ValuesOf("18-");
    const char *d = reinterpret_cast<const char *>(w.data());
    EXPECT_EQ(Code11_CheckC(d, 2), 10);
    EXPECT_EQ(Code11_CheckK(d, 3), 7);
    EXPECT_EQ(Code11_CheckMod9(d, 3), 2);
    const std::vector<uint8_t> m = Digits("12344");
    const char *e = reinterpret_cast<const char *>(m.data());
    EXPECT_EQ(Msi_CheckMod10(e, 4), 4);
    EXPECT_EQ(Msi_CheckMod10(e, 5), 8);
    EXPECT_EQ(Msi_CheckMod11(e, 5), 7);
    EXPECT_EQ(Msi_CheckMod11(e, 0), 1);
    const std::vector<uint8_t> z = Digits("00000");
    EXPECT_EQ(Msi_CheckMod11(reinterpret_cast<const char *>(z.data()), 5), 1);  // remainder 0
    // Weights 2..7 from the right: 1 at the fifth place (weight 6) gives remainder 6 -> 5;
    // 5 (weight 2) gives 10 -> 1; 6 (weight 2) gives 12 = 1 -> 0.
    const std::vector<uint8_t> six = Digits("6");
    EXPECT_EQ(Msi_CheckMod11(reinterpret_cast<const char *>(six.data()), 1), 0);
}

constexpr uint32_t MsiMode(uint32_t m) { return (m << kMsiCheckShift) | kC11Any; }

TEST(Code11MsiPlesseyVerify, MsiCheckModes) {
    const std::vector<C11VerifyRow> rows = {
        {"mode 0", "1234", MsiMode(0), 1, "1234", "]M0", 0},
        {"mode 1 stripped", "12344", MsiMode(1), 1, "1234", "]M1", 0},
        {"mode 1 sent", "12344", MsiMode(1) | kC11T, 1, "12344", "]M0", 0},
        {"mode 1 wrong", "12345", MsiMode(1), 0, "", "", 11},
        {"mode 2 stripped", "123448", MsiMode(2), 1, "1234", "]M1", 0},
        {"mode 2 sent", "123448", MsiMode(2) | kC11T, 1, "123448", "]M0", 0},
        {"mode 2 wrong second", "123447", MsiMode(2), 0, "", "", 11},
        {"mode 3 stripped", "123447", MsiMode(3), 1, "1234", "]M1", 0},
        {"mode 3 sent", "123447", MsiMode(3) | kC11T, 1, "123447", "]M0", 0},
        {"mode 3 remainder 0", "000001", MsiMode(3) | kC11T, 1, "000001", "]M0", 0},
        {"mode 3 remainder 0, usual rule", "000000", MsiMode(3), 0, "", "", 11},
        {"two digits", "12", MsiMode(0), 0, "", "", 0},
        {"length refused", "12344", (MsiMode(1) & ~0xFFFFu) | 5u | (9u << 8), 0, "", "", 2},
    };
    C11RunVerifyRows(kSymMsi, &Msi_Verify, rows, 40);
}

TEST(Code11MsiPlesseyVerify, PlesseyCrc) {
    const uint32_t V = kFlagVerifyCheck | kC11Any;
    const std::vector<C11VerifyRow> rows = {
        {"checked, stripped", "12AB8C", V, 1, "12AB", "]P0", 0},
        {"checked, sent", "12AB8C", V | kC11T, 1, "12AB8C", "]P0", 0},
        {"not checked", "12AB8C", kC11Any, 1, "12AB8C", "]P0", 0},
        {"not checked, bit 31", "12AB8D", kC11Any | kC11T, 1, "12AB8D", "]P0", 0},
        {"wrong CRC", "12AB8D", V, 0, "", "", 11},
        {"all zero", "000", V, 1, "0", "]P0", 0},
        {"two values", "00", V, 0, "", "", 0},
        {"length refused", "12AB8C", kFlagVerifyCheck | 5u | (9u << 8), 0, "", "", 2},
    };
    C11RunVerifyRows(kSymPlessey, &Plessey_Verify, rows, 41);
}

// Code 11 characters as width arrays in the reader state: 3 units narrow, 6 wide, the
// gaps before and after narrow.
void C11LoadChar(const std::vector<int> &widths, int lead = 30, int trail = 30) {
    WIDTH_CHAR &c = g_widthReader.current;
    c = WIDTH_CHAR{};
    c.elementCount = 5;
    for (int k = 0; k < 5; ++k) c.widths[k] = static_cast<u16>(widths[k]);
    c.leadWidth = static_cast<u16>(lead);
    c.trailWidth = static_cast<u16>(trail);
    c.leadClass = 1;
    c.trailClass = 1;
}

TEST(Code11Reader, FirstCharacterOneWideEstimate) {
    struct Row {
        const char *what;
        std::vector<int> widths;
        int read;
        int value;
        int oneWide;
    };
    const Row rows[] = {
        // The lone wide bar twice its neighbours: the one-wide fit holds and the mode switches on.
        {"0 at 2:1", {30, 30, 30, 30, 60}, 1, 0, 1},
        {"9 at 2:1", {60, 30, 30, 30, 30}, 1, 9, 1},
        {"dash at 2:1", {30, 30, 60, 30, 30}, 1, 10, 1},
        // At 3:1 the bar is far from twice its neighbours: the plain fit reads it.
        {"0 at 3:1", {30, 30, 30, 30, 90}, 1, 0, 0},
        {"9 at 3:1", {90, 30, 30, 30, 30}, 1, 9, 0},
        {"dash at 3:1", {30, 30, 90, 30, 30}, 1, 10, 0},
        // Two-wide characters never use it.
        {"1", {60, 30, 30, 30, 60}, 1, 1, 0},
        {"3", {60, 60, 30, 30, 30}, 1, 3, 0},
        // The start/stop pattern is no first character.
        {"start/stop", {30, 30, 60, 60, 30}, 0, 0, 0},
        // No width stands out.
        {"flat", {30, 30, 30, 30, 30}, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        C11LoadChar(r.widths);
        WIDTH_REFS refs{};
        int oneWide = 0;
        ASSERT_EQ(Code11_ReadFirst(&refs, &oneWide), r.read);
        if (r.read == 0) continue;
        EXPECT_EQ(g_widthReader.current.acceptedValue, r.value);
        EXPECT_EQ(oneWide, r.oneWide);
        EXPECT_GT(refs.wideBar, refs.narrowBar);
    }
}

// Running references of a 3:6 symbol.
WIDTH_REFS C11Refs() { return WIDTH_REFS{300, 600, 300, 600, 0, 0, 30, 30}; }

TEST(Code11Reader, NextCharacterThresholds) {
    struct Row {
        const char *what;
        std::vector<int> widths;
        int oneWide;
        int isStop;
        int read;
        int value;
        WIDTH_REFS refs = C11Refs();
    };
    // Narrow bars 29.5: a first bar of 40 deviates 4 as narrow, 7 as wide (0 scores 4 + 2,
    // 1 scores 7 + 4: margin 5); of 39, 3 and 7 (margin 6).
    const WIDTH_REFS half{295, 595, 300, 600, 0, 0, 30, 30};
    const Row rows[] = {
        {"margin 5", {40, 30, 30, 30, 60}, 0, 0, 0, 0, half},
        {"margin 6", {39, 30, 30, 30, 60}, 0, 0, 1, 0, half},
        {"clean 1", {60, 30, 30, 30, 60}, 0, 0, 1, 1},
        {"clean 0", {30, 30, 30, 30, 60}, 0, 0, 1, 0},
        // A deviation is a tenth of the wide-minus-narrow difference (3 here): a plain sum
        // of 5 still reads, 6 does not.
        {"secondary 5", {63, 33, 33, 33, 63}, 0, 0, 1, 1},
        {"secondary 6", {66, 33, 33, 33, 63}, 0, 0, 0, 0},
        // The start/stop value counts only at the stop.
        {"stop", {30, 30, 60, 60, 30}, 0, 1, 1, 11},
        {"stop pattern as data", {30, 30, 60, 60, 30}, 0, 0, 0, 0},
        // Wide and narrow too close to tell apart.
        {"ambiguous", {45, 30, 45, 30, 45}, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        C11LoadChar(r.widths);
        g_widthReader.previous = WIDTH_CHAR{};
        WIDTH_REFS refs = r.refs;
        int oneWide = r.oneWide;
        ASSERT_EQ(Code11_ReadNext(&refs, 0, 0, &oneWide, 9, r.isStop), r.read);
        if (r.read == 1) {
            EXPECT_EQ(g_widthReader.current.acceptedValue, r.value);
        }
    }
}

// Code 11 symbol runs from the key table: start, values, stop, narrow gaps.
std::vector<int> C11BuiltRuns(const std::string &text, int n, int w) {
    std::vector<int32_t> keys = {kCode11Keys[11]};
    for (uint8_t v : C11ValuesOf(text)) keys.push_back(kCode11Keys[v]);
    keys.push_back(kCode11Keys[11]);
    return KeyRuns(keys, 5, n, w, true);
}

TEST(Code11MsiPlesseyDecode, GatesAndConfirmation) {
    Test_ResetDecoderStatics();
    static uint8_t buffer[kLineTextCapacity];
    struct Gate {
        const char *what;
        u16 (*decode)(LINE_DECODE_CTX *);
        std::vector<int> runs;
        uint16_t refusedEdges;  // this many edges and fewer are refused
        uint16_t capacity;      // smallest capacity that reads
    };
    const Gate gates[] = {
        {"Code 11", &Code11_Decode, C11BuiltRuns("12", 1, 2), 17, 4},
        {"MSI", &Msi_Decode, MsiBuiltRuns("12", 1, 2), 12, 2},
        {"Plessey", &Plessey_Decode, PlesseyBuiltRuns({1, 2, 3}, 1, 3), 41, 3},
    };
    for (const Gate &g : gates) {
        SCOPED_TRACE(g.what);
        const EdgeLine line = C11BuiltLine(g.runs, false);
        LINE_DECODE_CTX ctx = WholeLineContext(line, buffer, g.capacity);
        if (line.edges.size() > g.refusedEdges) {
            EXPECT_GT(g.decode(&ctx), 0);
            LINE_DECODE_CTX small = WholeLineContext(line, buffer, static_cast<uint16_t>(g.capacity - 1));
            EXPECT_EQ(g.decode(&small), 0);
        }
        // A context of the gate's edge count is refused before any reading.
        LINE_DECODE_CTX cut = WholeLineContext(line, buffer, kLineTextCapacity);
        cut.elementCount = g.refusedEdges;
        EXPECT_EQ(g.decode(&cut), 0);
    }
    // Code 11 with 18 edges (one character) is the shortest decode reads.
    const EdgeLine one = C11BuiltLine(C11BuiltRuns("7", 1, 2), false);
    ASSERT_EQ(one.edges.size(), 18u);
    LINE_DECODE_CTX ctx = WholeLineContext(one, buffer, kLineTextCapacity);
    EXPECT_EQ(Code11_Decode(&ctx), 1);
    EXPECT_EQ(buffer[0], 7);
    // An edge count that never brings the walk to the stop (r 15, 9, 3): the characters are
    // read and the stop is not.
    const EdgeLine three = C11BuiltLine(C11BuiltRuns("123", 1, 2), false);
    LINE_DECODE_CTX shortCtx = WholeLineContext(three, buffer, kLineTextCapacity);
    shortCtx.elementCount = static_cast<uint16_t>(three.edges.size() - 2);
    EXPECT_EQ(Code11_Decode(&shortCtx), 3);
    Test_ResetDecoderStatics();
}

TEST(Code11MsiPlesseyDecode, PlesseyReadsValueZeroWithOneToleranceSet) {
    // Every value, 0 among them: with the looser set a 0 is always beaten by candidate 0xF0.
    Test_ResetDecoderStatics();
    static uint8_t buffer[kLineTextCapacity];
    const std::vector<uint8_t> values = {0, 5, 0, 15, 0};
    for (const int32_t option : {0, 1 << 30}) {
        const EdgeLine line = C11BuiltLine(PlesseyBuiltRuns(values, 1, 3), false);
        LINE_DECODE_CTX ctx = WholeLineContext(line, buffer, kLineTextCapacity);
        ctx.option1 = option;
        ASSERT_EQ(Plessey_Decode(&ctx), values.size()) << option;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + values.size()), values);
    }
    Test_ResetDecoderStatics();
}

// An unclean read (a character accepted by the looser rules) waits for its fourth equal
// sighting in MSI and Plessey, each in another view; Code 11 keeps no history and delivers
// every read at once.
TEST(Code11MsiPlesseyDecode, UncleanReadsWaitForTheFourthSighting) {
    static uint8_t buffer[kLineTextCapacity];
    struct Family {
        const char *what;
        u16 (*decode)(LINE_DECODE_CTX *);
        std::vector<int> runs;
    };
    const Family families[] = {
        {"MSI", &Msi_Decode, MsiBuiltRuns("1234", 2, 4)},
        {"Plessey", &Plessey_Decode, PlesseyBuiltRuns({1, 2, 10, 11}, 2, 5)},
    };
    for (const Family &f : families) {
        SCOPED_TRACE(f.what);
        // Search a jitter seed whose read is unclean; then count the sightings it takes.
        bool found = false;
        for (uint32_t seed = 1; seed < 400 && !found; ++seed) {
            Test_ResetDecoderStatics();
            const EdgeLine line = Exact(MakeEdgeLine(f.runs, {.moduleSamples = 1.5, .jitter16 = 9, .quietBefore = 30,
                                                              .quietAfter = 30, .seed = seed}));
            LINE_DECODE_CTX ctx = WholeLineContext(line, buffer, kLineTextCapacity);
            const u16 first = f.decode(&ctx);
            if (first != 0 || lineCleanRead != 0) continue;
            found = true;
            // Copies of the line (one view seen again) are no further sightings.
            for (int copy = 0; copy < 4; ++copy) {
                LINE_DECODE_CTX same = WholeLineContext(line, buffer, kLineTextCapacity);
                EXPECT_EQ(f.decode(&same), 0) << "copy " << copy;
            }
            int sightings = 1;
            for (; sightings < 8; ++sightings) {
                const EdgeLine moved = MovedLine(line, 16 * sightings);
                LINE_DECODE_CTX again = WholeLineContext(moved, buffer, kLineTextCapacity);
                if (f.decode(&again) != 0) break;
            }
            EXPECT_EQ(sightings + 1, 4) << "seed " << seed;
        }
        EXPECT_TRUE(found);
    }
    Test_ResetDecoderStatics();
}

}  // namespace

namespace {

// A first digit 0 (narrow bars, wide spaces only) cannot give references of its own: it is
// read against references from the start, and the digits after it as usual. Expected misses
// (no read, never a wrong one): the forward lines of 0123, 0000 and 00000001 (jitter seed 4),
// where the first-character fit splits the four nearly equal bars into narrow and "wide"
// ones 3 % apart and accepts that; the second digit then fails against those references.
TEST(Code11MsiPlesseyDecode, MsiFirstDigitZero) {
    int reads = 0;
    for (const char *digits : {"0123", "0000", "00000001", "9000"}) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << digits << (reversed ? " reversed" : ""));
            Test_ResetDecoderStatics();
            const EdgeLine line = C11BuiltLine(MsiBuiltRuns(digits, 1, 2), reversed, 4, 2);
            const RecordRead r = ReadRecordLine(kLineTableAtLoad.records[kLineRecMsi], line);
            const bool mayMiss = !reversed && digits[0] == '0';
            if (!r.data.empty() || !mayMiss) {
                EXPECT_EQ(r.data, Digits(digits));
            }
            reads += r.data.empty() ? 0 : 1;
        }
    }
    EXPECT_GE(reads, 5);
    Test_ResetDecoderStatics();
}

}  // namespace

namespace {

// The rules of a Code 11 character read, from the symbology's description, over the shared
// width scorer: the tests below sweep width arrays across every threshold and hold the
// readers to these verdicts.
struct C11Verdict {
    int read = 0;
    int value = -1;
    int oneWide = 0;
};

struct C11Candidate {
    int value;
    u8 classes[5];
    int32_t error = INT32_MAX;
    int32_t secondary = INT32_MAX;
    bool oneWide = false;
};

bool C11IsOneWideValue(int v) { return v == 0 || v == 9 || v == 10; }

// The four candidates of a width array that key a value (11 only at the stop), in list order.
std::vector<C11Candidate> C11Candidates(const std::vector<int> &w, bool isStop) {
    u16 widths[5];
    for (int k = 0; k < 5; ++k) widths[k] = static_cast<u16>(w[k]);
    u8 order[5];
    Line_RankElements(widths, 5, order);
    std::vector<C11Candidate> out;
    for (u8 mask : kCode11CandidateList) {
        C11Candidate c{};
        for (int j = 0; j < 5; ++j) c.classes[order[j]] = ((mask >> (4 - j)) & 1) != 0 ? 2 : 1;
        int32_t key = 0;
        for (int k = 0; k < 5; ++k) key = key << 4 | c.classes[k];
        c.value = Line_FindInTable(kCode11Keys, kCode11Values, key);
        if (c.value < 0 || (c.value == kCode11StartStop && !isStop)) continue;
        out.push_back(c);
    }
    return out;
}

WIDTH_RECORD C11Record(const std::vector<int> &w, const u8 *classes) {
    WIDTH_RECORD r{};
    r.count = 5;
    r.classes[0] = r.classes[6] = 1;
    r.widths[0] = r.widths[6] = 30;
    for (int k = 0; k < 5; ++k) {
        r.widths[k + 1] = w[k];
        r.classes[k + 1] = classes[k];
    }
    return r;
}

void C11Score(C11Candidate *c, const WIDTH_RECORD &r, const WIDTH_REFS &refs, bool oneWide) {
    int32_t secondary = 0;
    c->error = Line_ScoreWidths(&r, &refs, &secondary);
    c->secondary = secondary;
    c->oneWide = oneWide;
}

// A narrow element at least as wide as a wide one of its kind refuses the read.
bool C11ClassesHold(const std::vector<int> &w, const u8 *classes) {
    for (int a = 0; a < 5; ++a)
        for (int b = a % 2; b < 5; b += 2)
            if (classes[a] == 2 && classes[b] == 1 && w[b] >= w[a]) return false;
    return true;
}

// Best, second and stored (smallest below 14) over the fitted candidates.
struct C11Ranking {
    const C11Candidate *best = nullptr;
    const C11Candidate *stored = nullptr;
    int32_t second = INT32_MAX;
    int32_t Margin() const { return second == INT32_MAX ? INT32_MAX : second - best->error; }
};

C11Ranking C11Rank(const std::vector<C11Candidate> &cands) {
    C11Ranking k;
    for (const C11Candidate &c : cands) {
        if (c.error == INT32_MAX) continue;
        if (k.best == nullptr || c.error < k.best->error) {
            k.second = k.best == nullptr ? INT32_MAX : k.best->error;
            k.best = &c;
        } else if (c.error < k.second) {
            k.second = c.error;
        }
        if (c.error < 14 && (k.stored == nullptr || c.error < k.stored->error)) k.stored = &c;
    }
    return k;
}

C11Verdict C11Accept(const std::vector<int> &w, const C11Candidate &c, bool switchesOn) {
    if (!C11ClassesHold(w, c.classes)) return {};
    return {1, c.value, switchesOn && c.oneWide && C11IsOneWideValue(c.value) ? 1 : 0};
}

bool C11InBand(int32_t e, int32_t margin) { return (e < 26 && margin > 13) || (e >= 26 && e <= 29 && margin > 29); }

// A later character's candidates fitted against running references (no spread), the
// one-wide wide bar taken as ten times `reference`.
std::vector<C11Candidate> C11NextFits(const std::vector<int> &w, const WIDTH_REFS &refs, int oneWide, int reference,
                                      bool isStop) {
    std::vector<C11Candidate> cands = C11Candidates(w, isStop);
    WIDTH_REFS hypothesis = refs;
    hypothesis.wideBar = static_cast<u16>(10 * reference);
    bool won = false;
    for (C11Candidate &c : cands) {
        const WIDTH_RECORD r = C11Record(w, c.classes);
        if (won || (oneWide != 0 && C11IsOneWideValue(c.value))) {
            C11Score(&c, r, hypothesis, true);
        } else {
            C11Score(&c, r, refs, false);
            if (C11IsOneWideValue(c.value)) {
                C11Candidate alt = c;
                C11Score(&alt, r, hypothesis, true);
                if (alt.error < c.error) c = alt;
            }
        }
        won = won || (c.oneWide && C11IsOneWideValue(c.value));
    }
    return cands;
}

C11Verdict C11NextByRule(const std::vector<int> &w, const C11Ranking &k, bool afterOneWide, bool isStop) {
    if (k.best == nullptr) return {};
    const int32_t margin = k.Margin();
    if (k.stored != nullptr) {
        if (margin <= 5 || k.stored->secondary >= 6) return {};
        return C11Accept(w, *k.stored, true);
    }
    const C11Candidate &b = *k.best;
    if (isStop) {
        const int32_t limit = afterOneWide ? 6 : 5;
        if (b.value != kCode11StartStop || b.error >= 31 || margin <= 5 || b.secondary >= limit) return {};
        return C11Accept(w, b, false);
    }
    if (!(afterOneWide || (b.oneWide && C11IsOneWideValue(b.value)))) return {};
    if (!C11InBand(b.error, margin)) return {};
    return C11Accept(w, b, true);
}

// Which thresholds a sweep met on both sides.
struct C11Coverage {
    std::map<std::string, std::set<int>> seen;
    void Note(const std::string &what, int side) { seen[what].insert(side); }
    void ExpectBothSides(const std::vector<std::string> &names) const {
        for (const std::string &n : names) {
            const auto it = seen.find(n);
            EXPECT_TRUE(it != seen.end() && it->second.size() == 2) << n << " not met on both sides";
        }
    }
};

// Width arrays near every character's pattern, with running references near them: narrow
// about 30, wide 50 to 90, each element moved by up to `reach` units (a third of the
// arrays twice as far).
struct C11SweepCase {
    std::vector<int> widths;
    WIDTH_REFS refs;
};

std::vector<C11SweepCase> C11SweepArrays(uint32_t seed, int count, int reach) {
    std::mt19937 rng(seed);
    auto within = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    std::vector<C11SweepCase> out;
    for (int i = 0; i < count; ++i) {
        const int32_t key = kCode11Keys[i % kCode11Values];
        const int wide = within(50, 90);
        const int r = i % 3 == 0 ? 2 * reach : reach;
        C11SweepCase c;
        c.widths.resize(5);
        for (int k = 0; k < 5; ++k) {
            const int base = ((key >> (4 * (4 - k))) & 0xF) == 2 ? wide : 30;
            c.widths[k] = std::max(4, base + within(-r, r));
        }
        const int nb = within(280, 320), ns = within(280, 320);
        c.refs = WIDTH_REFS{static_cast<u16>(nb), static_cast<u16>(nb + within(250, 350)), static_cast<u16>(ns),
                            static_cast<u16>(ns + within(250, 350)), 0, 0, 30, 30};
        out.push_back(c);
    }
    return out;
}

// The thresholds a later character's fits stand next to (side 0 below, 1 above), each only
// where the other conditions of its rule hold.
void C11NoteNext(C11Coverage *cover, const C11Ranking &k, bool afterOneWide, bool isStop) {
    if (k.best == nullptr) return;
    const int32_t e = k.best->error, margin = k.Margin();
    if (e == 13 || e == 14) cover->Note("stored below 14", e - 13);
    if (k.stored != nullptr) {
        const int32_t s = k.stored->secondary;
        if (s < 6 && (margin == 5 || margin == 6)) cover->Note("stored: margin above 5", margin - 5);
        if (margin > 5 && (s == 5 || s == 6)) cover->Note("stored: secondary below 6", s - 5);
        return;
    }
    const int32_t s = k.best->secondary;
    if (isStop) {
        if (k.best->value != kCode11StartStop) return;
        const int32_t limit = afterOneWide ? 6 : 5;
        const char *sec = afterOneWide ? "stop after one-wide: secondary below 6" : "stop: secondary below 5";
        if (margin > 5 && s < limit && (e == 30 || e == 31)) cover->Note("stop: error below 31", e - 30);
        if (e < 31 && s < limit && (margin == 5 || margin == 6)) cover->Note("stop: margin above 5", margin - 5);
        if (e < 31 && margin > 5 && (s == limit - 1 || s == limit)) cover->Note(sec, s - limit + 1);
        return;
    }
    if (!afterOneWide) return;
    if (e < 26 && (margin == 13 || margin == 14)) cover->Note("band: margin above 13", margin - 13);
    if (margin > 13 && margin <= 29 && (e == 25 || e == 26)) cover->Note("band: error below 26", e - 25);
    if (margin > 29 && (e == 29 || e == 30)) cover->Note("band: error up to 29", e - 29);
    if (e >= 26 && e <= 29 && (margin == 29 || margin == 30)) cover->Note("band: margin above 29", margin - 29);
}

TEST(Code11Reader, NextCharacterAtEveryThreshold) {
    struct Mode {
        int oneWide;
        int previous;  // the character before
        int reference;
        bool isStop;
    };
    // Plain reading; after a one-wide 0 (its band rules for every candidate); the stop, after
    // a two-wide and after a one-wide character; a reference of twice the narrow width, with
    // which the one-wide fit wins for some arrays.
    const Mode modes[] = {{0, 1, 90, false}, {1, 0, 90, false}, {0, 1, 90, true}, {1, 9, 60, true},
                          {0, 1, 60, false}, {1, 10, 60, false}};
    C11Coverage cover;
    int reads = 0, total = 0, switchedOn = 0;
    for (const Mode &m : modes) {
        for (const C11SweepCase &sc : C11SweepArrays(7u + static_cast<uint32_t>(m.reference), 6000, 20)) {
            const std::vector<int> &w = sc.widths;
            const WIDTH_REFS &refs = sc.refs;
            C11LoadChar(w);
            g_widthReader.previous = WIDTH_CHAR{};
            g_widthReader.previous.acceptedValue = static_cast<u16>(m.previous);
            const bool after = m.oneWide != 0 && C11IsOneWideValue(m.previous);
            const std::vector<C11Candidate> fits = C11NextFits(w, refs, m.oneWide, m.reference, m.isStop);
            const C11Ranking k = C11Rank(fits);
            const C11Verdict want = C11NextByRule(w, k, after, m.isStop);
            WIDTH_REFS use = refs;
            int oneWide = m.oneWide;
            const int got = Code11_ReadNext(&use, 0, 0, &oneWide, static_cast<u16>(m.reference), m.isStop ? 1 : 0);
            ++total;
            reads += got;
            ASSERT_EQ(got, want.read) << "widths " << ::testing::PrintToString(w) << " mode " << m.oneWide << "/"
                                      << m.previous << "/" << m.reference << "/" << m.isStop;
            if (got == 1) {
                EXPECT_EQ(g_widthReader.current.acceptedValue, want.value) << ::testing::PrintToString(w);
                EXPECT_EQ(oneWide, m.oneWide != 0 ? 1 : want.oneWide) << ::testing::PrintToString(w);
                switchedOn += m.oneWide == 0 && oneWide == 1 ? 1 : 0;
            }
            C11NoteNext(&cover, k, after, m.isStop);
        }
    }
    // A stored read's margin of exactly 5 needs a half-way rounding the sweep rarely meets:
    // NextCharacterThresholds has it.
    cover.ExpectBothSides({"stored below 14", "stored: secondary below 6",
                           "band: margin above 13", "band: error below 26", "band: error up to 29",
                           "band: margin above 29"});
    // The stop's own bounds (error below 31, secondary below 5 or 6) are never reached: the
    // score is at most the deviation sum and half of it again, so an error of 14 or more comes
    // with a sum of 9 or more, and a stop that fits that closely is a stored read.
    EXPECT_EQ(cover.seen.count("stop: error below 31") + cover.seen.count("stop: margin above 5") +
                  cover.seen.count("stop: secondary below 5") + cover.seen.count("stop after one-wide: secondary below 6"),
              0u);
    EXPECT_GT(switchedOn, 0);
    std::printf("next-character sweep: %d of %d read, %d switching one-wide mode on\n", reads, total, switchedOn);
}

}  // namespace

namespace {

// References of a record from its own classes, its spread applied unless it exceeds 40 % of
// the uncorrected difference of its kind; the record is corrected in place.
bool C11OwnRefs(WIDTH_RECORD *r, WIDTH_REFS *out) {
    WIDTH_REFS raw{}, spread{};
    if (Line_RecomputeReferences(r, &raw) == 0) return false;
    Line_EstimateSpread(r, &spread);
    if (4 * raw.barDifference < 10 * spread.spreadA || 4 * raw.spaceDifference < 10 * spread.spreadB)
        spread.spreadA = spread.spreadB = 0;
    if ((spread.spreadA != 0 || spread.spreadB != 0) && Line_CorrectWidths(r, spread.spreadA, spread.spreadB) == 0)
        return false;
    *out = WIDTH_REFS{};
    return Line_RecomputeReferences(r, out) != 0;
}

// The first character's candidates: each against its own references; 0, 9 and the dash also
// with the widest bar taken as its two neighbours for the references (scored as measured),
// the smaller error counting, a tie to the one-wide fit.
std::vector<C11Candidate> C11FirstFits(const std::vector<int> &w) {
    std::vector<C11Candidate> cands = C11Candidates(w, false);
    u16 widths[5];
    for (int k = 0; k < 5; ++k) widths[k] = static_cast<u16>(w[k]);
    u8 order[5];
    Line_RankElements(widths, 5, order);
    const int bar = order[0] + 1;
    for (C11Candidate &c : cands) {
        WIDTH_RECORD r = C11Record(w, c.classes);
        WIDTH_REFS refs{};
        if (C11OwnRefs(&r, &refs)) C11Score(&c, r, refs, false);
        if (!C11IsOneWideValue(c.value)) continue;
        WIDTH_RECORD h = C11Record(w, c.classes);
        h.widths[bar] = h.widths[bar - 1] + h.widths[bar + 1];
        if (!C11OwnRefs(&h, &refs)) continue;
        h.widths[bar] = w[bar - 1];
        C11Candidate alt = c;
        C11Score(&alt, h, refs, true);
        if (alt.error <= c.error) c = alt;
    }
    return cands;
}

C11Verdict C11FirstByRule(const std::vector<int> &w, const C11Ranking &k) {
    if (k.best == nullptr) return {};
    const int32_t margin = k.Margin();
    if (k.stored != nullptr) {
        const int32_t s = k.stored->secondary;
        if (!((margin > 5 && s <= 10) || (margin > 29 && s < 16))) return {};
        return C11Accept(w, *k.stored, true);
    }
    if (!(k.best->oneWide && C11IsOneWideValue(k.best->value))) return {};
    if (!C11InBand(k.best->error, margin)) return {};
    return C11Accept(w, *k.best, true);
}

TEST(Code11Reader, FirstCharacterAtEveryThreshold) {
    C11Coverage cover;
    int reads = 0, switchedOn = 0;
    int32_t storedSecondaryMax = 0;
    std::vector<C11SweepCase> cases = C11SweepArrays(11u, 10000, 16);
    for (const C11SweepCase &sc : C11SweepArrays(12u, 10000, 8)) cases.push_back(sc);
    for (const C11SweepCase &sc : cases) {
        const std::vector<int> &w = sc.widths;
        const std::vector<C11Candidate> fits = C11FirstFits(w);
        const C11Ranking k = C11Rank(fits);
        const C11Verdict want = C11FirstByRule(w, k);
        C11LoadChar(w);
        WIDTH_REFS refs{};
        int oneWide = 0;
        const int got = Code11_ReadFirst(&refs, &oneWide);
        reads += got;
        ASSERT_EQ(got, want.read) << "widths " << ::testing::PrintToString(w);
        if (got == 1) {
            EXPECT_EQ(g_widthReader.current.acceptedValue, want.value) << ::testing::PrintToString(w);
            EXPECT_EQ(oneWide, want.oneWide) << ::testing::PrintToString(w);
            switchedOn += oneWide;
        }
        if (k.best == nullptr) continue;
        const int32_t e = k.best->error, margin = k.Margin();
        if (k.stored != nullptr) {
            const int32_t s = k.stored->secondary;
            storedSecondaryMax = std::max(storedSecondaryMax, s);
            if (s <= 10 && (margin == 5 || margin == 6)) cover.Note("first: margin above 5", margin - 5);
            if (margin > 5 && margin <= 29 && (s == 10 || s == 11)) cover.Note("first: secondary up to 10", s - 10);
            if (s > 10 && (margin == 29 || margin == 30)) cover.Note("first: margin above 29", margin - 29);
            continue;
        }
        if (!(k.best->oneWide && C11IsOneWideValue(k.best->value))) continue;
        if (e < 26 && (margin == 13 || margin == 14)) cover.Note("first band: margin above 13", margin - 13);
        if (margin > 13 && margin <= 29 && (e == 25 || e == 26)) cover.Note("first band: error below 26", e - 25);
        if (margin > 29 && (e == 29 || e == 30)) cover.Note("first band: error up to 29", e - 29);
        if (e >= 26 && e <= 29 && (margin == 29 || margin == 30)) cover.Note("first band: margin above 29", margin - 29);
    }
    // Not reached: the rule's second bound, a margin above 29 for a stored read whose deviation
    // sum is 11 to 13. Such a read scores 13 and came only from one-wide fits of the dash, with
    // margins of 8 to 11 to the two-wide candidates, in a search of three million arrays.
    cover.ExpectBothSides({"first: margin above 5", "first: secondary up to 10", "first band: margin above 13",
                           "first band: error below 26", "first band: error up to 29", "first band: margin above 29"});
    // A stored read scores below 14, and its deviation sum is at most its score: the bound of
    // 16 on it never binds.
    EXPECT_LE(storedSecondaryMax, 13);
    EXPECT_GT(switchedOn, 0);
    std::printf("first-character sweep: %d of %zu read, %d switching one-wide mode on\n", reads, cases.size(), switchedOn);
}

}  // namespace

namespace {

// A line's element widths (1/16 px) laid between quiet zones of `quiet` on both sides.
EdgeLine TracedLine(const std::vector<int> &widths, int quiet) {
    EdgeLine line;
    int at = quiet;
    line.edges.push_back(static_cast<uint16_t>(at));
    for (int w : widths) line.edges.push_back(static_cast<uint16_t>(at += w));
    for (size_t k = 0; k + 1 < line.edges.size(); ++k)
        line.widths.push_back(static_cast<uint16_t>(line.edges[k + 1] - line.edges[k]));
    line.sampleCount = static_cast<uint16_t>((at + quiet) / 16 + 1);
    return Exact(line);
}

// Lines across photos of woven fabric, framed by decode-image (its margin gives quiet zones
// on both sides). A weave's threads of one width and the gaps between them read as MSI
// zeros by the looser rules, mod 10 holds for any run of zeros, and a still image's burst
// gave the fourth equal sighting: "000000000" and "000000000000". In the first the bars
// and spaces are all of one width; in the second the "start" bar is three and a half
// modules of the weave's pitch while the spaces differ by a third of a module: a printed
// symbol's wide elements exceed its narrow ones by the same width in both colours.
TEST(Code11MsiPlesseyDecode, WeaveIsNoMsiRead) {
    const std::vector<int> evenWeave = {
        53, 58, 58, 56, 57, 59, 51, 50, 51, 55, 51, 50, 56, 54, 51, 53, 56, 52, 56, 53, 55, 57, 56, 57, 53, 54,
        53, 51, 58, 55, 55, 47, 50, 55, 57, 52, 59, 59, 56, 53, 57, 53, 56, 56, 54, 53, 53, 63, 59, 53, 51, 57,
        52, 56, 55, 57, 58, 60, 55, 61, 61, 56, 54, 52, 58, 51, 51, 58, 54, 53, 55, 53, 61, 51, 51, 40, 64};
    const std::vector<int> unevenWeave = {
        183, 182, 166, 147, 129, 167, 128, 121, 118, 163, 142, 155, 159, 171, 198, 122, 165, 160, 126, 135, 139,
        174, 109, 177, 163, 119, 126, 144, 133, 174, 160, 130, 100, 156, 149, 159, 161, 151, 140, 155, 171, 179,
        178, 133, 133, 155, 146, 144, 162, 120, 129, 143, 131, 153, 127, 122, 128, 132, 148, 192, 155, 162, 123,
        137, 137, 116, 103, 180, 137, 140, 141, 191, 143, 152, 153, 156, 156, 157, 155, 173, 136, 178, 190, 151,
        156, 177, 136, 158, 155, 141, 136, 155, 120, 140, 134, 169, 152, 131, 122, 112, 347};
    for (const auto *weave : {&evenWeave, &unevenWeave}) {
        Test_ResetDecoderStatics();
        const EdgeLine line = TracedLine(*weave, weave == &evenWeave ? 500 : 1200);
        for (int sighting = 1; sighting <= 6; ++sighting) {
            const RecordRead r = ReadRecordLine(kLineTableAtLoad.records[kLineRecMsi], line);
            EXPECT_TRUE(r.data.empty()) << (weave == &evenWeave ? "even" : "uneven") << " weave, sighting " << sighting
                                        << ": " << r.data.size() << " digits";
        }
    }
    // A printed run of zeros, its start bar and space as wide and narrow as printed, still
    // reads, forwards and backwards.
    for (const bool reversed : {false, true}) {
        Test_ResetDecoderStatics();
        const EdgeLine line = Exact(MakeEdgeLine(MsiBuiltRuns("000000000", 1, 2),
                                                 {.moduleSamples = 3, .reversed = reversed, .quietBefore = 14, .quietAfter = 14}));
        RecordRead r;
        for (int sighting = 1; sighting <= 4 && r.data.empty(); ++sighting)
            r = ReadRecordLine(kLineTableAtLoad.records[kLineRecMsi], line);
        EXPECT_EQ(r.data, Digits("000000000")) << "reversed " << reversed;
    }
    Test_ResetDecoderStatics();
}

}  // namespace
