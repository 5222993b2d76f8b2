// Code 16K (2-16 rows) and Code 49 (2-8 rows) symbols made with libzint from seeded texts,
// digits and GS1 data: every row becomes one scan line through the driver's edge list,
// forwards or backwards at random, in a shuffled order with repeats, at exact widths and at
// 1.5 to 4 samples a module with jitter. The symbol must complete on the line that brings
// its last missing row, with exactly the text libzint encoded. Code 49 numeric texts planned
// so that their symbols hold every word pattern, and eight-row symbols of every mode against
// the check weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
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

// ---- Code 49 word patterns and check weights on libzint symbols

int Code49Room(int rows) { return 7 * (rows - 1) + (rows <= 6 ? 2 : 0); }  // data characters

// A numeric text whose Code 49 characters libzint lays out as planned: five digits make three
// characters (value c0 x 2304 + c1 x 48 + c2, c0 kept below 43), a tail of one digit one
// character and of three digits two (c0 x 48 + c1); pads (48) fill the symbol. chars holds
// every data character and pad in order, seven a row before the row check character.
struct Code49Plan {
    int groups = 0, tail = 0;  // tail: 0 none, 1 one digit, 2 three digits
    int rows = 0;
    std::vector<int> chars, highest;  // -1 until chosen; the largest value each may take
};

std::string Code49PlanDigits(const Code49Plan &p) {
    std::string s;
    char buf[8];
    for (int g = 0; g < p.groups; ++g) {
        std::snprintf(buf, sizeof buf, "%05d", p.chars[3 * g] * 2304 + p.chars[3 * g + 1] * 48 + p.chars[3 * g + 2]);
        s += buf;
    }
    const size_t t = 3 * static_cast<size_t>(p.groups);
    if (p.tail == 1) s += static_cast<char>('0' + p.chars[t]);
    if (p.tail == 2) {
        std::snprintf(buf, sizeof buf, "%03d", p.chars[t] * 48 + p.chars[t + 1]);
        s += buf;
    }
    return s;
}

// Numeric texts whose libzint symbols hold all 4,802 word patterns between them. Each text's
// words are planned for patterns not yet seen: a word of two data characters takes any pair
// its characters may hold (a pair of characters below 48 in the middle and last place of a
// five-digit group); a row's last word (a data character and the row check character) is
// planned too, by setting one of the row's characters so that the row adds up to the check
// wanted, which gives the pairs with 48 (pads, and checks of 48). `seen` says which patterns
// the symbols made so far hold, as read from them.
Code49Plan PlanCode49Text(int n, const std::vector<bool> &seen, std::mt19937 *rng) {
    Code49Plan p;
    p.groups = 1 + n % 16;
    p.tail = p.groups == 16 ? (n / 16) % 2 : (n / 16) % 3;  // 81 digits at most
    const int count = 3 * p.groups + p.tail;
    p.rows = 2;
    while (Code49Room(p.rows) < count) ++p.rows;
    const int room = Code49Room(p.rows);
    p.chars.assign(static_cast<size_t>(room), -1);
    p.highest.assign(static_cast<size_t>(room), 47);
    for (int k = 0; k < room; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (k >= count) p.chars[i] = p.highest[i] = 48;
        else if (k < 3 * p.groups) p.highest[i] = k % 3 == 0 ? 42 : 47;
        else p.highest[i] = p.tail == 1 ? 9 : k == 3 * p.groups ? 19 : 47;
    }
    auto parity = [&](int row, int word) {
        return row + 1 == p.rows ? 0 : (kCode49RowParity[row] >> (3 - word)) & 1;
    };
    std::vector<bool> planned(seen);
    auto fits = [&](int k, int value) {
        const size_t i = static_cast<size_t>(k);
        return value <= p.highest[i] && (p.chars[i] < 0 || p.chars[i] == value) && (p.highest[i] == 48) == (value == 48);
    };
    for (int k = 0; k + 1 < room; ++k) {
        const int row = k / 7, pos = k % 7;
        const bool word = row + 1 < p.rows ? pos % 2 == 0 && pos < 6 : pos == 0;
        if (!word) continue;
        for (int idx = parity(row, pos / 2); idx < kCode49WordPatterns; idx += 2) {
            if (planned[static_cast<size_t>(idx)] || !fits(k, idx / 98) || !fits(k + 1, (idx / 2) % 49)) continue;
            planned[static_cast<size_t>(idx)] = true;
            p.chars[static_cast<size_t>(k)] = idx / 98;
            p.chars[static_cast<size_t>(k + 1)] = (idx / 2) % 49;
            break;
        }
    }
    for (int k = 0; k < count; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (p.chars[i] < 0) p.chars[i] = std::uniform_int_distribution<int>(0, p.highest[i])(*rng);
    }
    // The rows' last words: the seventh character and the check, set through one of the six
    // characters before it (the first that can take the value needed).
    for (int row = 0; row + 1 < p.rows; ++row) {
        const int last = 7 * row + 6;
        bool done = false;
        for (int idx = parity(row, 3); idx < kCode49WordPatterns && !done; idx += 2) {
            const int x = idx / 98, check = (idx / 2) % 49;
            if (planned[static_cast<size_t>(idx)] || !fits(last, x)) continue;
            for (int at = 5; at >= 0 && !done; --at) {
                const size_t i = static_cast<size_t>(7 * row + at);
                if (p.highest[i] == 48) continue;
                int sum = x;
                for (int q = 0; q < 6; ++q)
                    if (q != at) sum += p.chars[static_cast<size_t>(7 * row + q)];
                const int value = ((check - sum) % 49 + 49) % 49;
                if (value > p.highest[i]) continue;
                p.chars[i] = value;
                p.chars[static_cast<size_t>(last)] = x;
                planned[static_cast<size_t>(idx)] = done = true;
            }
        }
    }
    return p;
}

