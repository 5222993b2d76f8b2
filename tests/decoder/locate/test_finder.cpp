// The 2D finder framework: lines handed to a recording table, pass gating, finishers,
// arbitration, edge thresholds and the test for regions crossed by bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/params.h"
#include "locate/finder.h"
#include "locate/finder_services.h"
#include "test_finder_fake.h"
#include "test_finder_support.h"

namespace {

using finder_test::Box;
using finder_test::Call;
using finder_test::g_recorder;
using finder_test::Grey;
using finder_test::kFakeTable;
using vexo::g_finderState;

// Runs the region passes with a table of recording fakes and checks what its slots were handed,
// then checks what the passes rest on: the linear test, arbitration, edge thresholds and small
// numeric helpers. A pass test installs a grey frame, lets Run reset the table and scan a region,
// and reads the log in g_recorder. The log, the finder state and the QR queue are globals, so a
// test that counts the calls of several scans replaces the recorder in between. The last test
// turns to the real registered table.
class FinderRunTest : public finder_test::FinderTest {
protected:
    // The recorder is a global that outlives a test; without a new one, calls and switches of the
    // previous test would carry over.
    void SetUp() override {
        FinderTest::SetUp();
        g_recorder = finder_test::Recorder{};
    }
    // Resets first, because the scan depends on what the reset leaves: an unlocked finder state
    // and, through the fake of entry 0, the queue positions without which no line is handed out.
    // The count is 4 although three entries have slots, so a run also meets an entry with only
    // null slots.
    int Run(vexo::REGION_QUAD *region, vexo::REGION_QUAD *unaligned = nullptr) {
        vexo::Loc_ResetFinderTable(kFakeTable, 4, region, unaligned);
        return vexo::Loc_RunFinderTable(kFakeTable, 4, region);
    }
    // A frame with texture but no bars: a few blocks, so that lines have edges.
    Grey Textured() {
        // Fill boxes are half open: the block covers x 50..59 and rows 90..129, the bar x 30..89
        // and rows 105 and 106. Too few edges repeat for the linear test to claim the region
        // before the passes begin.
        Grey g(200, 200, 190);
        g.Fill(50, 90, 60, 130, 40);
        g.Fill(30, 105, 90, 107, 60);
        return g;
    }
};

// The right and bottom bounds are exclusive, so a region 40 wide and 12 high gives 40 / 4 = 10
// columns and 12 / 4 = 3 rows; neither 80 nor 112 appears.
TEST_F(FinderRunTest, EveryFourthRowThenEveryFourthColumnReachesEverySlot) {
    Grey g = Textured();
    Install(g);
    vexo::REGION_QUAD region = Box(40, 100, 80, 112);
    vexo::REGION_QUAD unaligned = Box(41, 99, 81, 113);
    EXPECT_EQ(Run(&region, &unaligned), 0);

    const std::vector<int> rows = {100, 104, 108};
    const std::vector<int> cols = {40, 44, 48, 52, 56, 60, 64, 68, 72, 76};
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(g_recorder.Positions(e, 'r'), rows);
        EXPECT_EQ(g_recorder.Positions(e, 'c'), cols);
        EXPECT_EQ(g_recorder.Count(e, 'Z'), 1);
        EXPECT_EQ(g_recorder.Count(e, 'R'), 1);
        EXPECT_EQ(g_recorder.Count(e, 'C'), 1);
    }
    // Resets first, in table order, with both pointers as given.
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(g_recorder.calls[e].kind, 'Z');
        EXPECT_EQ(g_recorder.calls[e].entry, e);
        EXPECT_EQ(g_recorder.calls[e].region, &region);
        EXPECT_EQ(g_recorder.calls[e].unaligned, &unaligned);
    }
    // Per line, entries in table order; rows, row finishers, columns, column finishers.
    std::string kinds;
    // Three rows for three entries make nine r, ten columns make thirty c. The string proves the
    // order of the phases, not which entry made a call.
    for (const Call &c : g_recorder.calls) kinds += c.kind;
    EXPECT_EQ(kinds, "ZZZ" "rrrrrrrrr" "RRR" + std::string(30, 'c') + "CCC");

    for (const Call &c : g_recorder.calls) {
        // Each line runs kFinderLineMargin (8) beyond the region at both ends.
        if (c.kind == 'r') {
            // A row starts at 40 - 8 = 32 and ends before 80 + 8 = 88, hence 56 samples. The base
            // is that start in sixteenths of a pixel, and the limit is the last row of the frame,
            // 199.
            EXPECT_EQ(c.direction, 1);
            EXPECT_EQ(c.sampleCount, 40 + 16);
            EXPECT_EQ(c.base, 32 * 16);
            EXPECT_EQ(c.limit, 199);
            EXPECT_EQ(c.samples, g.pixels.data() + c.linePosition * 200 + 32);
            EXPECT_EQ(c.region, &region);
        } else if (c.kind == 'c') {
            // A column starts at row 100 - 8 = 92 and takes 12 + 16 = 28 samples. Its limit is its
            // own position, unlike that of a row.
            EXPECT_EQ(c.direction, 0);
            EXPECT_EQ(c.sampleCount, 12 + 16);
            EXPECT_EQ(c.base, 92 * 16);
            EXPECT_EQ(c.limit, c.linePosition);
            EXPECT_EQ(c.samples, g.pixels.data() + 92 * 200 + c.linePosition);
        }
    }
}

