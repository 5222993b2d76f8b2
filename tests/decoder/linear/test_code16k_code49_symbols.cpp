// Code 16K (2-16 rows) and Code 49 (2-8 rows) symbols made with libzint from seeded texts,
// digits and GS1 data: every row becomes one scan line through the driver's edge list,
// forwards or backwards at random, in a shuffled order with repeats, at exact widths and at
// 1.5 to 4 samples a module with jitter. The symbol must complete on the line that brings
// its last missing row, with exactly the text libzint encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "linear/code16k.h"
#include "linear/code49.h"
#include "linear/line_driver.h"
#include "stacked_lines.h"
#include "support/symbol.h"

namespace {

using namespace vexo;
using namespace linetest;

struct StackedCase {
    std::string what;
    std::string data;
    int inputMode = DATA_MODE;
    std::string text;  // what the decoder must deliver
};

struct Sweep {
    int symbology;
    u16 id;
    const char *aim;
    i32 codeType;
    int jitter16;           // edge jitter on the sampled lines, 1/16 sample
    bool displaceEdges;     // Code 16K: edges inside the start pattern and characters moved (RoughenRow)
};

constexpr Sweep kCode16K{BARCODE_CODE16K, kLineIdCode16K, "]K0", kCodeTypeCode16K, 1, true};
constexpr Sweep kCode49{BARCODE_CODE49, kLineIdCode49, "]T0", kCodeTypeCode49, 4, false};

const std::string kGs(1, '\x1D');

std::vector<StackedCase> Gs1Cases() {
    return {
        {"GS1 fixed fields", "[01]09501101530003[10]AB12", GS1_MODE, "0109501101530003" "10AB12"},
        {"GS1 variable then more", "[10]AB12[21]XYZ", GS1_MODE, "10AB12" + kGs + "21XYZ"},
        {"GS1 four fields", "[01]09501101530003[17]250101[10]ABC-123[21]12345", GS1_MODE,
         "0109501101530003" "17250101" "10ABC-123" + kGs + "2112345"},
        {"GS1 company fields", "[91]ABCDEF[92]GHI", GS1_MODE, "91ABCDEF" + kGs + "92GHI"},
    };
}

// Seeded texts of every row count: printable text, digits, both with a few letters in front
// (modes 5 and 6 of Code 16K), control characters and bytes above 127 (Code 16K only).
std::vector<StackedCase> Cases(int symbology, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](const std::string &from, size_t n) {
        std::string s;
        for (size_t k = 0; k < n; ++k) s += from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
        return s;
    };
    std::string printable;
    for (int c = 32; c < 127; ++c) printable += static_cast<char>(c);
    const std::string digits = "0123456789";
    std::vector<StackedCase> out;
    const bool c16k = symbology == BARCODE_CODE16K;
    const int longest = c16k ? 77 : 49;  // symbol characters of data at most
    for (int n = 1; n <= longest; n += c16k ? 4 : 3) {
        std::string t = pick(printable, static_cast<size_t>(c16k ? n : std::max(1, n * 2 / 3)));
        out.push_back({"text " + std::to_string(t.size()), t, DATA_MODE, t});
        std::string d = pick(digits, static_cast<size_t>(c16k ? 2 * n : n * 5 / 3));
        out.push_back({"digits " + std::to_string(d.size()), d, DATA_MODE, d});
    }
    for (const char *lead : {"a", "Ab"}) {
        const std::string t = lead + pick(digits, 24);
        out.push_back({std::string("digits after ") + lead, t, DATA_MODE, t});
    }
    const std::string controls = std::string("\x01\x02\x1F", 3) + "CTRL" + std::string("\x00\x7F", 2);
    out.push_back({"control characters", controls, DATA_MODE, controls});
    if (c16k) out.push_back({"bytes above 127", "caf\xe9 \xfc\xfd", DATA_MODE, "caf\xe9 \xfc\xfd"});
    for (const StackedCase &g : Gs1Cases()) out.push_back(g);
    return out;
}