// Pattern indices of a symbol's words, row by row, from exact widths.
std::vector<int> Code49WordIndices(const std::vector<std::vector<int>> &rows) {
    std::vector<int> out;
    for (const std::vector<int> &runs : rows) {
        const EdgeLine line = MakeEdgeLine(runs, {});
        for (int w = 0; w < 4; ++w) out.push_back(Code49_ReadWord(&line.edges[static_cast<size_t>(2 + 8 * w)], 1));
    }
    return out;
}

// The word patterns were recovered from libzint symbols: libzint's symbols that hold every one
// of the 4,802 patterns (both parities of every pair of characters) read with their exact
// texts, row by row through the driver, backwards every other line. A pattern wrong in the
// table would read as another pair or not at all, and its symbol fail its checks.
TEST(StackedSymbols, Code49EveryWordPatternFromLibzint) {
    std::vector<bool> seen(kCode49WordPatterns, false);
    int unseen = kCode49WordPatterns, symbols = 0;
    std::mt19937 rng(4802);
    for (int n = 0; n < 600 && unseen > 0; ++n) {
        const std::string text = Code49PlanDigits(PlanCode49Text(n, seen, &rng));
        const testkit::Symbol sym = testkit::Encode(BARCODE_CODE49, text);
        ASSERT_TRUE(sym.ok) << text << ": " << sym.error;
        std::vector<std::vector<int>> rows;
        for (int r = 0; r < sym.rows; ++r) rows.push_back(RunsFromRow(sym, r));
        InstallStackedRecords();
        for (size_t r = 0; r < rows.size(); ++r) {
            EdgeLineOptions o;
            o.reversed = (n + r) % 2 == 1;
            ASSERT_EQ(FeedLine(rows[r], o), r + 1 == rows.size() ? 1 : 0) << text << ", row " << r;
        }
        ASSERT_EQ(ResultText(), text);
        ASSERT_EQ(ResultAim(), "]T0");
        ++symbols;
        for (int idx : Code49WordIndices(rows)) {
            ASSERT_GE(idx, 0) << text;
            if (!seen[static_cast<size_t>(idx)]) --unseen;
            seen[static_cast<size_t>(idx)] = true;
        }
    }
    std::string missing;
    for (int idx = 0; idx < kCode49WordPatterns && missing.size() < 400; ++idx)
        if (!seen[static_cast<size_t>(idx)])
            missing += " " + std::to_string(idx / 98) + "/" + std::to_string((idx / 2) % 49) + "/" + std::to_string(idx % 2);
    EXPECT_EQ(unseen, 0) << "patterns no symbol held (first/second/parity):" << missing;
    std::printf("%d libzint symbols hold all %d word patterns\n", symbols, kCode49WordPatterns - unseen);
}

