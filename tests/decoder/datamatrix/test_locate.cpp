// Locating and sizing and edge measurement as tables: transitions, noise, classes, the class
// chain, module votes and size snapping; the line fit, peaks, searches and windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "datamatrix/dm_driver.h"
#include "datamatrix/dm_line_walk.h"
#include "datamatrix/dm_locate.h"
#include "datamatrix/test_hooks_dm.h"
#include "dm_test_util.h"

namespace {

using vexo::GEO_POINT;
using vexo::SLOPE_LINE;

class DmLocateTest : public dmtest::DmTest {
protected:
    void TearDown() override { vexo::Test_SetDmLocateCalls(nullptr); }
    // Fills the installed 752 x 480 frame from a function of the pixel.
    void Paint(const std::function<int(int, int)> &grey) {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 752; ++x) frame_[static_cast<size_t>(y) * 752 + x] = static_cast<uint8_t>(grey(x, y));
    }
};

TEST_F(DmLocateTest, TransitionCounts) {
    struct Case {
        std::vector<uint8_t> s;
        int t, count;
    };
    const Case cases[] = {
        {{200, 200, 50, 50, 200, 200}, 10, 2}, {{200, 198, 50, 52, 200, 190}, 10, 3},
        {{100, 120, 100, 120, 100}, 15, 4},    {{100, 120, 100, 120, 100}, 25, 0},
        {{200, 150, 150, 100}, 40, 2},         {{200, 150, 150, 100}, 60, 0},
        {{100, 105, 100, 104}, 0, 2},  // threshold 0 counts swings of 5 or more
        {{100}, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vexo::DM_CountTransitionsChecked(c.s.data(), static_cast<int>(c.s.size()), c.t), c.count)
            << "t " << c.t << " first " << int(c.s[0]);
}

TEST_F(DmLocateTest, QuietZoneWithoutSwingGivesNoiseSixAndThresholdSix) {
    uint8_t hist[256] = {};
    EXPECT_EQ(vexo::DM_NoiseLevelFromHistogram(hist), 6);
    hist[20] = 5;
    hist[21] = 2;
    hist[22] = 2;  // window 19..22 sums 9 with bin 22 above 1
    EXPECT_EQ(vexo::DM_NoiseLevelFromHistogram(hist), 22);
    GEO_POINT e1{300, 100}, c{300, 300}, e2{500, 300};
    vexo::DM_ClassifyLayout(frame_.data(), &e1, &c, &e2, 1);
    EXPECT_EQ(vexo::DM_GetNoiseThreshold(), 6);
}

// An L of one-module arms (6 px) on plain ground has no layout, whatever lies beyond the
// lines beside its arms (dots like a timing side over the far quarter, the benchmark's
// textured Ls); with modules of either shade beside the arms it is classified.
TEST_F(DmLocateTest, AnLWithNothingBesideItsArmsHasNoLayout) {
    enum class Inside { kPlain, kFarDots, kModules, kOneModuleColumn };
    struct Case {
        Inside inside;
        bool classified;
    };
    const Case cases[] = {
        {Inside::kPlain, false}, {Inside::kFarDots, false}, {Inside::kModules, true}, {Inside::kOneModuleColumn, true}};
    const int x0 = 300, y0 = 100, side = 198, u = 6;  // 33 modules a side
    for (const Case &k : cases) {
        Paint([&](int x, int y) {
            const int cx = x - x0, cy = y0 + side - 1 - y;  // from the corner, up and right
            if (cx < 0 || cy < 0 || cx >= side || cy >= side) return 200;
            if (cx < u || cy < u) return 40;
            switch (k.inside) {
                case Inside::kPlain: return 200;
                case Inside::kFarDots: return cy > 2 * side / 3 && cx > side / 2 && (cx + 3 * cy) % 7 == 0 ? 90 : 200;
                case Inside::kModules: return ((cx / u) * 7 + (cy / u) * 13) % 5 < 2 ? 40 : 200;
                case Inside::kOneModuleColumn: return cx / u == 9 && (cy / u) % 3 == 0 ? 40 : 200;
            }
            return 200;
        });
        GEO_POINT e1{x0, y0}, c{x0, y0 + side - 1}, e2{x0 + side - 1, y0 + side - 1};
        const int cls = vexo::DM_ClassifyLayout(frame_.data(), &e1, &c, &e2, 1);
        EXPECT_EQ(cls >= 0, k.classified) << "inside " << static_cast<int>(k.inside) << ": class " << cls;
    }
}

TEST_F(DmLocateTest, ClassTable) {
    struct Case {
        int o, b, c, cls;
    };
    const Case cases[] = {
        {4, 200, 200, -1}, {5, 200, 200, 1},  {34, 200, 200, 1}, {35, 200, 200, 2}, {59, 200, 200, 2},
        {60, 39, 200, 1},  {60, 200, 40, 2},  {60, 99, 200, 2},  {60, 100, 200, 4}, {119, 200, 200, 4},
        {120, 139, 200, 4}, {120, 140, 140, 6}, {200, 300, 300, 6},
    };
    for (const Case &k : cases) EXPECT_EQ(vexo::DM_ClassFromTransitions(k.o, k.b, k.c), k.cls) << k.o << " " << k.b << " " << k.c;
}

// Scripted classifier and lattice calls: the classes tried, in order.
struct LocateScript {
    int cls = 1;
    int large = 0;     // tryLargeSymbolPath's answer
    std::vector<int> measure;  // measureCell's answers in turn (last repeats)
    std::vector<int> tried;
    int completeCalls = 0;
};
LocateScript *g_locateScript = nullptr;

vexo::i32 ScriptClassify(vexo::u8 *, GEO_POINT *, GEO_POINT *, GEO_POINT *, vexo::i32) { return g_locateScript->cls; }
vexo::i32 ScriptLarge(vexo::DM_PREPARED_CANDIDATE *, vexo::DM_GEOMETRY *geo) {
    g_locateScript->tried.push_back(geo->layoutClass);
    return g_locateScript->large;
}
vexo::i32 ScriptMeasure(vexo::u8 *, vexo::DM_PREPARED_CANDIDATE *, vexo::DM_GEOMETRY *geo) {
    const size_t k = g_locateScript->tried.size() - 1;
    const int s = g_locateScript->measure[k < g_locateScript->measure.size() ? k : g_locateScript->measure.size() - 1];
    if (s == 0) geo->moduleCols = 16;
    return s;
}
vexo::i32 ScriptComplete(vexo::u8 *, vexo::DM_PREPARED_CANDIDATE *, vexo::DM_GEOMETRY *) {
    ++g_locateScript->completeCalls;
    return 0;
}
constexpr vexo::DM_LOCATE_CALLS kLocateScripted = {ScriptClassify, ScriptLarge, ScriptMeasure, ScriptComplete};

TEST_F(DmLocateTest, ClassChains) {
    struct Case {
        int arm1, arm2;
        bool bit12;
        int cls;
        std::vector<int> measure;
        std::vector<int> tried;
        int result;
    };
    const Case cases[] = {
        {100, 170, false, 1, {-1}, {-1, 0}, -100},     // a rectangle, never classified
        {100, 170, true, 1, {-1}, {}, -100},
        {100, 100, false, 6, {-1, -2, -5}, {6, 4, 2}, -5},  // three attempts: the third failure
        {100, 100, false, 4, {-1}, {4, 2, 1}, -100},
        {100, 100, false, 2, {-2}, {2, 1}, -100},
        {100, 100, false, 1, {-2}, {1}, -100},
        {100, 100, true, 4, {-1}, {2, 1}, -100},  // bit 12 measures 4 as 2
        {100, 100, true, 6, {-1}, {}, -100},      // and rejects 6
        {100, 100, false, -1, {0}, {}, -100},
        {100, 100, false, 2, {-3}, {2}, -100},    // a count above 49
        {100, 100, false, 1, {0}, {1}, 0},        // one region: no lattice completion
        {100, 100, false, 2, {0}, {2}, 0},
    };
    for (const Case &k : cases) {
        LocateScript s;
        s.cls = k.cls;
        s.measure = k.measure;
        g_locateScript = &s;
        vexo::Test_SetDmLocateCalls(&kLocateScripted);
        vexo::g_dmOptions.limitLayouts = k.bit12 ? 1 : 0;
        vexo::DM_PREPARED_CANDIDATE cand{};
        cand.arm1Length = k.arm1;
        cand.arm2Length = k.arm2;
        vexo::DM_GEOMETRY geo{};
        EXPECT_EQ(vexo::DM_LocateAndSize(frame_.data(), &cand, &geo), k.result) << "class " << k.cls;
        EXPECT_EQ(s.tried, k.tried) << "class " << k.cls << " bit12 " << k.bit12;
        if (k.result == 0) {
            EXPECT_EQ(s.completeCalls, k.cls == 1 ? 0 : 1);
        }
    }
    // The large-symbol path: 1 ends it, -5 moves class 2 on and refuses class 1.
    LocateScript s;
    s.cls = 2;
    s.large = -5;
    s.measure = {-1};
    g_locateScript = &s;
    vexo::g_dmOptions.limitLayouts = 0;
    vexo::DM_PREPARED_CANDIDATE cand{};
    cand.arm1Length = cand.arm2Length = 100;
    vexo::DM_GEOMETRY geo{};
    EXPECT_EQ(vexo::DM_LocateAndSize(frame_.data(), &cand, &geo), -100);
    EXPECT_EQ(s.tried, (std::vector<int>{2, 1}));
    s.tried.clear();
    s.large = 1;
    EXPECT_EQ(vexo::DM_LocateAndSize(frame_.data(), &cand, &geo), 0);
    g_locateScript = nullptr;
}

// The driver resumes a candidate's chain at a later class: no classifying (the scripted
// classifier's -1 would reject), the threshold G the first pass left, the chain from there.
TEST_F(DmLocateTest, AResumedChainStartsAtItsClass) {
    struct Case {
        int resume;
        bool bit12;
        std::vector<int> tried;
        int result;
    };
    const Case cases[] = {
        {4, false, {4, 2, 1}, -100}, {2, false, {2, 1}, -100}, {1, false, {1}, -100},
        {0, false, {0}, -100},       {0, true, {}, -100},
    };
    for (const Case &k : cases) {
        LocateScript s;
        s.cls = -1;
        s.measure = {-2};
        g_locateScript = &s;
        vexo::Test_SetDmLocateCalls(&kLocateScripted);
        vexo::g_dmOptions.limitLayouts = k.bit12 ? 1 : 0;
        vexo::DM_SetNoiseThreshold(33);
        vexo::DM_SetResumeClass(k.resume);
        vexo::DM_PREPARED_CANDIDATE cand{};
        cand.arm1Length = 100;
        cand.arm2Length = 170;  // a rectangle's arms: only the resume decides the class
        vexo::DM_GEOMETRY geo{};
        EXPECT_EQ(vexo::DM_LocateAndSize(frame_.data(), &cand, &geo), k.result) << k.resume;
        EXPECT_EQ(s.tried, k.tried) << k.resume;
        EXPECT_EQ(vexo::DM_GetNoiseThreshold(), 33) << k.resume;
    }
    vexo::DM_SetResumeClass(vexo::kDmResumeNone);
    vexo::g_dmOptions.limitLayouts = 0;
    g_locateScript = nullptr;
}

TEST_F(DmLocateTest, DefaultModuleCounts) {
    const int table[][3] = {{-1, 16, 10}, {0, 20, 8}, {1, 16, 16}, {2, 19, 19},
                            {4, 19, 19},  {6, 20, 20}, {3, 0, 0},  {7, 0, 0}};
    for (const auto &r : table) {
        EXPECT_EQ(vexo::DM_DefaultModuleCount(r[0], 0), r[1]) << r[0];
        EXPECT_EQ(vexo::DM_DefaultModuleCount(r[0], 1), r[2]) << r[0];
    }
}

TEST_F(DmLocateTest, ModuleCountVotes) {
    struct Case {
        std::vector<std::pair<int, int>> votes;  // count, votes
        int winner, peak;
    };
    const Case cases[] = {
        {{{28, 20}, {29, 12}, {27, 2}}, 29, 20},
        {{{28, 20}, {29, 8}, {27, 2}}, 28, 20},
        {{{24, 20}, {25, 19}}, 24, 20},  // no odd correction at 26 or below
        {{{30, 10}, {29, 6}, {31, 2}}, 29, 10},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        int hist[100] = {};
        for (const auto &v : c.votes) hist[v.first] = v.second;
        int peak = -1;
        EXPECT_EQ(vexo::DM_WinnerOfVotes(hist, &peak), c.winner);
        EXPECT_EQ(peak, c.peak);
    }
    // The second try: a winner above twice its votes under a minimum step above 15.
    EXPECT_EQ(vexo::DM_SecondTryStep(40, 15, 18), 24);
    EXPECT_EQ(vexo::DM_SecondTryStep(40, 15, 15), 0);
    EXPECT_EQ(vexo::DM_SecondTryStep(30, 15, 18), 0);
    // No pair of edges votes inside 8..89: count 0, no votes.
    std::vector<uint8_t> p(1000, 255);
    for (int k = 0; k < 10; ++k) p[static_cast<size_t>(k)] = k % 2 != 0 ? 255 : 0;
    int count = 77;
    EXPECT_EQ(vexo::DM_EstimateModuleCount(p.data(), 1000, &count), 0);
    EXPECT_EQ(count, 0);
    // Fewer than four swings: count untouched.
    std::vector<uint8_t> flat(100, 80);
    flat[50] = 200;
    count = 77;
    EXPECT_EQ(vexo::DM_EstimateModuleCount(flat.data(), 100, &count), 0);
    EXPECT_EQ(count, 77);
    // An alternating profile of 16 modules of 10 samples.
    std::vector<uint8_t> timing(160);
    for (int k = 0; k < 160; ++k) timing[static_cast<size_t>(k)] = (k / 10) % 2 != 0 ? 230 : 30;
    EXPECT_GT(vexo::DM_EstimateModuleCount(timing.data(), 160, &count), 10);
    EXPECT_EQ(count, 16);
}

TEST_F(DmLocateTest, SizeSnapping) {
    struct Case {
        int cls, rows, cols;  // measured, with finder and timing lines
        int result, outRows, outCols, regionRows, regionCols, outClass;
    };
    const Case cases[] = {
        {1, 12, 12, 0, 10, 10, 1, 1, 1},    {1, 14, 12, 0, 12, 12, 1, 1, 1},
        {0, 8, 18, 0, 6, 16, 1, 1, 0},      {0, 8, 30, -1, 6, 28, 1, 1, 0},
        {0, 12, 26, 0, 10, 24, 1, 1, 0},    {0, 16, 16, -1, 14, 14, 1, 1, 0},
        {0, 22, 22, 0, 20, 20, 1, 1, 1},    {-1, 16, 24, 0, 14, 22, 1, 2, -1},
        {-1, 8, 16, 0, 6, 14, 1, 2, -1},    {-1, 12, 18, 0, 10, 16, 1, 2, -1},
        {-1, 30, 40, -2, 28, 38, 0, 0, -1}, {2, 16, 16, 0, 14, 14, 2, 2, 2},
        {2, 17, 17, 0, 16, 16, 2, 2, 2},    {2, 18, 19, 0, 16, 16, 2, 2, 2},
        {4, 26, 26, 0, 24, 24, 4, 4, 4},    {6, 22, 22, 0, 20, 20, 6, 6, 6},
        {6, 16, 16, -2, 14, 14, 0, 0, 6},   {2, 30, 30, -2, 28, 28, 0, 0, 2},
        {1, 20, 12, -2, 18, 10, 0, 0, 1},   {1, 20, 17, 0, 18, 18, 1, 1, 1},
        {1, 33, 33, 0, 31, 31, 1, 1, 1},    {1, 52, 52, -1, 51, 51, 0, 0, 1},
    };
    for (const Case &c : cases) {
        vexo::DM_GEOMETRY g{};
        g.layoutClass = c.cls;
        g.moduleRows = c.rows;
        g.moduleCols = c.cols;
        // The measurement of a one-region rectangle sets one region each way.
        g.regionRows = g.regionCols = c.cls == 0 ? 1 : 0;
        EXPECT_EQ(vexo::DM_SnapSymbolSize(&g), c.result) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.moduleRows, c.outRows) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.moduleCols, c.outCols) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.regionRows, c.regionRows) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.regionCols, c.regionCols) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.layoutClass, c.outClass);
    }
}