// Two records take turns, so a handler can compare a line with the one before it without copying
// edges. A pointer kept beyond the following line no longer describes the same line, because its
// record is filled again.
TEST_F(FinderRunTest, FirstLineOfAPassGetsAnEmptyPreviousRecordThenTheRecordsAlternate) {
    Grey g = Textured();
    Install(g);
    vexo::REGION_QUAD region = Box(40, 100, 80, 112);
    Run(&region);
    for (char kind : {'r', 'c'}) {
        SCOPED_TRACE(kind);
        std::vector<Call> lines;
        for (const Call &c : g_recorder.calls)
            if (c.entry == 0 && c.kind == kind) lines.push_back(c);
        ASSERT_GE(lines.size(), 3u);
        // The previous pointer is set even on the first line; a handler has to recognise the
        // absent predecessor by its null samples and zero counts.
        ASSERT_NE(lines[0].previous, nullptr);
        EXPECT_EQ(lines[0].previousSamples, nullptr);
        EXPECT_EQ(lines[0].previousEdgeCount, 0);
        EXPECT_EQ(lines[0].previousSampleCount, 0);
        EXPECT_EQ(lines[0].previousDirectionCounts, 0);
        for (size_t k = 1; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].previous, lines[k - 1].current);
            EXPECT_EQ(lines[k].previousLinePosition, lines[k - 1].linePosition);
            EXPECT_EQ(lines[k].previousEdgeCount, lines[k - 1].edgeCount);
            // Separate records and separate edge storage are both needed: building the new line
            // would otherwise destroy the edges that handlers compare it with.
            EXPECT_NE(lines[k].current, lines[k - 1].current);
            EXPECT_NE(lines[k].edges, lines[k - 1].edges);
        }
        EXPECT_EQ(lines[2].current, lines[0].current);
        // The records keep their edges in the framework's storage, first record first.
        EXPECT_EQ(lines[0].edges, g_finderState.edges[0]);
        EXPECT_EQ(lines[1].edges, g_finderState.edges[1]);
        EXPECT_EQ(lines[0].capacity, vexo::kFinderLineEdges);
        EXPECT_EQ(lines[0].ratio, 102);
        EXPECT_EQ(lines[0].minStep, 6);
    }
    // The row through the dark block at x 50..59 has its two edges.
    const auto row = std::find_if(g_recorder.calls.begin(), g_recorder.calls.end(),
                                  [](const Call &c) { return c.kind == 'r' && c.linePosition == 100; });
    ASSERT_NE(row, g_recorder.calls.end());
    // 190 falls to 40 on entering the block and rises again on leaving it; the bar at rows 105 and
    // 106 does not touch this row.
    EXPECT_EQ(row->edgeCount, 2);
}

TEST_F(FinderRunTest, WantsSlotsGateLinesAndFinishersOfTheirPass) {
    struct Case {
        int wantsRows[3];
        int wantsColumns[3];
    } const cases[] = {
        {{1, 0, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, 0, 0}},
        {{2, 1, -1}, {1, 3, 0}},  // only 1 takes part
    };
    Grey g = Textured();
    Install(g);
    for (const Case &c : cases) {
        g_recorder = finder_test::Recorder{};
        std::copy(std::begin(c.wantsRows), std::end(c.wantsRows), g_recorder.wantsRows);
        std::copy(std::begin(c.wantsColumns), std::end(c.wantsColumns), g_recorder.wantsColumns);
        vexo::REGION_QUAD region = Box(40, 100, 80, 112);
        Run(&region);
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(testing::Message() << "case wantsRows " << c.wantsRows[0] << c.wantsRows[1] << c.wantsRows[2]
                                            << " entry " << e);
            // The answer must equal 1 and is not merely tested for truth: 2, 3 and -1 leave an
            // entry out just as 0 does, finisher included.
            const bool rows = c.wantsRows[e] == 1, columns = c.wantsColumns[e] == 1;
            EXPECT_EQ(g_recorder.Count(e, 'r'), rows ? 3 : 0);
            EXPECT_EQ(g_recorder.Count(e, 'R'), rows ? 1 : 0);
            EXPECT_EQ(g_recorder.Count(e, 'c'), columns ? 10 : 0);
            EXPECT_EQ(g_recorder.Count(e, 'C'), columns ? 1 : 0);
        }
    }
}