// Eight rows are the most a symbol has: 28 data words, Z over them and the row count
// character, Y over those and Z, X over those and Y. The weight entries past what eight rows
// reach are 0; every entry an eight-row symbol uses must be a weight, in every mode (the
// mode is part of the row count character). libzint makes modes 0, 2, 4 and 5; modes 1 and 3
// are built (stacked_lines.h).
TEST(StackedSymbols, Code49LargestSymbolsUseNoZeroWeight) {
    const std::string alnum = "CODE 49 EIGHT ROWS OF WORDS/ALL-MODES $12.50+7% X";
    const std::string digits = "31415926535897932384626433832795028841971693993751058209749445923078164062862089";
    const struct {
        int mode;
        std::string text;
    } libzint[] = {{0, alnum.substr(0, 49)}, {2, digits.substr(0, 80)}, {4, "\x01" + alnum.substr(0, 47)},
                   {5, "a" + alnum.substr(0, 47)}};
    std::vector<std::pair<int, std::vector<std::array<u8, 8>>>> symbols;
    for (const auto &c : libzint) {
        const testkit::Symbol sym = testkit::Encode(BARCODE_CODE49, c.text);
        ASSERT_TRUE(sym.ok) << sym.error;
        ASSERT_EQ(sym.rows, 8) << "mode " << c.mode;
        std::vector<std::vector<int>> rows;
        for (int r = 0; r < sym.rows; ++r) rows.push_back(RunsFromRow(sym, r));
        InstallStackedRecords();
        for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(FeedLine(rows[r]), r + 1 == rows.size() ? 1 : 0) << c.mode;
        EXPECT_EQ(ResultText(), c.text) << "mode " << c.mode;
        const std::vector<int> words = Code49WordIndices(rows);
        std::vector<std::array<u8, 8>> chars(8);
        for (size_t w = 0; w < words.size(); ++w) {
            chars[w / 4][2 * (w % 4)] = static_cast<u8>(words[w] / 98);
            chars[w / 4][2 * (w % 4) + 1] = static_cast<u8>((words[w] / 2) % 49);
        }
        symbols.push_back({c.mode, chars});
    }
    for (int mode : {1, 3}) symbols.push_back({mode, Code49SymbolChars(mode, Code49AsciiChars("BUILT"), 8)});
    for (const auto &[mode, chars] : symbols) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ASSERT_EQ(chars.size(), 8u);
        const u8 countChar = chars[7][6];
        EXPECT_EQ(countChar, 6 * 7 + mode);
        std::vector<u8> joined;
        for (const auto &row : chars) joined.insert(joined.end(), row.begin(), row.end());
        EXPECT_EQ(Code49_ChecksOk(joined.data(), 8), 1);
        // The row count character (entry 0) and each word before the check (entries 1 on).
        const int dataWords = 4 * (countChar / 7 + 2 - 1);
        for (int i = 0; i <= dataWords; ++i) EXPECT_NE(kCode49WeightsZ[i], 0) << "Z entry " << i;
        for (int i = 0; i <= dataWords + 1; ++i) EXPECT_NE(kCode49WeightsY[i], 0) << "Y entry " << i;
        for (int i = 0; i <= dataWords + 2; ++i) EXPECT_NE(kCode49WeightsX[i], 0) << "X entry " << i;
    }
}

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
