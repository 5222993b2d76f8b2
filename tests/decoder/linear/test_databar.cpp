// GS1 DataBar omnidirectional, stacked and Limited: the standard's tables, every character
// value through the readers, the value and check arithmetic, the joining of stacked rows
// across lines and the results, on lines laid out by the test-side encoder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/test_hooks.h"
#include "linear/code128_lines.h"
#include "linear/databar_lines.h"
#include "linear/line_driver.h"
#include "linear/line_table.h"
#include "linear/line_toolkit.h"
#include "linear/test_hooks_linear.h"

namespace {

using namespace vexo;
using namespace linetest;

// Positions (1/16 sample, 3 samples a module) of module widths in reading order.
std::vector<int32_t> Positions(const std::vector<int> &widths, int unit16 = 48) {
    std::vector<int32_t> pos = {1000};
    for (int w : widths) pos.push_back(pos.back() + w * unit16);
    return pos;
}

TEST(DataBarTables, RowsOfTheStandard) {
    const DATABAR_GROUP &o = kDataBarOmniGroupTable[0];
    EXPECT_EQ(std::vector<int>({o.first, o.oddModules, o.evenModules, o.widestOdd, o.widestEven, o.oddCount, o.evenCount}),
              std::vector<int>({0, 12, 4, 8, 1, 161, 1}));
    const DATABAR_GROUP &l = kDataBarLimitedGroupTable[0];
    EXPECT_EQ(std::vector<int>({l.first, l.oddModules, l.evenModules, l.widestOdd, l.widestEven, l.oddCount, l.evenCount}),
              std::vector<int>({0, 17, 9, 6, 3, 6538, 28}));
    EXPECT_EQ(LimitedCheckWidths(0), std::vector<int>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 1, 1}));
    // Each group's values follow the previous group's; every check pattern has 18 modules.
    for (int g = 1; g < kDataBarOmniGroups; ++g)
        if (g != 5) {
            const DATABAR_GROUP &p = kDataBarOmniGroupTable[g - 1];
            EXPECT_EQ(kDataBarOmniGroupTable[g].first, p.first + p.oddCount * p.evenCount) << g;
        }
    for (int g = 1; g < kDataBarLimitedGroups; ++g)
        EXPECT_EQ(kDataBarLimitedGroupTable[g].first, kDataBarLimitedGroupTable[g - 1].first +
                                                           kDataBarLimitedGroupTable[g - 1].oddCount *
                                                               kDataBarLimitedGroupTable[g - 1].evenCount)
            << g;
    std::set<int32_t> keys;
    for (int c = 0; c < kDataBarLimitedChecks; ++c) {
        int sum = 0;
        for (int w : LimitedCheckWidths(c)) sum += w;
        EXPECT_EQ(sum, 18) << c;
        keys.insert(kDataBarLimitedCheckKeys[c]);
    }
    EXPECT_EQ(keys.size(), 89u);
    // Weights from their formulas.
    int p79 = 1, p89 = 1;
    for (int k = 0; k < 32; ++k, p79 = p79 * 3 % 79) EXPECT_EQ(kDataBarOmniWeights[k], p79) << k;
    for (int k = 0; k < 28; ++k, p89 = p89 * 3 % 89) EXPECT_EQ(kDataBarLimitedWeights[k], p89) << k;
    for (int f = 0; f < kDataBarFinders; ++f) {
        int sum = 0;
        for (int w : FinderWidths(f)) sum += w;
        EXPECT_EQ(sum, 15) << f;
    }
}