// One square region: the snap keeps the data count of the band it overruled, for the decode
// step's re-sampling; nothing when the bands agree, when neither gave the size, when the
// count lies outside 7..47, or for other classes.
TEST_F(DmLocateTest, OneRegionSnapKeepsTheOverruledBand) {
    struct Case {
        int cls, rows, cols;  // measured, with finder and timing lines
        int size, overruled;  // data counts
    };
    const Case cases[] = {
        {1, 16, 17, 15, 14},  // an ECC 200 16 x 16 whose top band counted one over
        {1, 17, 16, 15, 14},  {1, 12, 11, 10, 9},   // the larger wins at 26 and below
        {1, 22, 22, 20, 0},   {1, 26, 27, 25, 24},  // above 24 data modules the odd one wins
        {1, 27, 26, 25, 24},  {1, 29, 27, 27, 25},  // rows odd: the rows
        {1, 30, 28, 28, 26},  // both even, two apart: their mean plus one, the larger
        {1, 30, 30, 29, 0},   // both even and equal: one more, neither band's
        {1, 9, 8, 7, 0},      // the other band's 6 lies below every size
        {1, 17, 14, 15, 12},  // three apart: the larger, the smaller overruled
        {0, 22, 22, 20, 0},   {2, 17, 16, 14, 0},
    };
    for (const Case &c : cases) {
        vexo::DM_GEOMETRY g{};
        g.layoutClass = c.cls;
        g.moduleRows = c.rows;
        g.moduleCols = c.cols;
        g.overruledModules = 99;
        g.regionRows = g.regionCols = c.cls == 0 ? 1 : 0;
        EXPECT_EQ(vexo::DM_SnapSymbolSize(&g), 0) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.moduleRows, c.size) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.overruledModules, c.overruled) << c.cls << " " << c.rows << "x" << c.cols;
    }
}

