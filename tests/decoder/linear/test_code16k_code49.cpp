// The Code 16K and Code 49 row decoders on rows built from the standards (stacked_lines.h):
// their tables, the two interpreters on value arrays, the row store through the driver and
// the guards against hostile rows, with arrays of exactly their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/state.h"
#include "linear/code16k.h"
#include "linear/code49.h"
#include "linear/line_driver.h"
#include "stacked_lines.h"

namespace {

using namespace vexo;
using linetest::EdgeLine;
using linetest::EdgeLineOptions;

std::string Text(const u8 *p, u16 n) { return std::string(reinterpret_cast<const char *>(p), n); }

// ---- Tables

TEST(Code16KTables, IndicatorKeysFollowFromTheGuardPatterns) {
    auto pairs = [](u16 pattern, bool reversed) {
        std::vector<int> e = linetest::HexRuns(pattern, 4);
        if (reversed) std::reverse(e.begin(), e.end());
        return std::vector<int>{e[0] + e[1], e[1] + e[2], e[2] + e[3]};
    };
    for (int index = 0; index < kCode16KIndicators; ++index) {
        const int row = index % 16;
        const bool backwards = index >= 16;
        const u16 start = kCode16KGuardPatterns[kCode16KStartOfRow[row]];
        const u16 stop = kCode16KGuardPatterns[kCode16KStopOfRow[row]];
        std::vector<int> digits = pairs(backwards ? stop : start, backwards);
        const std::vector<int> second = pairs(backwards ? start : stop, backwards);
        digits.insert(digits.end(), second.begin(), second.end());
        i32 key = 0;
        for (int d : digits) key = key * 8 + d;
        EXPECT_EQ(kCode16KIndicatorKeys[index], key) << "index " << index;
    }
    // The samples of the standard: row 0 reads 5 3 2 5 3 2, row 8 reads 5 3 2 2 4 5.
    EXPECT_EQ(kCode16KIndicatorKeys[0], 0532532);
    EXPECT_EQ(kCode16KIndicatorKeys[8], 0532245);
}

TEST(Code49Tables, WordPatternsKeysAndIndexRule) {
    std::vector<i32> seen;
    for (int index = 0; index < kCode49WordPatterns; ++index) {
        const std::vector<int> e = linetest::HexRuns(kCode49Widths[index], 8);
        int total = 0, bars = 0;
        i32 key = 0;
        for (int k = 0; k < 8; ++k) {
            total += e[k];
            if (k % 2 == 0) bars += e[k];
            if (k < 7) key = key * 16 + e[k] + e[k + 1];
            EXPECT_GE(e[k], 1);
        }
        EXPECT_EQ(total, 16) << index;
        EXPECT_EQ(bars % 2, index % 2) << "parity is the bar modules' " << index;
        EXPECT_EQ(kCode49PairKeys.key[index], key) << index;
        seen.push_back(key);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "pair keys not unique";

    // A word read from its pattern gives its index back, both ways: index / 98 is the first
    // character, (index / 2) mod 49 the second, index mod 2 the parity.
    for (int index = 0; index < kCode49WordPatterns; ++index) {
        for (bool reversed : {false, true}) {
            std::vector<int> e = linetest::HexRuns(kCode49Widths[index], 8);
            if (reversed) std::reverse(e.begin(), e.end());
            std::vector<u16> edges{200};
            for (int w : e) edges.push_back(static_cast<u16>(edges.back() + 40 * w));  // 2.5 samples a module
            ASSERT_EQ(Code49_ReadWord(reversed ? &edges[8] : &edges[0], reversed ? -1 : 1), index)
                << index << (reversed ? " reversed" : "");
        }
    }
}

TEST(Code49Tables, EveryAsciiValueHasOneEntry) {
    for (int a = 0; a < 128; ++a) {
        const std::vector<u8> chars = linetest::Code49AsciiChars(std::string(1, static_cast<char>(a)));
        u8 out[4];
        ASSERT_EQ(Code49_Interpret(chars.data(), static_cast<u16>(chars.size()), 0, out, sizeof out), 1) << a;
        EXPECT_EQ(out[0], a);
    }
}

// ---- Interpretation of value arrays

// Values (Code 16K) or characters (Code 49) of the data under a mode, and the text they give.
struct InterpretCase {
    const char *name;
    int mode;
    std::vector<u8> data;
    std::string text;  // empty: refused
};

TEST(Code16KInterpret, ModesSetsAndFunctions) {
    const std::string gs(1, '\x1D');
    const InterpretCase cases[] = {
        {"mode 0 starts in A", 0, {33, 65, 16}, "A\x01" "0"},
        {"mode 1 starts in B", 1, {65, 66, 16}, "ab0"},
        {"mode 2 starts in C", 2, {12, 34, 5}, "123405"},
        {"mode 3 reads as 1", 3, {65}, "a"},
        {"mode 4 reads as 2", 4, {1, 2}, "0102"},
        {"mode 5: one B character, then C", 5, {65, 12, 34}, "a1234"},
        {"mode 6: two B characters, then C", 6, {65, 66, 12, 34}, "ab1234"},
        {"shift 98 takes one value from the other set", 1, {65, 98, 65, 66}, "a\x01" "b"},
        {"code changes 99 100 101", 0, {33, 99, 12, 100, 65, 101, 65}, "A12a\x01"},
        {"FNC4 in B and in A add 128", 1, {100, 73, 101, 101, 33}, "\xE9\xC1"},
        {"104 and 105 shift two and three values into C", 1, {104, 12, 34, 33, 105, 1, 2, 3, 34}, "1234A010203B"},
        {"FNC1 in the first five positions marks, later separates", 3, {102, 17, 16, 33, 34, 102, 18, 17},
         "10AB" + gs + "21"},
        {"FNC1 at data position 4, the last of the first five, marks", 1, {33, 34, 35, 36, 102, 37}, "ABCDE"},
        {"FNC1 at data position 5, the first after them, separates", 1, {33, 34, 35, 36, 37, 102, 38},
         "ABCDE" + gs + "F"},
        {"FNC2, FNC3 and pads give nothing", 1, {96, 97, 33, 103, 103}, "A"},
        {"106 means nothing in data", 1, {33, 106}, ""},
        {"104 in code set C", 2, {12, 104}, ""},
    };
    for (const InterpretCase &c : cases) {
        u8 out[kCode16KMinCapacity];
        const u16 n = Code16K_Interpret(c.data.data(), static_cast<u16>(c.data.size()), c.mode, out, sizeof out);
        EXPECT_EQ(Text(out, n), c.text) << c.name;
    }
}

// ---- Nearest keys: a Code 16K character or row indicator whose rounded pair widths are no
// key takes the nearest key (the sum of absolute deviations in tenths of a module) when its
// deviations of 5 tenths or more add up to at most 12 and all of them to at most 20. Each
// limit is pinned by a pair of cases, the last accepted and the first refused. The nearest
// key's own distance bound (below 140 tenths for indicators, 110 for characters) never
// decides: the total bound of 20 is the tighter one, so only a bound cut below 21 shows (the
// accepted total of 20 fails then).

// Edges in units of a quarter tenth of a module (so that the measured tenths are exact) for
// element widths in tenths, starting at 400.
std::vector<u16> EdgesOfTenths(const std::vector<int> &tenths) {
    std::vector<u16> edges{400};
    for (int t : tenths) edges.push_back(static_cast<u16>(edges.back() + 4 * t));
    return edges;
}

// Pair widths (tenths) of elements; their deviations from a key of n digits (`bits` each).
std::vector<int> PairDeviations(const std::vector<int> &elements, u32 key, int n, int bits) {
    std::vector<int> devs;
    for (int j = 0; j < n; ++j) {
        const int pair = elements[static_cast<size_t>(j)] + elements[static_cast<size_t>(j + 1)];
        const int want = 10 * static_cast<int>((key >> ((n - 1 - j) * bits)) & ((1u << bits) - 1));
        devs.push_back(std::abs(pair - want));
    }
    return devs;
}

struct NearestCase {
    const char *name;
    std::vector<int> elements;  // tenths of a module; a character's add up to 110
    int total, large;           // the deviations from the nearest key: all, and those of 5 or more
    int expected;               // the value read, -1 refused
};

int Total(const std::vector<int> &devs) { return std::accumulate(devs.begin(), devs.end(), 0); }
int Large(const std::vector<int> &devs) {
    int large = 0;
    for (int d : devs) large += d >= 5 ? d : 0;
    return large;
}

TEST(Code16KNearestKey, CharacterLimits) {
    // Value 33 (elements 1 1 1 3 2 3, pairs 2 2 4 5 5) with its pairs moved; the next nearest
    // key is 10 tenths or more further off in every case.
    const NearestCase cases[] = {
        {"exact", {10, 10, 10, 30, 20, 30}, 0, 0, 33},
        {"total 20, large 12 (7 and 5; 4, 3, 1 small): taken", {6, 7, 8, 35, 14, 40}, 20, 12, 33},
        {"total 21, large 12: refused", {6, 7, 8, 35, 13, 41}, 21, 12, -1},
        {"large 13 (7 and 6), total 20: refused", {6, 7, 7, 36, 14, 40}, 20, 13, -1},
        {"a deviation of 5 is large: 7, 5 and 5 make 17, total 19: refused", {6, 7, 8, 34, 16, 39}, 19, 17, -1},
        {"three deviations of 5, total 15: refused", {6, 9, 6, 34, 16, 39}, 15, 15, -1},
    };
    for (const NearestCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::accumulate(c.elements.begin(), c.elements.end(), 0), 110);
        const std::vector<int> devs = PairDeviations(c.elements, kCode128PairKeys[33], 5, 4);
        ASSERT_EQ(Total(devs), c.total);
        ASSERT_EQ(Large(devs), c.large);
        for (int v = 0; v <= kCode128Stop; ++v) {
            const u32 key = v < kCode128Stop ? kCode128PairKeys[v] : kCode128PairKeys[v] >> 4;
            if (v == 33) continue;
            ASSERT_GE(Total(PairDeviations(c.elements, key, 5, 4)), c.total + 10) << v;
        }
        std::vector<u16> edges = EdgesOfTenths(c.elements);
        EXPECT_EQ(Code16K_ReadCharacter(edges.data(), 1), c.expected);
        std::reverse(edges.begin(), edges.end());
        for (u16 &e : edges) e = static_cast<u16>(2000 - e);
        EXPECT_EQ(Code16K_ReadCharacter(edges.data() + 6, -1), c.expected) << "read backwards";
    }
}

TEST(Code16KNearestKey, RowIndicatorLimits) {
    // Row 3 (start and stop pattern 1 4 1 1, pairs 5 5 2 each) with the patterns' pairs moved;
    // the five characters between them are values 10-14.
    const NearestCase cases[] = {
        {"exact", {10, 40, 10, 10, 10, 40, 10, 10}, 0, 0, 3},
        {"total 20, large 12 (6 and 6; 4 and 4 small): taken", {10, 46, 8, 6, 6, 44, 10, 10}, 20, 12, 3},
        {"total 21, large 12: refused", {10, 46, 8, 6, 8, 43, 10, 9}, 21, 12, -1},
        {"large 13 (6 and 7), total 17: refused", {6, 46, 10, 8, 5, 45, 12, 8}, 17, 13, -1},
        {"three deviations of 5, total 15: refused", {10, 45, 5, 10, 5, 45, 10, 10}, 15, 15, -1},
    };
    for (const NearestCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> start(c.elements.begin(), c.elements.begin() + 4), stop(c.elements.begin() + 4, c.elements.end());
        ASSERT_EQ(std::accumulate(start.begin(), start.end(), 0), 70);
        ASSERT_EQ(std::accumulate(stop.begin(), stop.end(), 0), 70);
        std::vector<int> devs = PairDeviations(start, static_cast<u32>(kCode16KIndicatorKeys[3]) >> 9, 3, 3);
        const std::vector<int> stopDevs = PairDeviations(stop, static_cast<u32>(kCode16KIndicatorKeys[3]) & 0777, 3, 3);
        devs.insert(devs.end(), stopDevs.begin(), stopDevs.end());
        ASSERT_EQ(Total(devs), c.total);
        ASSERT_EQ(Large(devs), c.large);
        // The row: start pattern, separator bar, five characters, stop pattern.
        std::vector<int> row = start;
        row.push_back(10);
        for (const int v : {10, 11, 12, 13, 14})
            for (int e : linetest::HexRuns(kCode128Patterns[v], 6)) row.push_back(10 * e);
        row.insert(row.end(), stop.begin(), stop.end());
        std::vector<u16> edges = EdgesOfTenths(row);
        ASSERT_EQ(edges.size(), 40u);
        EXPECT_EQ(Code16K_ReadIndicator(edges.data(), 1), c.expected);
    }
}

TEST(Code16KInterpret, TextMustFitItsBuffer) {
    const u8 data[] = {12, 34, 56};
    std::vector<u8> out(6);
    EXPECT_EQ(Code16K_Interpret(data, 3, 2, out.data(), 6), 6);
    std::vector<u8> small(5);
    EXPECT_EQ(Code16K_Interpret(data, 3, 2, small.data(), 5), 0);
}

TEST(Code16KChecks, BothCheckValuesIncludeTheModeValue) {
    // libzint's "ABC123": 1 33 34 35 17 / 18 19 103 7 24.
    const u8 values[] = {1, 33, 34, 35, 17, 18, 19, 103, 7, 24};
    EXPECT_EQ(Code16K_ChecksOk(values, 10), 1);
    u8 bad[10];
    std::memcpy(bad, values, sizeof bad);
    bad[0] = 8;  // three rows instead of two: both checks change
    EXPECT_EQ(Code16K_ChecksOk(bad, 10), 0);
}

TEST(Code49Interpret, ModesShiftsAndNumericGroups) {
    const std::string gs(1, '\x1D');
    const InterpretCase cases[] = {
        {"mode 0 alphanumeric", 0, {10, 11, 38, 1, 2}, "AB 12"},
        {"mode 3 reads as 0", 3, {10, 42}, "A%"},
        {"mode 1 reads alphanumeric (its text goes to the append buffer)", 1, {10, 11, 38, 1}, "AB 1"},
        {"shift pairs", 0, {44, 10, 43, 10, 43, 38}, std::string("a\x01\0", 3)},
        {"mode 4 shifts the first character with shift 1", 4, {10, 11}, "\x01" "B"},
        {"mode 5 shifts the first character with shift 2", 5, {10, 11}, "aB"},
        {"mode 5 on a character without a pair", 5, {45, 11}, ""},
        {"mode 2 numeric: five digits from three characters", 2, {5, 17, 9}, "12345"},
        {"numeric: the last four digits as 100000 + n", 2, {5, 17, 9, 44, 35, 18}, "123453074"},
        {"numeric: the last two digits as 110000 + n", 2, {47, 35, 39}, "07"},
        {"numeric: two characters give three digits, one gives one", 2, {0, 12, 48, 10, 48, 7}, "012A7"},
        {"numeric above 110099 refused", 2, {47, 47, 47}, ""},
        {"the numeric shift switches both ways", 0, {10, 48, 13, 16, 21, 48, 11}, "A30741B"},
        {"FNC1 first marks, later separates", 0, {45, 1, 0, 10, 45, 2, 1}, "10A" + gs + "21"},
        {"FNC2 and FNC3 have no text", 0, {10, 46}, ""},
        {"a shift at the end", 0, {10, 43}, ""},
        {"mode 6 refused", 6, {10}, ""},
    };
    for (const InterpretCase &c : cases) {
        u8 out[kCode49MinCapacity];
        const u16 n = Code49_Interpret(c.data.data(), static_cast<u16>(c.data.size()), c.mode, out, sizeof out);
        EXPECT_EQ(Text(out, n), c.text) << c.name;
    }
}

// ---- Through the driver: row stores, repeats, order

class StackedRows : public ::testing::Test {
protected:
    void SetUp() override { linetest::InstallStackedRecords(); }
    void TearDown() override { linetest::InstallStackedRecords(); }
};

TEST_F(StackedRows, Code16KCompletesOnItsLastRowWhateverTheOrder) {
    // Mode 1 "HELLO WORLD 16K" over four rows.
    std::vector<u8> data;
    for (char ch : std::string("HELLO WORLD 16K")) data.push_back(static_cast<u8>(ch - 32));
    const auto rows = linetest::Code16KSymbolRuns(linetest::Code16KSymbolValues(1, data, 4));
    ASSERT_EQ(rows.size(), 4u);
    const int order[] = {2, 0, 2, 3, 0, 3, 1};  // repeats before the last missing row, 1
    for (size_t k = 0; k < std::size(order); ++k) {
        EdgeLineOptions o;
        o.reversed = k % 2 == 1;
        const int answer = linetest::FeedLine(rows[static_cast<size_t>(order[k])], o);
        ASSERT_EQ(answer, k + 1 == std::size(order) ? 1 : 0) << "line " << k;
    }
    EXPECT_EQ(linetest::ResultText(), "HELLO WORLD 16K");
    EXPECT_EQ(linetest::ResultAim(), "]K0");
    EXPECT_EQ(Line_GetResultSymbology(), kLineIdCode16K);
    EXPECT_EQ(g_state.lastSymbologyCode, kCodeTypeCode16K);
    EXPECT_EQ(g_code16k.rowCount, 0) << "the store is emptied by a read";
}

TEST_F(StackedRows, Code16KFnc1PositionsCountFromTheFirstDataValue) {
    // Row 0's first value (row count and mode) is not a data position: an FNC1 as the fifth
    // data value (position 4) marks the data and is dropped, as the sixth it separates.
    const struct {
        std::vector<u8> data;
        std::string text;
    } cases[] = {{{33, 34, 35, 36, 102, 37}, "ABCDE"}, {{33, 34, 35, 36, 37, 102, 38}, "ABCDE\x1D" "F"}};
    for (const auto &c : cases) {
        linetest::InstallStackedRecords();
        const auto rows = linetest::Code16KSymbolRuns(linetest::Code16KSymbolValues(1, c.data));
        for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(linetest::FeedLine(rows[r]), r + 1 == rows.size() ? 1 : 0);
        EXPECT_EQ(linetest::ResultText(), c.text);
    }
}

TEST_F(StackedRows, Code49CompletesOnItsLastRowAndRefusesForeignParities) {
    const auto chars = linetest::Code49SymbolChars(0, linetest::Code49AsciiChars("CODE 49 ROWS, mixed Case"));
    const auto rows = linetest::Code49SymbolRuns(chars);
    ASSERT_GE(rows.size(), 4u);
    std::vector<size_t> order;
    for (size_t r = rows.size(); r-- > 0;) order.push_back(r);
    order.insert(order.begin() + 2, order[0]);  // the last row twice
    for (size_t k = 0; k < order.size(); ++k) {
        EdgeLineOptions o;
        o.reversed = k % 3 == 0;
        ASSERT_EQ(linetest::FeedLine(rows[order[k]], o), k + 1 == order.size() ? 1 : 0) << "line " << k;
    }
    EXPECT_EQ(linetest::ResultText(), "CODE 49 ROWS, mixed Case");
    EXPECT_EQ(linetest::ResultAim(), "]T0");
    EXPECT_EQ(Line_GetResultSymbology(), kLineIdCode49);
    EXPECT_EQ(g_state.lastSymbologyCode, kCodeTypeCode49);

    // A row whose word parities are none of the eight row patterns (here 1000) is refused
    // and stores nothing.
    std::vector<int> foreign{1, 1};
    const std::array<u8, 8> c = chars[0];
    for (int w = 0; w < 4; ++w) {
        const std::vector<int> word =
            linetest::HexRuns(kCode49Widths[2 * (49 * c[2 * w] + c[2 * w + 1]) + (w == 0 ? 1 : 0)], 8);
        foreign.insert(foreign.end(), word.begin(), word.end());
    }
    foreign.push_back(4);
    EXPECT_EQ(linetest::FeedLine(foreign), 0);
    for (u8 s : g_code49.seen) EXPECT_EQ(s, 0);
    EXPECT_EQ(g_lineDriver.rows[0].state, 0) << "no row was read";
}

TEST_F(StackedRows, Code49AppendModeGroupsTextsThroughTheDriver) {
    // Mode 1 keeps its text; the next symbol of another mode closes the group.
    for (const char *part : {"PART ONE ", "PART TWO "}) {
        const auto rows = linetest::Code49SymbolRuns(linetest::Code49SymbolChars(1, linetest::Code49AsciiChars(part)));
        for (const auto &row : rows) EXPECT_EQ(linetest::FeedLine(row), 0);
    }
    EXPECT_EQ(g_code49.append.count, 2);
    const auto rows = linetest::Code49SymbolRuns(linetest::Code49SymbolChars(0, linetest::Code49AsciiChars("END")));
    EXPECT_EQ(linetest::FeedLine(rows[0]), 0);
    EXPECT_EQ(linetest::FeedLine(rows[1]), 1);
    EXPECT_EQ(linetest::ResultText(), "PART ONE PART TWO END");
    EXPECT_EQ(g_code49.append.count, 0);
}

TEST_F(StackedRows, Code49RowAfterNarrowElementsIsStillFound) {
    // Bars and spaces narrower than a module before the row: the row is taken at its own
    // index, the scan does not end at the first index without room before it.
    const auto rows = linetest::Code49SymbolRuns(linetest::Code49SymbolChars(0, linetest::Code49AsciiChars("AB")));
    std::vector<int> runs{2, 1, 1, 1, 3, 1, 1, 1, 3, 10};
    runs.insert(runs.end(), rows[0].begin(), rows[0].end());
    EdgeLine line = linetest::MakeEdgeLine(runs, {});
    LINE_LOCATE_STATE st = linetest::LocateState(line);
    ASSERT_EQ(kCode49Record.locate(&st), 1);
    EXPECT_EQ(st.startIndex, 10);
    EXPECT_EQ(st.endIndex, 45);
}

// ---- Guards, with arrays of exactly their size

// The row's edges in arrays of exactly its size, and a decode context over them.
struct ExactRow {
    std::vector<u16> edges;
    std::vector<u16> widths;
    std::vector<u8> text;
    std::vector<u16> items;
    LINE_ROWS rows{};
    LINE_DECODE_CTX ctx{};