// Every value of every omnidirectional group, and the Limited values at each group's ends
// and on a stride through it, go to widths by the standard's encoder and come back.
TEST(DataBarTables, EveryCharacterValueRoundTrips) {
    const uint8_t *w = kDataBarOmniWeights;
    for (int v = 0; v < 2841; ++v) {
        const std::vector<int> widths = OmniCharWidths(v, true);
        int32_t sum = 0;
        ASSERT_EQ(DataBar_ReadOmniChar(Positions(widths).data(), 1, w, &sum), v) << "outside " << v;
        EXPECT_EQ(sum, WeightedSum(widths, w));
    }
    for (int v = 0; v < 1597; ++v) {
        const std::vector<int> widths = OmniCharWidths(v, false);
        int32_t sum = 0;
        ASSERT_EQ(DataBar_ReadOmniChar(Positions(widths).data(), 0, w + 8, &sum), v) << "inside " << v;
        EXPECT_EQ(sum, WeightedSum(widths, w + 8));
    }
    for (int g = 0; g < kDataBarLimitedGroups; ++g) {
        const int first = kDataBarLimitedGroupTable[g].first;
        const int end = first + kDataBarLimitedGroupTable[g].oddCount * kDataBarLimitedGroupTable[g].evenCount;
        for (int v = first; v < end; v += (v - first < 300 || end - v < 300) ? 1 : 37) {
            int32_t sum = 0;
            ASSERT_EQ(DataBar_ReadLimitedChar(Positions(LimitedCharWidths(v)).data(), kDataBarLimitedWeights, &sum), v)
                << "Limited " << v;
        }
    }
    for (int f = 0; f < kDataBarFinders; ++f) EXPECT_EQ(DataBar_ReadFinder(Positions(FinderWidths(f)).data()), f);
    for (int c = 0; c < kDataBarLimitedChecks; ++c)
        EXPECT_EQ(DataBar_ReadLimitedCheck(Positions(LimitedCheckWidths(c)).data()), c);
}

// Heavy blur moves the edges of a one-module element outwards and those of a wide one
// inwards (rss14-1 13.png: one-module elements measure 1.1-1.6 modules, three- and
// four-module ones 2.4-3.6). Pair widths then round wrong; the elements' own widths, each
// parity scaled to its group's sum, still give every character its value, and a character
// whose pair widths give none is read from them.
std::vector<int32_t> BlurredPositions(const std::vector<int> &widths, int shift16) {
    std::vector<int32_t> pos{0};
    for (int w : widths) pos.push_back(pos.back() + 48 * w + (w == 1 ? shift16 : w >= 3 ? -shift16 : 0));
    return pos;
}

// Whether the nearest group or the next one gives the widths.
bool ScaledGivesWidths(const std::vector<int32_t> &pos, const DATABAR_GROUP *groups, int from, int to,
                       const std::vector<int> &widths) {
    for (int rank = 0; rank < 2; ++rank) {
        i32 m[8];
        if (DataBar_ScaledWidths(pos.data(), 8, groups, from, to, rank, m) && std::vector<int>(m, m + 8) == widths)
            return true;
    }
    return false;
}

TEST(DataBarTables, BlurredCharactersReadTheirValues) {
    const uint8_t *w = kDataBarOmniWeights;
    int pairsRefused = 0, misread = 0;
    for (int v = 0; v < 2841 + 1597; ++v) {
        const bool outside = v < 2841;
        const int value = outside ? v : v - 2841;
        const std::vector<int> widths = OmniCharWidths(value, outside);
        const std::vector<int32_t> pos = BlurredPositions(widths, 14);  // 0.3 module
        EXPECT_TRUE(ScaledGivesWidths(pos, kDataBarOmniGroupTable, outside ? 0 : 5, outside ? 5 : 9, widths))
            << (outside ? "outside " : "inside ") << value;
        // Where the pair widths give no character, the character reader falls back on these.
        int32_t sum = 0;
        const int32_t read = DataBar_ReadOmniChar(pos.data(), outside ? 1 : 0, outside ? w : w + 8, &sum);
        if (read == value) {
            EXPECT_EQ(sum, WeightedSum(widths, outside ? w : w + 8));
        }
        pairsRefused += read < 0 ? 1 : 0;
        misread += read >= 0 && read != value ? 1 : 0;
    }
    EXPECT_EQ(pairsRefused, 0);
    // Many pair widths give another valid character (925 of 4,438), which the symbol's
    // checksum refuses; those are not read again (doing so let wrong symbols through on the
    // bars of other symbols, one time in 79).
    EXPECT_GT(misread, 0);
}