// Two one-region counts that differ, both above 26 modules: the better-voted band decides,
// and the size handed to snapping is odd. A count at or below 26, both even, equal votes and
// the other classes keep what was measured (the snap's own rules then apply).
TEST_F(DmLocateTest, OneRegionCountsAbove26TakeTheBetterVotedBand) {
    struct Case {
        int cls, rows, cols, votesRows, votesCols;  // measured, with finder and timing lines
        int outRows, outCols;
    };
    const Case cases[] = {
        {1, 37, 35, 33, 140, 35, 35},  // the right band two over, few votes
        {1, 47, 49, 31, 110, 49, 49},  // two under
        {1, 45, 48, 35, 151, 47, 47},  // an even winner: its odd neighbour towards the other
        {1, 51, 48, 35, 151, 49, 49},  // the same from above
        {1, 45, 47, 38, 28, 45, 45},   // the rows band may win too
        {1, 48, 45, 40, 30, 47, 47},
        {1, 47, 49, 30, 30, 47, 49},   // equal votes: as measured
        {1, 46, 48, 10, 90, 46, 48},   // both even: as measured
        {1, 25, 23, 10, 90, 25, 23},   // ECC 200 one-region sizes: as measured
        {1, 27, 26, 10, 90, 27, 26},   // 26 or less on either side: as measured
        {1, 25, 27, 37, 64, 25, 27},
        {1, 27, 28, 10, 90, 27, 27},   // 27 beside 28: the odd one
        {1, 35, 35, 10, 90, 35, 35},
        {2, 37, 35, 10, 90, 37, 35},   // other classes: as measured
        {0, 37, 35, 10, 90, 37, 35},
    };
    for (const Case &c : cases) {
        vexo::DM_GEOMETRY g{};
        g.layoutClass = c.cls;
        g.moduleRows = c.rows;
        g.moduleCols = c.cols;
        vexo::DM_TakeBetterVotedCount(&g, c.votesRows, c.votesCols);
        EXPECT_EQ(g.moduleRows, c.outRows) << c.cls << " " << c.rows << "x" << c.cols;
        EXPECT_EQ(g.moduleCols, c.outCols) << c.cls << " " << c.rows << "x" << c.cols;
    }
    vexo::DM_TakeBetterVotedCount(nullptr, 1, 2);
}