// Both axes are inverted, so neither pass has a line to scan. A finisher therefore cannot assume
// that a line handler of its pass ran before it.
TEST_F(FinderRunTest, FinishersRunWhenNoLineIsScanned) {
    Grey g = Textured();
    Install(g);
    vexo::REGION_QUAD flat = Box(80, 112, 40, 100);  // TL.y >= BR.y and TL.x >= TR.x
    EXPECT_EQ(Run(&flat), 0);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(g_recorder.Count(e, 'r') + g_recorder.Count(e, 'c'), 0);
        EXPECT_EQ(g_recorder.Count(e, 'R'), 1);
        EXPECT_EQ(g_recorder.Count(e, 'C'), 1);
    }
}

// With the switch off, the fake reset leaves the queue positions null. The scan stops on this only
// after building the edges of a line, so the storage shows a trace although no handler was called.
TEST_F(FinderRunTest, WithoutTheQrQueueEachPassEndsAfterBuildingItsFirstLine) {
    Grey g = Textured();
    Install(g);
    g_recorder.setQueue = false;
    vexo::REGION_QUAD region = Box(40, 100, 80, 112);
    EXPECT_EQ(Run(&region), 0);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(g_recorder.Count(e, 'r') + g_recorder.Count(e, 'c'), 0);
        EXPECT_EQ(g_recorder.Count(e, 'R'), 1);
        EXPECT_EQ(g_recorder.Count(e, 'C'), 1);
    }
    // The first column (x 40, rows 100..111) crosses the bar at rows 105, 106: its two edges
    // were built into the first record; the second record was never filled.
    EXPECT_NE(g_finderState.edges[0][0].flags, 0);
    EXPECT_NE(g_finderState.edges[0][1].flags, 0);
    for (const vexo::EDGE_ITEM &item : g_finderState.edges[1]) ASSERT_EQ(item.flags, 0);
}

// Clipping keeps the grid anchored at the region's corner: steps of 4 from -6 give -6, -2, 2 and
// so on to 198, so the first line in the frame is 2, not 0. The samples are cut as well, to the
// full 200 from base 0.
TEST_F(FinderRunTest, RegionsOutsideTheFrameAreCutToIt) {
    Grey g = Textured();
    Install(g);
    vexo::REGION_QUAD region = Box(-6, -6, 230, 210);
    Run(&region);
    const std::vector<int> rows = g_recorder.Positions(0, 'r');
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 2);  // -6, -2 lie above the frame
    EXPECT_EQ(rows.back(), 198);
    const std::vector<int> cols = g_recorder.Positions(0, 'c');
    EXPECT_EQ(cols.front(), 2);
    EXPECT_EQ(cols.back(), 198);
    for (const Call &c : g_recorder.calls) {
        if (c.kind == 'r') {
            ASSERT_EQ(c.sampleCount, 200);
            ASSERT_EQ(c.base, 0);
        }
        if (c.kind == 'c') {
            ASSERT_EQ(c.sampleCount, 200);
        }
    }
    // Coordinates at the ends of the 32-bit range.
    g_recorder = finder_test::Recorder{};
    // INT32_MIN is a multiple of 4, so its grid meets 0 and ends at 196 in a frame of 200.
    // Subtracting the margin from it in 32 bits would overflow, and stepping up from it line by
    // line would take over 500 million steps to reach the frame.
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    vexo::REGION_QUAD huge = Box(lo, lo, hi, hi);
    Run(&huge);
    EXPECT_EQ(g_recorder.Positions(0, 'r').front(), 0);
    EXPECT_EQ(g_recorder.Positions(0, 'r').back(), 196);
    vexo::u32 step = 0;
    vexo::Loc_QuadMidlineThresholds(&huge, &step);
    EXPECT_EQ(vexo::Loc_RegionDropRatio(&huge), 102);
}