// A Code 16K row line sampled with an exact edge list, then roughened: in the start pattern
// and in every second character the two edges around the middle pair (the third pair of a
// character, the second of the pattern) move apart by 0.28 module each, so that the pair
// rounds one module wide and the key it gives does not exist (the first, third and fifth
// pairs of a character always add up to 11); the nearest key has to be found. Every other
// edge is jittered by up to jitter16.
void RoughenRow(EdgeLine *line, bool reversed, double moduleSamples, int jitter16, std::mt19937 *rng) {
    std::vector<bool> moved(line->edges.size(), false);
    const int shift = static_cast<int>(std::lround(0.28 * 16 * moduleSamples));
    auto spread = [&](int lower) {
        line->edges[static_cast<size_t>(lower)] = static_cast<u16>(line->edges[static_cast<size_t>(lower)] - shift);
        const size_t upper = static_cast<size_t>(lower + 2);
        line->edges[upper] = static_cast<u16>(line->edges[upper] + shift);
        moved[static_cast<size_t>(lower)] = moved[static_cast<size_t>(lower + 2)] = true;
    };
    spread(reversed ? 36 : 1);
    const int first = reversed ? 4 : 5;  // the first character's leading edge in line order
    for (int k = 0; k < 5; k += 2) spread(first + 6 * k + 2);
    std::uniform_int_distribution<int> jitter(-jitter16, jitter16);
    for (size_t i = 0; i < line->edges.size(); ++i)
        if (!moved[i]) line->edges[i] = static_cast<u16>(line->edges[i] + jitter(*rng));
    for (size_t k = 0; k + 1 < line->edges.size(); ++k)
        line->widths[k] = static_cast<u16>(line->edges[k + 1] - line->edges[k]);
}

// Characters of a Code 16K row line whose pair widths do not round to a Code 128 key.
int CharactersOffKey(const EdgeLine &line, bool reversed) {
    int off = 0;
    for (int k = 0; k < 5; ++k) {
        const int a = (reversed ? 4 : 5) + 6 * k;
        const double total = line.edges[static_cast<size_t>(a + 6)] - line.edges[static_cast<size_t>(a)];
        uint32_t key = 0;
        for (int j = 0; j < 5; ++j) {
            const int i = reversed ? a + 4 - j : a + j;
            const double pair = line.edges[static_cast<size_t>(i + 2)] - line.edges[static_cast<size_t>(i)];
            key = key * 16 + static_cast<uint32_t>(std::lround(11 * pair / total));
        }
        bool found = false;
        for (int v = 0; v < kCode128Stop && !found; ++v) found = kCode128PairKeys[v] == key;
        found = found || (kCode128PairKeys[kCode128Stop] >> 4) == key;
        off += found ? 0 : 1;
    }
    return off;
}

struct SweepTally {
    std::set<int> rowCounts;
    int lines = 0;
    int offKey = 0;
    int withoutChecks = 0;
    int symbols = 0;
};

// Whether libzint's Code 16K symbol carries its two check values: read back with the Code
// 128 patterns, the checks of EN 12323 over all values. libzint 2.11 leaves them out when
// the data fill all but one place of the last row (13 text characters make 3 rows, not 4).
bool Code16KChecksHold(const std::vector<std::vector<int>> &rows) {
    std::vector<uint32_t> v;
    for (const std::vector<int> &runs : rows) {
        if (runs.size() != 39) return false;
        for (int k = 0; k < 5; ++k) {
            uint32_t pattern = 0;
            for (int j = 0; j < 6; ++j)
                pattern = pattern * 16 + static_cast<uint32_t>(runs[static_cast<size_t>(5 + 6 * k + j)]);
            int value = pattern == kCode128Patterns[kCode128Stop] >> 4 ? kCode128Stop : -1;
            for (int c = 0; c < kCode128Stop && value < 0; ++c)
                if (kCode128Patterns[c] == pattern) value = c;
            if (value < 0) return false;
            v.push_back(static_cast<uint32_t>(value));
        }
    }
    uint32_t first = 0, second = 0;
    for (size_t i = 0; i + 2 < v.size(); ++i) first += v[i] * static_cast<uint32_t>(i + 2);
    for (size_t i = 0; i + 1 < v.size(); ++i) second += v[i] * static_cast<uint32_t>(i + 1);
    return first % 107 == v[v.size() - 2] && second % 107 == v.back();
}