TEST_F(DmLocateTest, EdgeFitOnAHorizontalEdge) {
    GEO_POINT x{};
    int th0 = 0;
    vexo::DM_FitOrigin({0, 100}, {60, 100}, &x, &th0);
    EXPECT_EQ(x.x, 30);
    EXPECT_EQ(x.y, 80);
    EXPECT_EQ(th0, 157);
    vexo::DM_FitOrigin({60, 100}, {0, 100}, &x, &th0);
    EXPECT_EQ(x.x, 30);
    EXPECT_EQ(x.y, 120);
    EXPECT_EQ(th0, 471);
    // Light above row 100, dark from it on: the rise centroids lie at y = 99.5, and the
    // line up to a pixel farther from the Hough origin (its bin is whole pixels plus one).
    Paint([](int, int y) { return y < 100 ? 200 : 40; });
    SLOPE_LINE out{};
    ASSERT_EQ(vexo::DM_FitEdgeLine({0, 100}, {60, 100}, 10, &out), 1);
    EXPECT_EQ(out.slope, -static_cast<double>(vexo::kAngleCos[157]) / vexo::kAngleSin[157]);
    EXPECT_GE(out.intercept, 99.5);
    EXPECT_LE(out.intercept, 100.5);
    EXPECT_EQ(vexo::DM_FitEdgeLine({60, 100}, {0, 100}, 10, &out), 0);  // probes run dark to light downwards only
    // Light of 200, and a saturated 255 (which must not pass for the outside mark of the
    // probe samples), down to 40 or to 0.
    for (const int light : {200, 255}) {
        for (const int dark : {40, 0}) {
            SCOPED_TRACE(std::to_string(light) + " over " + std::to_string(dark));
            Paint([&](int, int y) { return y < 100 ? dark : light; });
            ASSERT_EQ(vexo::DM_FitEdgeLine({60, 100}, {0, 100}, 10, &out), 1);
            EXPECT_NEAR(out.intercept, 100, 1.01);
        }
    }
    // One pixel: out untouched. Weak rises: the line through p and q.
    out = SLOPE_LINE{7, 7};
    EXPECT_EQ(vexo::DM_FitEdgeLine({5, 5}, {6, 6}, 10, &out), 0);
    EXPECT_EQ(out.slope, 7);
    Paint([](int, int y) { return y < 100 ? 110 : 100; });
    EXPECT_EQ(vexo::DM_FitEdgeLine({0, 100}, {60, 103}, 10, &out), 0);
    EXPECT_NEAR(out.slope, 3.0 / 60, 1e-9);
}