// Both successes are raised on row 104, 6 before 4, yet 4 wins: the choice goes by id, not by
// time. It is made after the whole line has been handed out, so entries on row 104 still see the
// unlocked state and row 108 is the first to see the lock.
TEST_F(FinderRunTest, TheLowestRaisedFinderIsLockedFromTheNextLineOn) {
    Grey g = Textured();
    Install(g);
    g_recorder.raiseId[1] = 6;
    g_recorder.raiseAt[1] = 104;
    g_recorder.raiseId[2] = 4;
    g_recorder.raiseAt[2] = 104;
    vexo::REGION_QUAD region = Box(40, 100, 80, 112);
    Run(&region);
    for (const Call &c : g_recorder.calls) {
        if (c.kind != 'r' && c.kind != 'c') continue;
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.linePosition);
        const bool locked = c.kind == 'c' || c.linePosition > 104;
        EXPECT_EQ(c.lockFlag, locked ? 1 : 0);
        EXPECT_EQ(c.lockedId, locked ? 4 : 0x7fff);
    }
    EXPECT_EQ(vexo::Loc_GetWinningFinder(), 4);
    // Finder 6 succeeded on the same row, and losing the lock did not clear its success byte.
    EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(4), 1);
    // The next region starts unlocked.
    vexo::Loc_ResetFinderTable(kFakeTable, 4, &region, nullptr);
    EXPECT_EQ(g_finderState.lockFlag, 0);
    EXPECT_EQ(g_finderState.lockedId, 0x7fff);
    EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(9), 0);
}

// Twelve bars make the linear test answer 1, and the run returns that before asking a wants slot.
// Finishers are skipped too, so in such a region a finder sees its reset and nothing more.
TEST_F(FinderRunTest, ARegionCrossedByBarsAsksNoFinder) {
    Grey g(300, 200);
    g.VerticalBars(70, 12, 4, 12, 40, 160);
    Install(g);
    vexo::REGION_QUAD region = Box(50, 50, 250, 150);
    vexo::Loc_ResetFinderTable(kFakeTable, 4, &region, nullptr);
    const size_t resets = g_recorder.calls.size();
    EXPECT_EQ(vexo::Loc_RunFinderTable(kFakeTable, 4, &region), 1);
    EXPECT_EQ(g_recorder.calls.size(), resets);
    EXPECT_EQ(g_recorder.wantsAsked, 0);
}

// ---- The linear test.

struct LinearCase {
    const char *what;
    bool horizontal;  // bars across the rows instead of the columns
    int bars;
    int shortBarTop;  // -1: every bar spans rows (columns) 40..160; else the last bar starts here
    int expect;
};

// The cases put the limit at nine matching falling edges. Eight bars fail; a bar missing on one
// line costs one match, so 9 bars leave 8 and fail while 10 leave 9 and pass.
TEST_F(FinderRunTest, ThreeParallelLinesWithTheSameFallingEdgesMakeARegionLinear) {
    const LinearCase cases[] = {
        {"12 vertical bars", false, 12, -1, 1},
        {"9 vertical bars", false, 9, -1, 1},
        {"8 vertical bars", false, 8, -1, 0},
        {"9 bars, one missing 8 px above the midline", false, 9, 94, 0},
        {"10 bars, one missing 8 px above the midline", false, 10, 94, 1},
        {"12 horizontal bars: the second direction", true, 12, -1, 1},
        {"8 horizontal bars", true, 8, -1, 0},
    };
    for (const LinearCase &c : cases) {
        SCOPED_TRACE(c.what);
        Grey g(300, 300);
        const int pitch = 12;
        if (c.horizontal) {
            g.HorizontalBars(60, c.bars, 4, pitch, 40, 260);
        } else {
            g.VerticalBars(70, c.bars, 4, pitch, 40, 160);
        }
        if (c.shortBarTop >= 0) {
            // Paints the top of the last bar back to the background. The midline is y = (50 + 150)
            // / 2 = 100; with the bar starting at 94, the line at 92 misses it and the one at 100
            // still crosses it.
            const int x = 70 + (c.bars - 1) * pitch;
            g.Fill(x, 40, x + 4, c.shortBarTop, 200);
        }
        Install(g);
        // The horizontal case needs a taller region: 12 bars from y 60 reach down to 60 + 11 * 12
        // + 4 = 196, which a bottom of 150 would cut off.
        vexo::REGION_QUAD region = c.horizontal ? Box(50, 50, 250, 220) : Box(50, 50, 250, 150);
        EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), c.expect);
    }
}