TEST(DataBarArithmetic, ChecksumToFinders) {
    EXPECT_EQ(DataBar_ChecksumToFinders(7), 7);    // finders 0 and 7
    EXPECT_EQ(DataBar_ChecksumToFinders(8), 9);    // finders 1 and 0
    EXPECT_EQ(DataBar_ChecksumToFinders(70), 71);
    EXPECT_EQ(DataBar_ChecksumToFinders(71), 73);  // finders 8 and 1
    EXPECT_EQ(DataBar_ChecksumToFinders(78), 80);  // finders 8 and 8
}

struct ValueCase {
    const char *what;
    std::vector<int> runs;
    std::string text;
    uint16_t link;     // with the composite word on
    int32_t codeType;
};

// Whole symbols through the walk, forward and reversed, with DataBar and composite on.
TEST(DataBarArithmetic, ValuesAndLinkageThroughTheWalk) {
    const ValueCase cases[] = {
        {"omni 10^13 linked", MakeOmni(0, true).Whole(), "00000000000000", 7, 42},
        {"omni 0", MakeOmni(0).Whole(), "00000000000000", 0, 42},
        {"omni largest", MakeOmni(9999999999999ULL).Whole(), Gtin14(9999999999999ULL), 0, 42},
        {"omni largest linked", MakeOmni(9999999999999ULL, true).Whole(), Gtin14(9999999999999ULL), 7, 42},
        {"omni GTIN", MakeOmni(2001234567890ULL).Whole(), "20012345678909", 0, 42},
        {"Limited offset linked", LimitedRuns(0, true), "00000000000000", 9, 43},
        {"Limited below offset", LimitedRuns(1999999999999ULL), Gtin14(1999999999999ULL), 0, 43},
        {"Limited GTIN", LimitedRuns(1501234567890ULL), Gtin14(1501234567890ULL), 0, 43},
        {"Limited GTIN linked", LimitedRuns(1501234567890ULL, true), Gtin14(1501234567890ULL), 9, 43},
    };
    for (const ValueCase &c : cases) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (reversed ? " reversed" : ""));
            Test_ResetDecoderStatics();
            SetDataBarWords(0, kFlagEnabled);
            EdgeLine line = MakeEdgeLine(c.runs, {.moduleSamples = 3, .jitter16 = 1, .reversed = reversed, .seed = 3});
            const WalkRead r = WalkInTwoViews(line);
            EXPECT_EQ(r.answer, 1);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(r.aim, "]e0");
            EXPECT_EQ(r.id, kSymDataBar);
            EXPECT_EQ(r.link, c.link);
            EXPECT_EQ(r.codeType, c.codeType);
        }
    }
    Test_ResetDecoderStatics();
}