TEST_F(DmLocateTest, PeaksAndScores) {
    int v[] = {5, 9, 9, 0, 0, 0, 0, 7};
    int peak = 0;
    EXPECT_EQ(vexo::DM_PeakOfDrops(v, 8, &peak), 2);
    EXPECT_EQ(peak, 9);
    const int r[] = {100, 100, 40, 40};
    EXPECT_EQ(vexo::DM_PeakRelativeDrop(r, 4, &peak), 1);
    EXPECT_EQ(peak, 384);
    const int z[] = {50, 0, 0};
    EXPECT_EQ(vexo::DM_PeakRelativeDrop(z, 3, &peak), 0);
    EXPECT_EQ(peak, 500);
    // Contrast along a line, and the same line leaving the frame.
    Paint([](int x, int) { return (x / 5) % 2 != 0 ? 200 : 40; });
    EXPECT_GT(vexo::DM_LineContrastSum(frame_.data(), {700, 50}, {751, 50}, 9), 0);
    EXPECT_EQ(vexo::DM_LineContrastSum(frame_.data(), {700, 50}, {760, 50}, 9), 0);
    // The pair search refuses a window of 220 points or more.
    GEO_POINT p{0, 0}, q{2000, 0};
    EXPECT_EQ(vexo::DM_SearchTimingEdge(frame_.data(), &p, &q, {0, 50}, 60), 0);
}

// The pair search stops walking its lines at the fourth of no contrast in a row, where the
// drops' peak stops looking. The side runs along y = 200 from x = 200 to 400 with the
// symbol below it (modules of 5 px, a swing of 80) and the search walks rows upward across
// it: rows of stronger modules (a swing of 100) past a gap of four plain rows leave its
// score as a plain quiet zone does; past a gap of three they are the edge it finds.
TEST_F(DmLocateTest, PairSearchLooksNoFurtherThanFourPlainLines) {
    const auto search = [&](int gap, bool second) {
        const int top = 200 - gap;
        Paint([&](int x, int y) {
            const bool module = (x / 5) % 2 != 0;
            if (y >= 200 && y < 240) return module ? 120 : 200;
            if (second && y >= top - 3 && y < top) return module ? 100 : 200;
            return 200;
        });
        GEO_POINT p{200, 200}, q{400, 200};
        return vexo::DM_SearchTimingEdge(frame_.data(), &p, &q, GEO_POINT{200, 400}, 12);
    };
    const int plain = search(4, false);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(search(4, true), plain);
    EXPECT_EQ(search(6, true), plain);
    EXPECT_GT(search(3, true), plain);
    EXPECT_GT(search(1, true), plain);
}

// The line contrast walks its points step by step: the same sum as the point-by-point walk
// (DM_WalkPoint) of the same pixels, in every direction, on lines inside the frame, ending
// outside it (the end pixel is not walked) and starting outside it; on a hashed texture of
// short runs, and on plateaus and long ramps (runs and flats that end on the line's last
// sample).
TEST_F(DmLocateTest, LineContrastMatchesThePointByPointWalk) {
    for (int texture = 0; texture < 2; ++texture) {
        if (texture == 0) {
            Paint([](int x, int y) { return (x * 37 + y * 91 + (x * y) % 53) % 256; });
        } else {
            Paint([](int x, int y) {
                const int ramp = (x + 2 * y) % 96;
                return ramp < 32 ? 40 : (ramp < 48 ? 40 + (ramp - 32) * 9 : (ramp < 80 ? 184 : 184 - (ramp - 80) * 9));
            });
        }
        const auto reference = [&](GEO_POINT a, GEO_POINT b, int t) {
            const int count = vexo::DM_ChebyshevLength(a, b);
            if (count < 2) return 0;
            int sum = 0, runStart = 0, prev = 0, dir = 0;
            for (int k = 0; k < count; ++k) {
                const GEO_POINT p = vexo::DM_WalkPoint(a, b, count, k);
                if (p.x < 0 || p.y < 0 || p.x >= 752 || p.y >= 480) return 0;
                const int v = frame_[static_cast<size_t>(p.y) * 752 + p.x];
                if (k > 0) {
                    const int d = v > prev ? 1 : (v < prev ? -1 : 0);
                    if (d != dir) {
                        if (dir != 0 && std::abs(prev - runStart) >= t) sum += std::abs(prev - runStart);
                        runStart = prev;
                        dir = d;
                    }
                } else {
                    runStart = v;
                }
                prev = v;
            }
            if (dir != 0 && std::abs(prev - runStart) >= t) sum += std::abs(prev - runStart);
            return sum;
        };
        uint32_t seed = 12345;
        const auto next = [&](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < 2000; ++i) {
            const GEO_POINT a{next(800) - 24, next(528) - 24}, b{next(800) - 24, next(528) - 24};
            const int t = 5 + next(40);
            ASSERT_EQ(vexo::DM_LineContrastSum(frame_.data(), a, b, t), reference(a, b, t))
                << "texture " << texture << " (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") t " << t;
        }
    }
    EXPECT_EQ(vexo::DM_LineContrastSum(frame_.data(), {751, 10}, {760, 10}, 5), 0);  // second pixel outside
}