    ExactRow(const std::vector<int> &runs, u16 textCapacity, u16 rowCapacity, bool reversed = false) {
        EdgeLineOptions o;
        o.reversed = reversed;
        EdgeLine line = linetest::MakeEdgeLine(runs, o);
        edges = line.edges;
        widths = line.widths;
        text.assign(textCapacity, 0xEE);
        items.assign(rowCapacity, 0xEEEE);
        rows.items = items.data();
        rows.capacity = rowCapacity;
        LINE_LOCATE_STATE st{};
        st.startIndex = reversed ? static_cast<u16>(edges.size() - 1) : 0;
        st.endIndex = reversed ? 0 : static_cast<u16>(edges.size() - 1);
        st.edges = edges.data();
        st.edgeCount = static_cast<u16>(edges.size());
        st.widths = widths.data();
        st.widthCount = static_cast<u16>(widths.size());
        ctx = linetest::DecodeContext(st, text.data(), textCapacity);
        ctx.rows = &rows;
    }
};

TEST_F(StackedRows, Code16KRowZeroRefusesSeventeenRows) {
    // v / 7 + 2 rows: 104 gives 16 (the last taken), 105 and 106 would give 17.
    for (u8 first : {104, 105, 106}) {
        kCode16KRecord.reset();
        ExactRow r(linetest::Code16KRowRuns(0, {first, 33, 34, 35, 36}), kCode16KMinCapacity, 5);
        EXPECT_EQ(kCode16KRecord.decode(&r.ctx), 0);
        EXPECT_EQ(g_code16k.seen[0], first == 104 ? 1 : 0) << int(first);
        EXPECT_EQ(g_code16k.rowCount, first == 104 ? 16 : 0) << int(first);
        EXPECT_EQ(r.rows.state, first == 104 ? 1 : 0) << int(first);
    }
}

TEST_F(StackedRows, Code16KNeedsRoomForFiveValues) {
    const std::vector<int> runs = linetest::Code16KRowRuns(3, {10, 11, 12, 13, 14});
    ExactRow four(runs, kCode16KMinCapacity, 4);
    EXPECT_EQ(kCode16KRecord.decode(&four.ctx), 0);
    EXPECT_EQ(g_code16k.seen[3], 0);
    for (u16 v : four.items) EXPECT_EQ(v, 0xEEEE) << "nothing written";
    ExactRow five(runs, kCode16KMinCapacity, 5, true);
    EXPECT_EQ(kCode16KRecord.decode(&five.ctx), 0);
    EXPECT_EQ(g_code16k.seen[3], 1);
    EXPECT_EQ(five.items, (std::vector<u16>{10, 11, 12, 13, 14}));
    EXPECT_EQ(five.rows.state, 1);
    // The same row again changes nothing.
    ExactRow again(runs, kCode16KMinCapacity, 5);
    EXPECT_EQ(kCode16KRecord.decode(&again.ctx), 0);
    EXPECT_EQ(again.rows.state, 0);
    ExactRow shortText(runs, kCode16KMinCapacity - 1, 5);
    EXPECT_EQ(kCode16KRecord.decode(&shortText.ctx), 0);
}

TEST_F(StackedRows, Code49RowNeedsRoomForEightCharacters) {
    const auto chars = linetest::Code49SymbolChars(0, linetest::Code49AsciiChars("ROOM"));
    const std::vector<int> runs = linetest::Code49RowRuns(1, chars[0]);
    ExactRow seven(runs, kCode49MinCapacity, 7);
    EXPECT_EQ(kCode49Record.decode(&seven.ctx), 0);
    EXPECT_EQ(g_code49.seen[0], 0);
    for (u16 v : seven.items) EXPECT_EQ(v, 0xEEEE);
    ExactRow eight(runs, kCode49MinCapacity, 8, true);
    EXPECT_EQ(kCode49Record.decode(&eight.ctx), 0);
    EXPECT_EQ(g_code49.seen[0], 1);
    EXPECT_EQ(eight.rows.state, 1);
    ExactRow last(linetest::Code49RowRuns(8, chars[1]), kCode49MinCapacity, 8);
    EXPECT_EQ(kCode49Record.decode(&last.ctx), 4);
    EXPECT_EQ(Text(last.text.data(), 4), "ROOM");
}

TEST_F(StackedRows, Code49AppendBufferIsBounded) {
    const std::vector<u8> slot(kCode49AppendSlotBytes, 'a'), over(kCode49AppendSlotBytes + 1, 'b');
    EXPECT_EQ(Code49_Deliver(over.data(), static_cast<u16>(over.size()), 1, nullptr, 0), -1) << "longer than a slot";
    EXPECT_EQ(g_code49.append.count, 0);
    for (int s = 0; s < kCode49AppendSlots; ++s)
        ASSERT_EQ(Code49_Deliver(slot.data(), static_cast<u16>(slot.size()), 1, nullptr, 0), 0) << s;
    EXPECT_EQ(Code49_Deliver(slot.data(), 1, 1, nullptr, 0), -1) << "a 65th slot";
    const u8 end[] = {'Z'};
    std::vector<u8> big(kCode49AppendSlots * kCode49AppendSlotBytes + 1, 0);
    EXPECT_EQ(Code49_Deliver(end, 1, 0, big.data(), static_cast<u16>(big.size())), -1) << "closing symbol, 65th slot";
    EXPECT_EQ(g_code49.append.count, kCode49AppendSlots) << "the stored texts stay";

    kCode49Record.reset();
    for (int s = 0; s < 3; ++s) ASSERT_EQ(Code49_Deliver(slot.data(), static_cast<u16>(slot.size()), 1, nullptr, 0), 0);
    std::vector<u8> tight(3 * kCode49AppendSlotBytes, 0x11);  // one byte short of the joined text
    EXPECT_EQ(Code49_Deliver(end, 1, 0, tight.data(), static_cast<u16>(tight.size())), -1);
    for (u8 b : tight) ASSERT_EQ(b, 0x11) << "nothing written";
    EXPECT_EQ(g_code49.append.count, 3);
    std::vector<u8> exact(3 * kCode49AppendSlotBytes + 1, 0);
    EXPECT_EQ(Code49_Deliver(end, 1, 0, exact.data(), static_cast<u16>(exact.size())), 3 * kCode49AppendSlotBytes + 1);
    EXPECT_EQ(exact.back(), 'Z');
    EXPECT_EQ(g_code49.append.count, 0);
}

TEST_F(StackedRows, ZeroWidthsFailInsteadOfDividing) {
    // Every edge at one position: patterns, characters and words of zero width.
    std::vector<u16> flat40(40, 500), flat36(36, 500), widths(39, 0);
    EXPECT_EQ(Code16K_ReadIndicator(flat40.data(), 1), -1);
    EXPECT_EQ(Code16K_ReadCharacter(flat40.data(), 1), -1);
    EXPECT_EQ(Code49_ReadWord(flat36.data(), 1), -1);
    for (std::vector<u16> *flat : {&flat40, &flat36}) {
        LINE_LOCATE_STATE st{};
        st.edges = flat->data();
        st.edgeCount = static_cast<u16>(flat->size());
        st.widths = widths.data();
        st.widthCount = static_cast<u16>(flat->size() - 1);
        EXPECT_EQ(kCode16KRecord.locate(&st), 0);
        st.searchPos = 0;
        EXPECT_EQ(kCode49Record.locate(&st), 0);
    }
    // A real row with one character squeezed to nothing (its seven edges at one place).
    std::vector<int> runs = linetest::Code16KRowRuns(1, {1, 2, 3, 4, 5});
    ExactRow r(runs, kCode16KMinCapacity, 5);
    for (int k = 11; k <= 17; ++k) r.edges[static_cast<size_t>(k)] = r.edges[11];
    EXPECT_EQ(kCode16KRecord.decode(&r.ctx), 0);
    EXPECT_EQ(g_code16k.seen[1], 0);
    const auto chars = linetest::Code49SymbolChars(0, linetest::Code49AsciiChars("ZERO"));
    ExactRow w(linetest::Code49RowRuns(1, chars[0]), kCode49MinCapacity, 8);
    for (int k = 10; k <= 18; ++k) w.edges[static_cast<size_t>(k)] = w.edges[10];
    EXPECT_EQ(kCode49Record.decode(&w.ctx), 0);
    EXPECT_EQ(g_code49.seen[0], 0);
}

TEST_F(StackedRows, VerifyLabelsAndRefusesEmptyTexts) {
    LINE_DECODE_CTX ctx{};
    EXPECT_EQ(kCode16KRecord.verify(&ctx), 0);
    EXPECT_EQ(kCode49Record.verify(&ctx), 0);
    ctx.length = 3;
    ASSERT_EQ(kCode16KRecord.verify(&ctx), 1);
    EXPECT_EQ(ctx.symbologyId, kLineIdCode16K);
    EXPECT_EQ(ctx.aimLetter, 'K');
    EXPECT_EQ(ctx.aimModifier, '0');
    ASSERT_EQ(kCode49Record.verify(&ctx), 1);
    EXPECT_EQ(ctx.symbologyId, kLineIdCode49);
    EXPECT_EQ(ctx.aimLetter, 'T');
    EXPECT_EQ(g_state.lastSymbologyCode, kCodeTypeCode49);
}

}  // namespace