// A whole symbol on one line has only its checksum against a misread: it is given when a
// line of another view reads the same digits, never on copies of one line, and then at once
// until other digits are read.
TEST(DataBarArithmetic, AWholeSymbolIsGivenOnASecondView) {
    struct Step {
        int symbol;  // 0 omni, 1 Limited, 2 another omni, 3 an omni of the Limited's digits
        int view;    // sixteenths of a sample the edges move
        int answer;
    };
    struct Sequence {
        const char *what;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"copies of one line", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"another view", {{0, 0, 0}, {0, 0, 0}, {0, 8, 1}, {0, 0, 1}, {0, 24, 1}}},
        {"Limited", {{1, 0, 0}, {1, 0, 0}, {1, 5, 1}}},
        {"other digits in between start over", {{0, 0, 0}, {2, 8, 0}, {0, 16, 0}, {0, 24, 1}, {2, 0, 0}, {2, 8, 1}}},
        {"the same digits of the other member do not count", {{3, 0, 0}, {1, 8, 0}, {3, 8, 0}, {3, 16, 1}}},
    };
    const uint64_t values[4] = {2001234567890ULL, 1501234567890ULL, 2001234567890ULL + 4537077ULL * 5, 1501234567890ULL};
    const std::vector<int> runs[4] = {MakeOmni(values[0]).Whole(), LimitedRuns(values[1]), MakeOmni(values[2]).Whole(),
                                      MakeOmni(values[3]).Whole()};
    for (const Sequence &q : sequences) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        int step = 0;
        for (const Step &st : q.steps) {
            SCOPED_TRACE(testing::Message() << q.what << " step " << step++);
            EdgeLine line = MovedLine(MakeEdgeLine(runs[st.symbol], {.moduleSamples = 3}), st.view);
            const WalkRead r = WalkLine(line);
            EXPECT_EQ(r.answer, st.answer);
            if (st.answer == 1) {
                EXPECT_EQ(r.text, Gtin14(values[st.symbol]));
            }
        }
    }
    Test_ResetDecoderStatics();
}

// Records 17 and 18 fail on a damaged symbol and leave kind 0; a wrong checksum never reads.
TEST(DataBarArithmetic, DamagedSymbolsAreRefused) {
    std::vector<int> omni = MakeOmni(2001234567890ULL).Whole();
    std::swap(omni[3], omni[5]);  // a different outside character of the same group: checksum breaks
    std::vector<int> ltd = LimitedRuns(1501234567890ULL);
    std::swap(ltd[3], ltd[5]);
    for (const auto &runs : {omni, ltd}) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        EdgeLine line = MakeEdgeLine(runs, {.moduleSamples = 3});
        const WalkRead r = WalkInTwoViews(line);
        EXPECT_EQ(r.answer, 0);
    }
    Test_ResetDecoderStatics();
}

// Record 19 alone, as the walk runs it, on one row line after another.
struct StackedStep {
    char row;             // 'U' upper, 'L' lower, 'W' the whole symbol on one line, 'M' that line in another view
    int answer;           // Line_DecodeEdgeLine
    std::vector<uint8_t> attempts;
};

WalkRead WalkStacked(const std::vector<int> &runs, int view = 0) {
    EdgeLine line = MovedLine(MakeEdgeLine(runs, {.moduleSamples = 3, .jitter16 = 1}), view);
    return WalkLine(line);
}

void OnlyStacked() {
    Test_ClearLineTable();
    const LINE_SYMBOLOGY rec = kLineTableAtLoad.records[19];
    Test_InstallLineRecord(0, &rec);
}

TEST(DataBarStacked, RowsJoinOnTheConfirmingSighting) {
    const OmniSymbol s = MakeOmni(2001234567890ULL);
    struct Sequence {
        const char *what;
        std::vector<StackedStep> steps;
    };
    const Sequence sequences[] = {
        {"upper once, lower twice, upper again",
         {{'U', 0, {4}}, {'L', 0, {4}}, {'L', 0, {4}}, {'U', 1, {3}}}},
        {"lower once, upper twice, lower again",
         {{'L', 0, {4}}, {'U', 0, {4}}, {'U', 0, {4}}, {'L', 1, {3}}}},
        {"each twice in turn completes on the later confirmation",
         {{'U', 0, {4}}, {'L', 0, {4}}, {'U', 0, {4}}, {'L', 1, {3}}}},
        {"the whole symbol on one line, seen in a second view", {{'W', 0, {}}, {'W', 0, {}}, {'M', 1, {3}}}},
        {"a completed symbol starts over", {{'U', 0, {4}}, {'U', 0, {4}}, {'L', 0, {4}}, {'L', 1, {3}}, {'U', 0, {4}}, {'L', 0, {4}}}},
    };
    for (const Sequence &q : sequences) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        OnlyStacked();
        int step = 0;
        for (const StackedStep &st : q.steps) {
            SCOPED_TRACE(testing::Message() << q.what << " step " << step++);
            const WalkRead r = WalkStacked(st.row == 'U' ? s.Upper() : st.row == 'L' ? s.Lower() : s.Whole(), st.row == 'M' ? 8 : 0);
            EXPECT_EQ(r.answer, st.answer);
            EXPECT_EQ(r.attempts, st.attempts);
            if (st.answer == 1) {
                EXPECT_EQ(r.text, "20012345678909");
                EXPECT_EQ(r.codeType, 42);
            }
        }
    }
    Test_ResetDecoderStatics();
}