// The frame line sampler steps its points instead of dividing each out: the same samples as
// the point-by-point walk (DM_WalkPoint) in every direction, inside the frame, leaving it and
// starting outside it, and the stepper alone gives the walk's points far from the origin.
TEST_F(DmLocateTest, FrameLineSamplesMatchThePointByPointWalk) {
    Paint([](int x, int y) { return (x * 29 + y * 83 + (x * y) % 61) % 256; });
    const auto reference = [&](GEO_POINT a, GEO_POINT b, int capacity, std::vector<int> *out) {
        const int n = vexo::DM_ChebyshevLength(a, b);
        if (n < 2) return 0;
        const int count = std::min(n, capacity);
        const auto at = [&](GEO_POINT p) {
            return p.x < 0 || p.y < 0 || p.x >= 752 || p.y >= 480 ? -1 : frame_[static_cast<size_t>(p.y) * 752 + p.x];
        };
        const int v0 = at(a);
        out->assign(1, v0 < 0 ? 128 : std::min(v0, 254));
        for (int k = 1; k < count; ++k) {
            const int v = at(vexo::DM_WalkPoint(a, b, n, k));
            out->push_back(v < 0 ? 255 : std::min(v, 254));
        }
        return count;
    };
    uint32_t seed = 424242;
    const auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    std::vector<int> want;
    uint8_t line[256];
    for (int i = 0; i < 3000; ++i) {
        const GEO_POINT a{next(840) - 44, next(568) - 44};
        const GEO_POINT b = i % 3 == 0 ? GEO_POINT{a.x + next(61) - 30, a.y + next(61) - 30}
                                       : GEO_POINT{next(840) - 44, next(568) - 44};
        const int capacity = 1 + next(256);
        const int count = vexo::DM_SampleFrameLine(a.x, a.y, b.x, b.y, line, capacity);
        ASSERT_EQ(count, reference(a, b, capacity, &want)) << i;
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(line[k], want[static_cast<size_t>(k)])
                << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") point " << k;
    }
    const GEO_POINT far[][2] = {{{-2000000000, 5}, {2000000000, -7}}, {{3, 2000000000}, {-11, -2000000000}},
                                {{1000, 1000}, {1000 + 123457, 1000 - 98765}}};
    for (const auto &e : far) {
        const int n = vexo::DM_ChebyshevLength(e[0], e[1]);
        vexo::DM_LINE_STEPPER walk(e[0], e[1], n);
        for (int k = 1; k <= 5000; ++k) {
            const GEO_POINT p = walk.Next(), w = vexo::DM_WalkPoint(e[0], e[1], n, k);
            ASSERT_EQ(p.x, w.x) << k;
            ASSERT_EQ(p.y, w.y) << k;
        }
    }
}

// Scores of the large-symbol search's lines, walked outwards across a symbol's outer edge,
// as measured on rendered frames: the symbol's fall, a quiet zone that keeps a little
// contrast, and a second, smaller fall where the lines leave the paper (a 2-module quiet
// zone on grey 100; a line grazing the paper's edge rises nearly to the symbol's level).
// The fall at the symbol's edge is the peak; a larger fall below its top is a fall of its
// own.
TEST_F(DmLocateTest, RelativeDropTakesTheSymbolEdgeNotThePapersEdge) {
    struct Row {
        const char *what;
        std::vector<int> v;
        int result, peak;
    };
    const Row rows[] = {
        {"ECC 000 43 x 43, 4 px, 165 deg, light on dark, seed 4104332, right boundary",
         {5270, 4736, 4198, 3937, 4238, 4341, 3984, 3785, 4487, 5479, 5381, 4566, 4798,
          5655, 6159, 5803, 5211, 4321, 3892, 3372, 2751, 2211, 1674, 853,  579,  468,
          418,  441,  429,  455,  367,  167,  62,   26,   3,    15,   20,   11,   22},
         20, 3516},
        {"26 x 26, 8 px, 15 deg, seed 908031, top boundary",
         {3549, 2906, 2960, 3083, 2795, 2659, 3086, 3443, 3982, 3883, 3349, 3230, 3251, 3563, 4212, 4810,
          5013, 5112, 5103, 5096, 5034, 4941, 4047, 2768, 1758, 956,  290,  118,  118,  118,  122,  117,
          117,  259,  1014, 1371, 1461, 1520, 1328, 580,  116,  4,    4,    10,   9,    4,    4},
         22, 10834},
        {"8 x 18, 6 px, 105 deg, light on dark, seed 2606212: a small fall, then a larger one",
         {4983, 4744, 3620, 2079, 1935, 1941, 2440, 4452, 5924, 6372, 6260, 6298,
          5806, 5398, 2497, 864,  836,  800,  2029, 3959, 4076, 3178, 3187, 3089},
         14, 1759},
        {"26 x 26, 8 px, 15 deg, seed 908031, top boundary, slope +1.5 deg: the lines graze the paper's edge",
         {3318, 3307, 3763, 4232, 4534, 3057, 2597, 2540, 2562, 2817, 3589, 4996, 3877, 3302, 3291, 3286,
          3387, 4506, 5358, 5377, 5209, 5212, 5200, 5094, 5119, 4907, 1967, 136,  123,  119,  124,  121,
          125,  123,  119,  118,  135,  145,  2347, 3626, 2093, 70,   14,   4,    0,    9,    4},
         26, 10756},
        {"a drop to 40", {100, 100, 40, 40}, 1, 384},
        {"a drop to 0", {50, 0, 0}, 0, 500},
    };
    for (const Row &r : rows) {
        int peak = 0;
        EXPECT_EQ(vexo::DM_PeakRelativeDrop(r.v.data(), static_cast<int>(r.v.size()), &peak), r.result) << r.what;
        EXPECT_EQ(peak, r.peak) << r.what;
    }
}

TEST_F(DmLocateTest, SearchWindows) {
    SLOPE_LINE vertical{vexo::kVerticalSlope, 100};
    GEO_POINT t1{}, t2{};
    vexo::DM_BoundaryWindowMulti(&vertical, {100, 500}, {100, 100}, 4, &t1, &t2);
    EXPECT_EQ(t1.x, 100);
    EXPECT_EQ(t1.y, 420);
    EXPECT_EQ(t2.y, 380);
    vexo::DM_BoundaryWindowMulti(&vertical, {100, 500}, {100, 100}, 2, &t1, &t2);
    EXPECT_EQ(t1.y, 328);
    EXPECT_EQ(t2.y, 272);
    SLOPE_LINE flat{0.5, 10};
    vexo::DM_BoundaryWindowSingle(&flat, {0, 10}, {80, 50}, &t1, &t2);
    EXPECT_EQ(t1.x, 70);
    EXPECT_EQ(t1.y, 45);
    EXPECT_EQ(t2.x, 90);
    vexo::DM_FirstBoundaryPoint({0, 0}, {100, 0}, 4, &t1);
    EXPECT_EQ(t1.x, 26);
    vexo::DM_FirstBoundaryPoint({0, 0}, {100, 0}, 0, &t1);
    EXPECT_EQ(t1.x, 1);
    vexo::DM_ExtrapolateNode({0, 0}, {30, 40}, &t1);
    EXPECT_EQ(t1.x, 60);
    EXPECT_EQ(t1.y, 80);
    vexo::DM_PREPARED_CANDIDATE cand{};
    cand.arm1Length = 240;
    cand.arm2Length = 120;
    vexo::DM_GEOMETRY geo{};
    const int reach[][3] = {{-1, 40, 20}, {0, 40, 20}, {1, 34, 17}, {2, 30, 15}, {4, 15, 7}, {6, 10, 5}, {3, 0, 0}};
    for (const auto &r : reach) {
        geo.layoutClass = r[0];
        EXPECT_EQ(vexo::DM_EdgeSearchReach(&cand, &geo, 1), r[1]);
        EXPECT_EQ(vexo::DM_EdgeSearchReach(&cand, &geo, 0), r[2]);
    }
}