// Feeds the rows in a shuffled order with repeats (none after the last new row) and checks
// that only the line with the last missing row completes the symbol, with the exact text.
void ReadRows(const Sweep &sw, const std::vector<std::vector<int>> &rows, const StackedCase &c, bool jittered,
              uint32_t seed, SweepTally *tally) {
    InstallStackedRecords();
    std::mt19937 rng(seed);
    std::vector<size_t> order(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) order[r] = r;
    std::shuffle(order.begin(), order.end(), rng);
    const size_t repeats = std::uniform_int_distribution<size_t>(1, 3)(rng);
    for (size_t k = 0; k < repeats; ++k) {
        const size_t at = std::uniform_int_distribution<size_t>(1, order.size() - 1)(rng);
        const size_t again = order[std::uniform_int_distribution<size_t>(0, at - 1)(rng)];
        order.insert(order.begin() + static_cast<long>(at), again);
    }
    for (size_t k = 0; k < order.size(); ++k) {
        EdgeLineOptions o;
        o.reversed = rng() % 2 == 1;
        o.seed = rng();
        o.moduleSamples = jittered ? std::uniform_real_distribution<double>(1.5, 4.0)(rng) : 3.0;
        o.jitter16 = jittered && !sw.displaceEdges ? sw.jitter16 : 0;
        EdgeLine line = MakeEdgeLine(rows[order[k]], o);
        if (jittered && sw.displaceEdges) RoughenRow(&line, o.reversed, o.moduleSamples, sw.jitter16, &rng);
        if (sw.symbology == BARCODE_CODE16K) tally->offKey += CharactersOffKey(line, o.reversed);
        ++tally->lines;
        Install(line);
        const int answer = Line_DecodeEdgeLine();
        ASSERT_EQ(answer, k + 1 == order.size() ? 1 : 0)
            << "line " << k << " (row " << order[k] << (o.reversed ? ", reversed" : "") << ", " << o.moduleSamples
            << " samples a module)";
    }
    EXPECT_EQ(ResultText(), c.text);
    EXPECT_EQ(ResultAim(), sw.aim);
    EXPECT_EQ(Line_GetResultSymbology(), sw.id);
    EXPECT_EQ(g_state.lastSymbologyCode, sw.codeType);
}

void RunSweep(const Sweep &sw, int minRows, int maxRows) {
    SweepTally tally;
    for (uint32_t seed : {11u, 12u}) {
        for (const StackedCase &c : Cases(sw.symbology, seed)) {
            testkit::SymbolInput in;
            in.symbology = sw.symbology;
            in.inputMode = c.inputMode;
            in.data = c.data;
            const testkit::Symbol sym = testkit::Encode(in);
            if (!sym.ok) continue;  // longer than the symbology holds
            std::vector<std::vector<int>> rows;
            for (int r = 0; r < sym.rows; ++r) rows.push_back(RunsFromRow(sym, r));
            if (sw.symbology == BARCODE_CODE16K && !Code16KChecksHold(rows)) {
                ++tally.withoutChecks;
                continue;
            }
            tally.rowCounts.insert(sym.rows);
            ++tally.symbols;
            for (bool jittered : {false, true}) {
                const uint32_t lineSeed =
                    seed * 7919u + static_cast<uint32_t>(c.data.size()) * 31u + (jittered ? 1u : 0u);
                SCOPED_TRACE(testing::Message() << c.what << ", " << sym.rows << " rows, "
                                                << (jittered ? "jittered" : "exact") << ", seed " << lineSeed);
                ReadRows(sw, rows, c, jittered, lineSeed, &tally);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    for (int r = minRows; r <= maxRows; ++r) EXPECT_EQ(tally.rowCounts.count(r), 1u) << r << " rows never made";
    EXPECT_GE(tally.symbols, 60) << tally.withoutChecks << " libzint symbols without their check values left out";
    if (sw.displaceEdges) {
        EXPECT_GT(tally.offKey, tally.lines / 2) << "the nearest-key rule never ran";
    }
}

TEST(StackedSymbols, Code16KFromLibzint) { RunSweep(kCode16K, 2, 16); }

TEST(StackedSymbols, Code49FromLibzint) { RunSweep(kCode49, 2, 8); }

TEST(StackedSymbols, Code16KValuesOfAbc123) {
    const testkit::Symbol sym = testkit::Encode(BARCODE_CODE16K, "ABC123");
    ASSERT_TRUE(sym.ok);
    ASSERT_EQ(sym.rows, 2);
    InstallStackedRecords();
    EXPECT_EQ(FeedLine(RunsFromRow(sym, 0)), 0);
    const std::vector<u8> row0(g_code16k.rows[0], g_code16k.rows[0] + 5);
    EXPECT_EQ(row0, (std::vector<u8>{1, 33, 34, 35, 17}));
    EdgeLineOptions o;
    o.reversed = true;
    EXPECT_EQ(FeedLine(RunsFromRow(sym, 1), o), 1);
    const std::vector<u16> row1(g_lineDriver.rowItems, g_lineDriver.rowItems + 5);
    EXPECT_EQ(row1, (std::vector<u16>{18, 19, 103, 7, 24}));
    EXPECT_EQ(ResultText(), "ABC123");
}

}  // namespace