TEST_F(FinderRunTest, ParallelLinesReportTheLastPairsCounts) {
    Grey g(300, 200);
    g.VerticalBars(70, 11, 4, 12, 40, 160);
    Install(g);
    const vexo::REGION_QUAD r = Box(50, 50, 250, 150);
    // No real count is -1, so the value shows whether an output was written. After an early 0 the
    // outputs keep what they held, and a caller must not take them for counts.
    vexo::i32 minCount = -1, matched = -1;
    EXPECT_EQ(vexo::Loc_ParallelLinesMatch(r.c[0], r.c[1], r.c[2], r.c[3], 0, &minCount, &matched), 1);
    EXPECT_EQ(minCount, 11);
    EXPECT_EQ(matched, 11);
    // Too few edges: nothing written.
    Grey few(300, 200);
    few.VerticalBars(70, 5, 4, 12, 40, 160);
    Install(few);
    minCount = matched = -1;
    EXPECT_EQ(vexo::Loc_ParallelLinesMatch(r.c[0], r.c[1], r.c[2], r.c[3], 0, &minCount, &matched), 0);
    EXPECT_EQ(minCount, -1);
    EXPECT_EQ(matched, -1);
}

TEST_F(FinderRunTest, TheLinearTestUsesTheCurrentEdgeThresholds) {
    Grey g(300, 200);
    g.VerticalBars(70, 12, 4, 12, 40, 160, 170);  // steps of 30 on 200
    Install(g);
    vexo::REGION_QUAD region = Box(50, 50, 250, 150);
    EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), 1);
    // Either threshold alone can drop the edges. A least step of 40 exceeds the 30 between bar and
    // background; further down, a ratio of 300 exceeds the relative drop of 30 * 1024 / 200 = 153.
    vexo::g_edgeThresholds = {102, 40};
    EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), 0);
    vexo::g_edgeThresholds = {300, 6};
    EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), 0);
}

TEST_F(FinderRunTest, NothingIsReadWithoutAFrameOrScratch) {
    vexo::REGION_QUAD region = Box(0, 0, 100, 100);
    EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), 0);
    EXPECT_EQ(vexo::Loc_RunFinderTable(kFakeTable, 4, &region), 0);
    EXPECT_EQ(vexo::Loc_RunFinderTable(kFakeTable, 4, nullptr), 0);
    vexo::u32 step = 0;
    // A caller gets usable thresholds even without a frame: the defaults 102 and 6.
    EXPECT_EQ(vexo::Loc_QuadMidlineThresholds(&region, &step), 102);
    EXPECT_EQ(step, 6u);
    Grey g(120, 120);
    // Pointer and size are set by hand instead of through Install, so that there is a frame but no
    // scratch; the frame alone is not enough for the linear test.
    vexo::Pix_SetImagePointer(g.pixels.data());
    vexo::Pix_SetImageSize(120, 120);
    EXPECT_EQ(vexo::Loc_RegionLooksLinear(&region), 0);  // no second buffer
}

// ---- Arbitration.

TEST_F(FinderRunTest, ArbitrationExamples) {
    struct Case {
        std::vector<int> raised;
        int lock;
        int otherThan2, otherThan3, otherThan9;
    } const cases[] = {
        {{4, 6}, 4, 1, 1, 1},
        {{}, 127, 0, 0, 0},
        {{2}, 2, 0, 1, 1},
        {{3}, 3, 1, 0, 1},
        {{6, 2, 5}, 2, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "raised " << c.raised.size() << " first "
                                        << (c.raised.empty() ? -1 : c.raised[0]));
        g_finderState = vexo::FINDER_STATE{};
        g_finderState.lockedId = 0x7fff;
        for (int id : c.raised) g_finderState.success[id] = 1;
        // A finder's own success does not count: with only 2 raised the answer is 0 for 2, but 1
        // for 3 and 9.
        EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(2), c.otherThan2);
        EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(3), c.otherThan3);
        EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(9), c.otherThan9);
        // -1 leaves no finder out, so the question becomes whether any of them succeeded.
        EXPECT_EQ(vexo::Loc_OtherFinderSucceeded(-1), c.raised.empty() ? 0 : 1);
        EXPECT_EQ(vexo::Loc_LockWinningFinder(), c.lock);
        EXPECT_EQ(g_finderState.lockFlag, c.raised.empty() ? 0 : 1);
        EXPECT_EQ(g_finderState.lockedId, c.raised.empty() ? 0x7fff : c.lock);
        // Once locked, the winner stays even when a lower id rises.
        g_finderState.success[2] = 1;
        // Where nothing was raised before, no lock exists yet, so the query itself picks up the
        // new success and answers 2.
        EXPECT_EQ(vexo::Loc_GetWinningFinder(), c.raised.empty() ? 2 : c.lock);
    }
}