// The strongest rise of a probe against a plain walk that adds each rise's steps, weighted
// by where they start: random probes of ramps, plateaus, noise and outside points (255), at
// thresholds that keep the first rise, a later one or none.
TEST_F(DmLocateTest, StrongestRiseMatchesAPlainWalk) {
    const auto plain = [](const std::vector<uint8_t> &s, int t) {
        int result = 0;
        const int n = static_cast<int>(s.size());
        const auto rises = [&](int i) { return s[i + 1] > s[i] && s[i] != 255 && s[i + 1] != 255; };
        for (int k = 0; k + 1 < n;) {
            if (!rises(k)) {
                ++k;
                continue;
            }
            int64_t rise = 0, weight = 0;
            for (; k + 1 < n && rises(k); ++k) {
                rise += s[k + 1] - s[k];
                weight += static_cast<int64_t>(k) * (s[k + 1] - s[k]);
            }
            if (rise > t) {
                result = static_cast<int>(weight * 16 / rise + 8);
                t = static_cast<int>(rise);
            }
        }
        return result;
    };
    std::mt19937 rng(3);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> s(1 + rng() % 300);
        int level = static_cast<int>(rng() % 256);
        for (uint8_t &v : s) {
            const uint32_t r = rng() % 16;
            if (r == 0) {
                v = 255;
                continue;
            }
            level = r < 4 ? static_cast<int>(rng() % 256) : std::clamp(level + static_cast<int>(rng() % 25) - 10, 0, 254);
            v = static_cast<uint8_t>(level);
        }
        const int t = static_cast<int>(rng() % 120);
        const int got = vexo::DM_StrongestRiseCentre(s.data(), static_cast<int>(s.size()), t);
        ASSERT_EQ(got, plain(s, t)) << "round " << round;
        found += got != 0 ? 1 : 0;
    }
    EXPECT_GT(found, 1000);
}

TEST_F(DmLocateTest, LineRoutines) {
    const uint8_t s[] = {10, 10, 50, 90, 90, 20, 10, 10, 80};
    int out[8];
    ASSERT_EQ(vexo::DM_RisingEdgeCentres(s, 9, out, 30), 2);
    EXPECT_EQ(out[0], 20);  // steps of 40 at 1 and 2: 10 x 1.5 + 5
    EXPECT_EQ(out[1], 75);
    ASSERT_EQ(vexo::DM_FallingEdgeCentres(s, 9, out, 30), 1);
    EXPECT_EQ(out[0], 46);  // 4->5 (70) and 5->6 (10): 10 x 4.125 + 5
    // 255 marks an outside probe point: no rise into it.
    const uint8_t probe[] = {40, 100, 255, 255, 30, 200};
    EXPECT_EQ(vexo::DM_StrongestRiseCentre(probe, 6, 10), 4 * 16 + 8);
    EXPECT_EQ(vexo::DM_StrongestRiseCentre(probe, 4, 10), 8);
    EXPECT_EQ(vexo::DM_StrongestRiseCentre(probe, 4, 60), 0);
    Paint([](int x, int y) { return (x + y) % 256; });
    uint8_t line[16];
    ASSERT_EQ(vexo::DM_SampleFrameLine(-1, 0, 3, 0, line, 16), 4);
    EXPECT_EQ(line[0], 128);
    EXPECT_EQ(line[1], 0);
    EXPECT_EQ(line[3], 2);
    ASSERT_EQ(vexo::DM_SampleFrameLine(750, 0, 754, 0, line, 16), 4);
    EXPECT_EQ(line[2], 255);
    // A pixel of 255 inside the frame reads 254, the start pixel too: only the outside is 255.
    Paint([](int x, int) { return x < 100 ? 0 : 255; });
    ASSERT_EQ(vexo::DM_SampleFrameLine(100, 0, 96, 0, line, 16), 4);
    EXPECT_EQ(line[0], 254);
    EXPECT_EQ(line[1], 0);
    ASSERT_EQ(vexo::DM_SampleFrameLine(96, 0, 102, 0, line, 16), 6);
    EXPECT_EQ(line[4], 254);
    EXPECT_EQ(vexo::DM_StrongestRiseCentre(line, 6, 10), 3 * 16 + 8);
    EXPECT_EQ(vexo::DM_SampleFrameLine(5, 5, 6, 6, line, 16), 0);
    GEO_POINT a{};
    vexo::DM_PointAlongSegment({0, 0}, {100, 50}, 10, &a);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 5);
    vexo::DM_PointAlongSegment({0, 0}, {100, 50}, -10, &a);
    EXPECT_EQ(a.x, -10);
    EXPECT_EQ(a.y, -5);
}

TEST_F(DmLocateTest, EdgeAngleTablesFollowTheirSource) {
    for (int k = 0; k < vexo::kDmEdgeAngles; ++k) {
        EXPECT_EQ(vexo::kAngleCos[k], static_cast<int>(std::trunc(1048576.0 * std::cos(k * M_PI / 314)))) << k;
        EXPECT_EQ(vexo::kAngleSin[k], static_cast<int>(std::trunc(1048576.0 * std::sin(k * M_PI / 314)))) << k;
    }
    EXPECT_EQ(vexo::kAngleSin[157], 1048576);
    EXPECT_EQ(vexo::kAngleSin[314], 0);
}

}  // namespace