TEST(DataBarStacked, PartialRowsAreReportedAndTablesEmptiedByReset) {
    const OmniSymbol s = MakeOmni(123456789012ULL);
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    WalkStacked(s.Lower());
    LINE_AUX_ENTRY room[kLineSegmentCapacity] = {};
    LINE_AUX out{};
    out.segments = room;
    ASSERT_EQ(Line_CopyPartialSegment(&out), 1);
    ASSERT_EQ(out.segmentCount, 1);
    EXPECT_EQ(room[0].finder, s.rightFinder);
    EXPECT_EQ(room[0].present, 1);
    EXPECT_EQ(static_cast<int16_t>(Line_GetResultAuxDirection()), -2);
    i16 dirs[kLineAttemptLimit];
    ASSERT_EQ(Line_CopyAttemptDirections(dirs), 1);
    EXPECT_EQ(dirs[0], -2);
    WalkStacked(s.Lower());
    EXPECT_EQ(g_dataBarStacked.lowerVotes[0].count, 2);
    Line_Reset();
    for (const DATABAR_VOTE &v : g_dataBarStacked.lowerVotes) EXPECT_EQ(v.count, 0);
    // After the reset the lower row's two sightings are gone: two upper sightings complete nothing.
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 1);
    Test_ResetDecoderStatics();
}

// Blur closes a row's one-module guard space and the guard bar joins the outermost element:
// the lower row of 2001234567890 then reads as outside character 827 for 1563. Seen from a
// camera with the upper row misread by blur as 284 for 276, the two misreads pass the
// checksum together as 2059199088250. A character two modules too wide for its finder is
// refused, so those lines leave nothing in the vote tables and complete nothing.
TEST(DataBarStacked, ARowWithItsGuardJoinedIsRefused) {
    const OmniSymbol s = MakeOmni(2001234567890ULL);
    std::vector<int> joined = s.Lower();
    joined[joined.size() - 3] += 2;
    joined.resize(joined.size() - 2);
    const std::vector<int> blurredUpper =
        Cat({{1}, OmniCharWidths(284, true), FinderWidths(4), Reversed(OmniCharWidths(312, false)), {1}});
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(WalkStacked(blurredUpper).answer, 0);
        EXPECT_EQ(WalkStacked(joined).answer, 0);
    }
    for (const DATABAR_VOTE &v : g_dataBarStacked.lowerVotes) EXPECT_EQ(v.count, 0);
    EXPECT_EQ(g_dataBarStacked.upperVotes[0].count, 2);
    // The rows as printed still join, once the upper row leads its table.
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);  // level with the blurred one
    const WalkRead r = WalkStacked(s.Upper());
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.text, "20012345678909");
    Test_ResetDecoderStatics();
}