// ---- Edge thresholds.

TEST_F(FinderRunTest, EdgeThresholdExamples) {
    struct Case {
        std::vector<uint8_t> samples;
        int minDrop, ratio;
        int expectRatio;
        vexo::u32 expectStep;
    } const cases[] = {
        {{200, 50, 50, 50}, 6, 102, 125, 6},
        {{200, 200, 50, 50}, 6, 102, 102, 6},  // the descent after a flat step is not examined
        {{200, 50, 200, 50, 200, 50, 200, 50, 200, 50, 200}, 6, 102, 538, 105},
        {{}, 6, 102, 102, 6},
        {{9}, 6, 102, 102, 6},
        {{200, 195, 200, 195, 200, 195, 200, 195, 200, 195, 200}, 6, 102, 102, 6},  // drops of 5
        {{200, 190, 200, 190, 200, 190, 200, 190, 200, 190, 200}, 6, 102, 102, 6},  // below the ratio
        {{200, 190, 200, 190, 200, 190, 200, 190, 200, 190, 200}, 6, 40, 102, 7},   // 51 -> 36, 10 -> 7
        {{255, 200, 100, 0, 0}, 6, 102, 125, 6},  // one descent down to the last sample
    };
    // With a ratio of 40 the drops of 10 do count, but the returned ratio is not let below 102: 36
    // becomes 102 while the step of 7 stands.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "samples " << c.samples.size() << " ratio " << c.ratio);
        vexo::u32 step = 0xdead;
        EXPECT_EQ(vexo::Loc_EstimateEdgeThresholds(c.samples.data(), static_cast<int>(c.samples.size()), c.minDrop,
                                                   c.ratio, &step, 1280),
                  c.expectRatio);
        EXPECT_EQ(step, c.expectStep);
    }
}

TEST_F(FinderRunTest, EdgeThresholdsKeepAtMost128DescentsInTheScratch) {
    Grey g(100, 100);
    Install(g);
    std::vector<uint8_t> s;
    for (int k = 0; k < 200; ++k) {
        s.push_back(200);
        s.push_back(k < 128 ? 100 : 0);  // the later, deeper descents are not kept
    }
    vexo::u32 step = 0;
    // Seven tenths of the kept values: 512 gives 358 and 100 gives 70.
    EXPECT_EQ(vexo::Loc_EstimateEdgeThresholds(s.data(), static_cast<int>(s.size()), 6, 102, &step, 1280), 358);
    EXPECT_EQ(step, 70u);
    // The scratch holds two runs of 128 words, relative drops first and absolute drops after them.
    // Word 0 is 100 * 1024 / 200 = 512, and word 128 is the first absolute drop, 100.
    vexo::i32 words[2 * 128];
    std::memcpy(words, vexo::g_internalImage + 1280, sizeof(words));
    EXPECT_EQ(words[0], 512);
    EXPECT_EQ(words[127], 512);
    EXPECT_EQ(words[128], 100);
}

TEST_F(FinderRunTest, MidlineThresholdsComeFromTheSmoothedMidline) {
    Grey g(300, 200);
    g.VerticalBars(70, 12, 4, 12, 40, 160, 40);
    g.Fill(0, 0, 300, 100, 120);  // rows above the midline differ: they must not count
    Install(g);
    // (50 + 151) / 2 = 100.5 is cut to row 100, the first one below the flat fill. Row 99 holds
    // nothing but 120 and would give the default ratio.
    vexo::REGION_QUAD region = Box(50, 50, 250, 151);  // midline y = 100
    vexo::u32 step = 0;
    const int ratio = vexo::Loc_QuadMidlineThresholds(&region, &step);
    // The samples strictly between (50, 100) and (250, 100), smoothed 2-4-2.
    std::vector<uint8_t> s(g.pixels.begin() + 100 * 300 + 51, g.pixels.begin() + 100 * 300 + 250);
    // Each result is computed from unsmoothed neighbours, hence the second vector. The end samples
    // lack a neighbour and stay as they are; the weights add up to 8, which the shift by 3 divides
    // out.
    std::vector<uint8_t> smooth = s;
    for (size_t i = 1; i + 1 < s.size(); ++i) smooth[i] = static_cast<uint8_t>((2 * s[i - 1] + 4 * s[i] + 2 * s[i + 1]) >> 3);
    vexo::u32 expectStep = 0;
    const int expect = vexo::Loc_EstimateEdgeThresholds(smooth.data(), static_cast<int>(smooth.size()), 6, 102,
                                                        &expectStep, 4096);
    EXPECT_EQ(ratio, expect);
    EXPECT_EQ(step, expectStep);
    // Rules out agreement on the defaults: if both sides fell back to 102 and 6, the comparisons
    // above would hold and prove nothing.
    EXPECT_GT(ratio, 400);  // 12 deep descents: a real estimate
    EXPECT_GT(step, 60u);
}