namespace {

// A frame of its own for the line fit: the fixture's 752 x 480 is too small for these.
struct OwnFrame {
    std::vector<uint8_t> px;
    OwnFrame(int w, int h, const std::function<int(int, int)> &grey) : px(static_cast<size_t>(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(grey(x, y));
        vexo::Pix_SetImagePointer(px.data());
        vexo::Pix_SetImageSize(w, h);
        vexo::Pix_InstallFrame(px.data(), w, h);
    }
};

TEST_F(DmLocateTest, ALongObliqueEdgeFitsItsLine) {
    // 700 px along x from (200, 200), light above the line y = 0.6 x + 80 and dark below,
    // with the middle 440 px blank: every edge point lies more than 128 px from the Hough
    // origin along both table components, where a 32-bit projection overflows (signed
    // overflow: the sanitizer build reports it).
    OwnFrame f(1280, 960, [](int x, int y) {
        if (x > 330 && x < 770) return 210;
        return y + 0.5 < 0.6 * (x + 0.5) + 80 ? 210 : 40;
    });
    SLOPE_LINE out{};
    ASSERT_EQ(vexo::DM_FitEdgeLine({200, 200}, {900, 620}, 12, &out), 1);
    EXPECT_NEAR(out.slope, 0.6, 0.02);
    const double mid = out.slope * 550 + out.intercept;  // the true edge at x = 550 is y = 410
    EXPECT_NEAR(mid, 410, 1.5);
}

// Half-pixel steps of a segment: 2 L + 1 bilinear samples, the pixels themselves at whole
// steps and their blend between; nothing where the segment (or the half step beyond its
// end) leaves the frame or the samples would not fit.
TEST_F(DmLocateTest, HalfStepSamplesLieOnTheLineTwoToAPixel) {
    OwnFrame f(64, 48, [](int x, int y) { return x * 3 + y; });
    uint8_t out[128] = {};
    ASSERT_EQ(vexo::DM_SampleLineHalfSteps({10, 20}, {30, 30}, out, 128), 41);
    for (int k = 0; k <= 40; ++k) {
        // Sample k lies at x = 10 + k / 2, y = 20 + k / 4 (the frame's bilinear reader).
        const double grey = 3 * (10 + k / 2.0) + 20 + k / 4.0;
        EXPECT_NEAR(out[k], grey, 1.0) << k;
    }
    EXPECT_EQ(vexo::DM_SampleLineHalfSteps({30, 20}, {0, 20}, out, 128), 0);  // half a step past the edge
    EXPECT_EQ(vexo::DM_SampleLineHalfSteps({0, 0}, {60, 0}, out, 100), 0);     // 121 samples
    EXPECT_EQ(vexo::DM_SampleLineHalfSteps({5, 5}, {5, 5}, out, 100), 0);
}

// A probe must fit in the frame along its own axis: 2 x 15 against a frame 30 wide (or
// high) is refused, and the fit answers the line through the points.
TEST_F(DmLocateTest, ProbesLongerThanTheFrameAreRefused) {
    struct Case {
        int width, height;
        GEO_POINT p, q;
    };
    // The probe vector of each has a component of 15 or -15.
    const Case cases[] = {{30, 40, {2, 0}, {2, 30}}, {30, 40, {2, 30}, {2, 0}}, {40, 30, {0, 2}, {30, 2}},
                          {40, 30, {30, 2}, {0, 2}}};
    for (const Case &c : cases) {
        OwnFrame f(c.width, c.height, [](int x, int y) { return x < 3 || y < 3 ? 40 : 210; });
        SLOPE_LINE out{};
        EXPECT_EQ(vexo::DM_FitEdgeLine(c.p, c.q, 1, &out), 0);
        SLOPE_LINE through{};
        vexo::Geo_SlopeLineFromPoints(c.p, c.q, &through);
        EXPECT_EQ(out.slope, through.slope);
    }
    // Short probes near the border read outside points as 255 and still fit or fail cleanly.
    OwnFrame f(40, 40, [](int x, int) { return x < 3 ? 40 : 210; });
    SLOPE_LINE out{};
    vexo::DM_FitEdgeLine({3, 35}, {3, 5}, 6, &out);
    vexo::DM_FitEdgeLine({1, 5}, {1, 35}, 6, &out);
}

// The solid side of a symbol that fills a narrow image: a vertical edge 91 px long probed
// 15 px each way in a frame 80 px wide (a quarter of the width was once the limit).
TEST_F(DmLocateTest, SidesOfASymbolFillingANarrowImageFit) {
    // Light margin, the solid side (x 10..14), then modules of 5 px.
    OwnFrame f(80, 194, [](int x, int) { return x < 10 ? 255 : (x < 15 || (x / 5) % 2 != 0 ? 0 : 255); });
    SLOPE_LINE out{};
    ASSERT_EQ(vexo::DM_FitEdgeLine({9, 187}, {9, 96}, 6, &out), 1);
    EXPECT_EQ(out.slope, vexo::kVerticalSlope);
    EXPECT_NEAR(out.intercept, 9.5, 1.0);
}

TEST_F(DmLocateTest, ParallelSearchScoresLinesParallelToTheDiagonalZero) {
    Paint([](int x, int) { return (x / 6) % 2 != 0 ? 200 : 40; });
    // The diagonal has the slope of the track's own line: no crossing, every score 0.
    const SLOPE_LINE diagonal{1.0, 0};
    SLOPE_LINE line{1.0, 100};
    GEO_POINT point{-1, -1};
    int score = -1;
    EXPECT_EQ(vexo::DM_SearchParallelEdge({100, 200}, {200, 300}, &diagonal, &line, 100, &point, &score), 0);
    EXPECT_GE(score, 0);
    // A track of half the frame width or more is refused.
    EXPECT_EQ(vexo::DM_SearchParallelEdge({0, 10}, {400, 10}, &diagonal, &line, 100, &point, &score), -100);
}

}  // namespace