// Rows kept across images (the decoder's image count): an upper row of a new image that no
// stored one matches drops the upper rows of earlier images, and rows not seen for more than
// eight images are dropped; rows of one symbol seen a few images apart still join.
TEST(DataBarStacked, RowsOfEarlierImagesGiveWayAndAgeOut) {
    const OmniSymbol s = MakeOmni(2001234567890ULL);
    const OmniSymbol other = MakeOmni(2001234567890ULL + 4537077ULL * 5);  // another upper row
    for (const uint32_t gap : {1u, 8u, 9u}) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        OnlyStacked();
        g_state.imageSerial = 3;
        WalkStacked(s.Upper());
        WalkStacked(s.Upper());
        g_state.imageSerial = 3 + gap;
        EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
        const WalkRead r = WalkStacked(s.Lower());
        EXPECT_EQ(r.answer, gap <= kDataBarStaleImages ? 1 : 0) << gap;
    }
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    g_state.imageSerial = 3;
    WalkStacked(s.Upper());
    WalkStacked(s.Upper());
    g_state.imageSerial = 4;
    WalkStacked(other.Upper());
    const DATABAR_VOTE *t = g_dataBarStacked.upperVotes;
    EXPECT_EQ(t[0].count, 1);
    const auto leftInside = [](uint64_t v) { return static_cast<uint32_t>(v / 4537077ULL % 1597); };
    EXPECT_EQ(t[0].inside, leftInside(2001234567890ULL + 4537077ULL * 5));
    EXPECT_EQ(t[1].count, 0);
    // In one image nothing is dropped: the first row comes back as a new entry.
    WalkStacked(s.Upper());
    EXPECT_EQ(t[0].count, 1);
    EXPECT_EQ(t[1].count, 1);
    EXPECT_EQ(t[1].inside, leftInside(2001234567890ULL));
    Test_ResetDecoderStatics();
}

// A light-on-dark stacked symbol: every colour swaps, so each row's outermost element has
// the other row's colour and the upper row reads as a lower one (and the reverse); any join
// of such rows is wrong (it passes the checksum one time in 79). Their guards are not the
// guards of the row they read as: they are not voted and complete nothing.
TEST(DataBarStacked, RowsWhoseGuardsAreTheOtherRowsAreNotVoted) {
    const OmniSymbol s = MakeOmni(2001234567890ULL);
    // The dark ground becomes the first bar of the line.
    const std::vector<int> upperInverted = Cat({{6, 1}, s.lo, FinderWidths(s.leftFinder), Reversed(s.li), {1, 6}});
    const std::vector<int> lowerInverted =
        Cat({{6, 1, 1}, s.ri, Reversed(FinderWidths(s.rightFinder)), Reversed(s.ro), {1, 1, 6}});
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(WalkStacked(upperInverted).answer, 0);
        EXPECT_EQ(WalkStacked(lowerInverted).answer, 0);
    }
    for (const DATABAR_VOTE &v : g_dataBarStacked.upperVotes) EXPECT_EQ(v.count, 0);
    for (const DATABAR_VOTE &v : g_dataBarStacked.lowerVotes) EXPECT_EQ(v.count, 0);
    // The rows as printed, with their guards, join.
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
    const WalkRead r = WalkStacked(s.Lower());
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.text, "20012345678909");
    Test_ResetDecoderStatics();
}

// Only the leaders of both tables are joined (seen twice or more, and more often than every
// other row of the table): an upper row seen less often than another one, or as often, waits
// until it leads.
TEST(DataBarStacked, OnlyLeadingRowsJoin) {
    const OmniSymbol s = MakeOmni(2001234567890ULL);
    const OmniSymbol other = MakeOmni(2001234567890ULL + 4537077ULL * 5);  // another upper row
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    for (int k = 0; k < 3; ++k) WalkStacked(other.Upper());
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);
    EXPECT_EQ(WalkStacked(s.Lower()).answer, 0);  // the upper row is seen 2 times against 3
    EXPECT_EQ(WalkStacked(s.Upper()).answer, 0);  // level with the other: no leader
    const WalkRead r = WalkStacked(s.Upper());     // ahead
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.text, "20012345678909");
    Test_ResetDecoderStatics();
}