// ---- Operations no stage calls.

TEST_F(FinderRunTest, SmallHelpers) {
    // A negative value only loses its sign, while a positive one is multiplied by ten. The wraps
    // below take off one turn: 6 - 4 = 2 and 17 - 16 = 1.
    EXPECT_EQ(vexo::Loc_AbsOrTimesTen(-7), 7);
    EXPECT_EQ(vexo::Loc_AbsOrTimesTen(0), 0);
    EXPECT_EQ(vexo::Loc_AbsOrTimesTen(7), 70);
    EXPECT_EQ(vexo::Loc_WrapDir4(3), 3);
    EXPECT_EQ(vexo::Loc_WrapDir4(4), 0);
    EXPECT_EQ(vexo::Loc_WrapDir4(6), 2);
    EXPECT_EQ(vexo::Loc_WrapDir16(15), 15);
    EXPECT_EQ(vexo::Loc_WrapDir16(17), 1);

    int v[] = {5, -1, 3, 3, 9, 0};
    vexo::Loc_BubbleSortInts(v, 6);
    EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{-1, 0, 3, 3, 5, 9}));
    int one[] = {4};
    vexo::Loc_BubbleSortInts(one, 1);
    vexo::Loc_BubbleSortInts(nullptr, 3);
    EXPECT_EQ(one[0], 4);

    uint8_t run[] = {10, 20, 40, 80, 160};
    // Works in place yet uses original values: the second result takes 20, not the freshly written
    // 22. The byte before the run is the first left neighbour and is then overwritten with the
    // run's original first sample, so it must exist and be writable, even for a run of one.
    vexo::Loc_SmoothRun121(run + 1, 4);
    // o[-1] = 10: (10 + 40 + 40) >> 2, (20 + 80 + 80) >> 2, (40 + 160 + 160) >> 2, last kept.
    EXPECT_EQ(std::vector<uint8_t>(run, run + 5), (std::vector<uint8_t>{20, 22, 45, 90, 160}));
    uint8_t single[] = {1, 2};
    vexo::Loc_SmoothRun121(single + 1, 1);
    EXPECT_EQ(single[0], 2);
    uint8_t none[] = {1, 2};
    vexo::Loc_SmoothRun121(none + 1, 0);
    EXPECT_EQ(none[0], 1);

    std::vector<uint8_t> image(10 * 8, 7);
    vexo::Loc_MarkEveryFourthRow(image.data(), 10, 8);
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 10; ++x) {
            // In a marked row x = 2 is 255, x = 3 is 0 and so on, while columns 0 and 1 keep their
            // 7. A width of 7 is refused altogether.
            const bool marked = (r == 2 || r == 6) && x >= 2;
            ASSERT_EQ(image[r * 10 + x], marked ? ((x - 2) % 2 == 0 ? 255 : 0) : 7) << r << "," << x;
        }
    }
    std::vector<uint8_t> narrow(7 * 8, 7);
    vexo::Loc_MarkEveryFourthRow(narrow.data(), 7, 8);
    EXPECT_TRUE(std::all_of(narrow.begin(), narrow.end(), [](uint8_t b) { return b == 7; }));
}