TEST(DataBarStacked, AFifthUpperRowReplacesTheLeastCounted) {
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    const uint64_t values[] = {1, 20000000, 300000000000ULL, 4000000000000ULL, 5555555555555ULL};
    // Entries 0 and 2 seen twice, 1 and 3 once: the fifth row goes to entry 1 (lowest count, lowest index).
    for (int k = 0; k < 4; ++k) WalkStacked(MakeOmni(values[k]).Upper());
    WalkStacked(MakeOmni(values[0]).Upper());
    WalkStacked(MakeOmni(values[2]).Upper());
    const OmniSymbol fifth = MakeOmni(values[4]);
    WalkStacked(fifth.Upper());
    const DATABAR_VOTE *t = g_dataBarStacked.upperVotes;
    EXPECT_EQ(t[0].count, 2);
    EXPECT_EQ(t[1].count, 1);
    EXPECT_EQ(t[1].finder, fifth.leftFinder);
    EXPECT_EQ(t[2].count, 2);
    EXPECT_EQ(t[3].finder, MakeOmni(values[3]).leftFinder);
    // All equal at first: replaced from entry 0.
    Test_ResetDecoderStatics();
    SetDataBarWords();
    OnlyStacked();
    for (int k = 0; k < 5; ++k) WalkStacked(MakeOmni(values[k]).Upper());
    EXPECT_EQ(g_dataBarStacked.upperVotes[0].finder, fifth.leftFinder);
    EXPECT_EQ(g_dataBarStacked.upperVotes[0].count, 1);
    Test_ResetDecoderStatics();
}

struct VerifyCase {
    const char *what;
    bool linked;
    uint32_t dataBarWord;   // ORed into the enabled word; kFlagEnabled cleared when disabled is set
    bool dataBarOn;
    uint32_t composite;
    int answer;
    std::string text;
    uint16_t link;
    std::vector<uint8_t> attempts;
};

TEST(DataBarResults, PermissionPrefixAndLengths) {
    const VerifyCase cases[] = {
        {"linked, DataBar off, composite on", true, 0, false, kFlagEnabled, 1, "20012345678909", 7, {3}},
        {"unlinked, DataBar off, composite on", false, 0, false, kFlagEnabled, 0, "", 0, {1}},
        // Refused by records 17 to 19 without a log entry; record 20 then reads one of its
        // pairs as an Expanded-like pair and logs a partial row.
        {"linked, DataBar on, composite off", true, 0, true, 0, 0, "", 7, {5}},
        {"01 prefix", false, 1u << 31, true, 0, 1, "0120012345678909", 0, {3}},
        {"prefix and lengths 14..14", false, (1u << 31) | 0x0E0E, true, 0, 0, "", 0, {2}},
        {"lengths 16 and 20 with prefix", false, (1u << 31) | 0x1410, true, 0, 1, "0120012345678909", 0, {3}},
    };
    for (const VerifyCase &c : cases) {
        SCOPED_TRACE(c.what);
        Test_ResetDecoderStatics();
        SetDataBarWords(0, c.composite);
        uint32_t &w = g_params.flagsWord[kSymDataBar];
        if ((c.dataBarWord & 0xFFFF) != 0) w &= ~0xFFFFu;
        w |= c.dataBarWord;
        if (!c.dataBarOn) w &= ~kFlagEnabled;
        EdgeLine line = MakeEdgeLine(MakeOmni(2001234567890ULL, c.linked).Whole(), {.moduleSamples = 3});
        const WalkRead r = WalkInTwoViews(line);
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.text, c.text);
        if (c.answer == 1) {
            EXPECT_EQ(r.link, c.link);
        }
        // Records 17 and 18 both try the line; only the one that reads it logs.
        std::vector<uint8_t> logged;
        for (uint8_t a : r.attempts)
            if (a != 0) logged.push_back(a);
        EXPECT_EQ(logged, c.attempts);
    }
    Test_ResetDecoderStatics();
}

}  // namespace