// The result is half the mean relative drop: 160 * 1024 / 200 = 819 gives 409, and 50 * 1024 / 200
// = 256 gives 128. A mean under 206, or no drop at all, gives 102 instead.
TEST_F(FinderRunTest, MeanRelativeDropAndRegionDropRatio) {
    const uint8_t deep[] = {200, 40, 200, 40, 200, 40};  // relative drop 819
    const uint8_t shallow[] = {200, 150, 200, 150};      // 256: below 206 after halving? mean 256 -> 128
    const uint8_t weak[] = {200, 170, 200, 170};         // 153: below 206
    const uint8_t rising[] = {10, 20, 30};
    vexo::i32 out[4] = {};
    // The fields are samples, output, output capacity, sample count, least drop and ratio. The
    // last two cases cut the capacity to 1 and remove the output; as the drops are equal, both
    // still give 409.
    const vexo::DROP_SCAN cases[] = {
        {deep, out, 4, 6, 6, 102},
        {shallow, out, 4, 4, 6, 102},
        {weak, out, 4, 4, 6, 102},
        {rising, out, 4, 3, 6, 102},
        {deep, out, 1, 6, 6, 102},
        {deep, nullptr, 4, 6, 6, 102},
    };
    const int expect[] = {409, 128, 102, 102, 409, 409};
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(vexo::Loc_MeanRelativeDrop(&cases[k]), expect[k]) << k;
    EXPECT_EQ(out[0], 819);
    EXPECT_EQ(vexo::Loc_MeanRelativeDrop(nullptr), 102);

    Grey g(300, 200);
    g.VerticalBars(60, 20, 5, 10, 0, 200, 40);  // 160 / 200 = relative 819 on every row
    Install(g);
    vexo::REGION_QUAD region = Box(50, 40, 280, 140);
    EXPECT_EQ(vexo::Loc_RegionDropRatio(&region), 409);
    vexo::REGION_QUAD low = Box(50, 40, 280, 43);  // fewer than four rows
    EXPECT_EQ(vexo::Loc_RegionDropRatio(&low), 102);
    // x 0..39 ends before the first bar at 60, so these rows have no drop and the default is
    // returned.
    vexo::REGION_QUAD flat = Box(0, 0, 40, 100);
    EXPECT_EQ(vexo::Loc_RegionDropRatio(&flat), 102);
}

// ---- The registered table.

TEST_F(FinderRunTest, TheTableRegistersEachFinderInItsSlots) {
    const vexo::FINDER_MODULE *t = vexo::g_finderTable;
    // Turns an entry into eight presence flags in slot order, so a handler registered in the wrong
    // slot shows as a wrong pattern.
    auto filled = [](const vexo::FINDER_MODULE &m) {
        return std::vector<bool>{m.reset != nullptr,        m.wantsRows != nullptr,  m.rowLine != nullptr,
                                 m.rowsDone != nullptr,     m.wantsColumns != nullptr, m.columnLine != nullptr,
                                 m.columnsDone != nullptr,  m.spare != nullptr};
    };
    EXPECT_EQ(filled(t[0]), (std::vector<bool>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(filled(t[1]), (std::vector<bool>{1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(filled(t[2]), (std::vector<bool>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(filled(t[3]), (std::vector<bool>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(filled(t[4]), (std::vector<bool>{1, 1, 1, 0, 1, 1, 0, 0}));
    EXPECT_EQ(filled(t[5]), (std::vector<bool>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t[0].reset, &vexo::QR_FinderReset);
    EXPECT_EQ(t[1].reset, &vexo::DM_FinderReset);
    EXPECT_EQ(t[2].reset, &vexo::Maxi_FinderReset);
    EXPECT_EQ(t[3].reset, &vexo::Azt_FinderReset);
    EXPECT_EQ(t[4].rowLine, t[4].columnLine);

    // The wants slots follow the enable bits; the QR reset sets up the queue.
    EXPECT_EQ(t[0].wantsRows(), 0);
    // Micro QR alone is enough to make the QR entry take part; the sum of 0 further down shows
    // that entries 2 to 4 do not react to bits of others.
    vexo::g_params.flagsWord[vexo::kSymMicroQr] |= vexo::kFlagEnabled;
    EXPECT_EQ(t[0].wantsRows(), 1);
    vexo::g_params.flagsWord[vexo::kSymDataMatrix] |= vexo::kFlagEnabled;
    EXPECT_EQ(t[1].wantsRows() + t[1].wantsColumns(), 2);
    EXPECT_EQ(t[2].wantsRows() + t[3].wantsRows() + t[4].wantsRows() + t[4].wantsColumns(), 0);
    vexo::REGION_QUAD region = Box(10, 10, 50, 50);
    // The positions must be null beforehand, or the checks after the reset would prove nothing.
    EXPECT_EQ(vexo::g_qrFinderQueue.read, nullptr);
    vexo::Loc_ResetFinders(&region, &region);
    EXPECT_NE(vexo::g_qrFinderQueue.read, nullptr);
    EXPECT_NE(vexo::g_qrFinderQueue.write, nullptr);
    Grey g(100, 100);
    Install(g);
    // A blank frame gives the enabled finders no edges, so the run ends normally and 127 reports
    // that nobody won.
    EXPECT_EQ(vexo::Loc_RunFinders(&region), 0);
    EXPECT_EQ(vexo::Loc_GetWinningFinder(), 127);
}

}  // namespace
