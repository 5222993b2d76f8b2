// The MaxiCode orientation search on libzint symbols rendered as a camera would: the
// candidate comes from the finder, threshold and ring pitch from the ring measurement, and
// the 18 orientation points must land on their modules with the ring pitch of their ray. A
// mirrored symbol gives no orientation. Hand-placed axes over rendered symbols check the
// angle test and the stored order. A fixed-seed subset runs by default, the sweep is `slow`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aztec_maxicode/maxi_data.h"
#include "aztec_maxicode/maxi_finder.h"
#include "aztec_maxicode/maxi_grid.h"
#include "aztec_maxicode/maxi_module.h"
#include "aztec_maxicode/maxi_orient.h"
#include "aztec_maxicode/maxi_read.h"
#include "aztec_maxicode/test_hooks_maxi.h"
#include "core/state.h"
#include "decoder_test.h"
#include "grey_image.h"
#include "maxi_finder_util.h"
#include "maxi_frames.h"
#include "support/render.h"
#include "support/symbol.h"

namespace {

using vexo::GEO_POINT;
using vexo::i32;

// Modules of pt0..pt17.
constexpr int kOrientationModules[18] = {440, 441, 460, 574, 603, 604, 567, 568, 597,
                                         419, 438, 439, 274, 275, 304, 281, 310, 311};

using maxitest::Corners;
using maxitest::Fits;
using maxitest::FrameCase;
using maxitest::Name;
using maxitest::Options;

testkit::Symbol OrientSymbol(int mode) { return maxitest::MaxiSymbol(mode, "orientation"); }

testkit::Point Truth(const testkit::Symbol &s, const testkit::Rendered &r, int module) {
    return r.ModuleCentre(s, vexo::Maxi_ModuleRow(module), vexo::Maxi_ModuleCol(module));
}

struct OrientOutcome {
    bool candidate = false;
    int found = 0;
    int axes1 = 0;  // after merging, when not found
    int axes2 = 0;
    bool wrongGroup = false;  // a point nearer another group's module than its own group's
    double worstPoint = 0;  // modules
    int worstPointIndex = -1;
    double worstPitch = 0;  // relative
    int worstPitchIndex = -1;
    bool pointsKept = true;  // a failed search left the stored points alone
};

// A frame with its candidate installed: threshold, edge parameters and centre in the grid state.
struct Scene {
    testkit::Symbol symbol;
    testkit::Rendered rendered;
    vexo_test::GreyImage image{1, 1};
    bool candidate = false;
    i32 pitch = 0;
    GEO_POINT centre{};
};

void Prepare(Scene *sc, const FrameCase &c) {
    vexo::Test_ResetDecoderStatics();
    vexo::Test_ResetMaxiStatics();
    sc->rendered = testkit::Render(sc->symbol, Options(c));
    sc->image = vexo_test::GreyImage(sc->rendered.frame.width, sc->rendered.frame.height);
    std::copy(sc->rendered.frame.pixels.begin(), sc->rendered.frame.pixels.end(), sc->image.Data());
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const testkit::Point &p : Corners(sc->symbol, sc->rendered.transform)) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const int m = static_cast<int>(std::ceil(c.module));
    const int n = maxitest::RunFinders(sc->image, std::max(0, static_cast<int>(x0) - m),
                                       std::max(0, static_cast<int>(y0) - m),
                                       std::min(c.width - 1, static_cast<int>(x1) + m), std::min(479, static_cast<int>(y1) + m));
    vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
    if (n == 0) return;
    const vexo::MAXI_BULLSEYE cand = vexo::g_maxiFinder.table[0];
    vexo::Maxi_MeasureThreshold(&cand, cand.radius, &vexo::g_maxiGrid.minStep, &vexo::g_maxiGrid.edgeRatio);
    sc->pitch = vexo::Maxi_MeasureRingPitch(&cand, cand.radius);
    sc->centre = GEO_POINT{cand.x * 16, cand.y * 16};
    vexo::g_maxiGrid.centre = sc->centre;
    sc->candidate = true;
}

// A case's scene with the whole-pattern fit run on it.
void FitPattern(Scene *sc, const FrameCase &c) {
    ASSERT_TRUE(Fits(sc->symbol, c)) << Name(c);
    Prepare(sc, c);
    ASSERT_TRUE(sc->candidate) << Name(c);
    ASSERT_EQ(vexo::Maxi_FitOrientationPattern(sc->pitch, &sc->centre), 1) << Name(c);
}

// Module whose ray from the centre carries the pitch of pt_k: the inner module of its group
// (E, SE, SW, W, NW, NE), on whose axis the search measures the group's pitch.
constexpr int kPitchModules[6] = {440, 574, 568, 439, 304, 310};

// The ring pitch in samples of the ray from the centre through p: 0.785 module per ring,
// samples one pixel apart along the ray's major axis.
double RayPitch(const testkit::Point &centre, const testkit::Point &p, double module) {
    const double a = std::atan2(p.y - centre.y, p.x - centre.x);
    return 16 * 0.785 * module * std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
}

// The search's stages up to its axes, for the cause of a miss: the merged counts of E-W and
// SE-NW axes.
void CountAxes(const Scene &sc, OrientOutcome *o) {
    vexo::MAXI_ORIENT_SCRATCH *scratch = vexo::Maxi_OrientScratch(0);
    const i32 cx = sc.centre.x >> 4, cy = sc.centre.y >> 4, e = (12 * sc.pitch + 8) / 16;
    const vexo::REGION_QUAD boxes[2] = {{{{cx - e, cy - e}, {cx, cy - e}, {cx - e, cy}, {cx, cy}}},
                                        {{{cx - e, cy + e}, {cx, cy + e}, {cx - e, cy}, {cx, cy}}}};
    vexo::MAXI_AXIS class1[vexo::kMaxiAxes], class2[vexo::kMaxiAxes];
    i32 count1 = 0, count2 = 0;
    for (int k = 0; k < 2; ++k) {
        vexo::MAXI_FAN_LISTS &l = scratch->fans[k];
        vexo::MAXI_RAY_FAN fan{l.forward, l.opposite, l.forwardCounts, l.oppositeCounts, l.forwardPitches, l.oppositePitches, 0, 0, 0};
        fan.forwardTotal = vexo::Maxi_CastRayFan(&sc.centre, sc.pitch, &boxes[k], k, fan.forward, fan.forwardPitches,
                                                 fan.forwardCounts, &fan.rayCount, vexo::kMaxiFanEntries);
        fan.oppositeTotal = vexo::Maxi_CastOppositeRays(&sc.centre, fan.forward, fan.forwardCounts, fan.rayCount, fan.opposite,
                                                        fan.oppositePitches, fan.oppositeCounts, vexo::kMaxiFanEntries);
        vexo::Maxi_DropLightPoints(fan.forward, fan.forwardTotal);
        vexo::Maxi_DropLightPoints(fan.opposite, fan.oppositeTotal);
        vexo::Maxi_DropUnpairedRays(fan.forwardCounts, fan.oppositeCounts, fan.forward, fan.opposite, fan.rayCount);
        vexo::Maxi_PairModulePoints(&fan, 0);
        i32 n1 = 0, n2 = 0;
        vexo::Maxi_AnalysePairs(&fan, &sc.centre, 0, class1 + count1, class2 + count2, &n1, &n2, vexo::kMaxiAxesPerFan);
        count1 += n1, count2 += n2;
    }
    o->axes1 = vexo::Maxi_MergeDuplicateAxes(class1, count1);
    o->axes2 = vexo::Maxi_MergeDuplicateAxes(class2, count2);
}

OrientOutcome RunOrientFrame(const testkit::Symbol &s, const FrameCase &c) {
    OrientOutcome o;
    Scene sc{s, {}, vexo_test::GreyImage(1, 1)};
    Prepare(&sc, c);
    if (!sc.candidate) return o;
    o.candidate = true;
    for (int k = 0; k < 18; ++k) vexo::g_maxiGrid.points[k] = GEO_POINT{1000 + k, 2000 + k};
    o.found = vexo::Maxi_FindOrientation(sc.pitch, &sc.centre, 0);
    if (o.found == 0) {
        for (int k = 0; k < 18; ++k)
            o.pointsKept = o.pointsKept && vexo::g_maxiGrid.points[k].x == 1000 + k && vexo::g_maxiGrid.points[k].y == 2000 + k;
        CountAxes(sc, &o);
        return o;
    }
    const testkit::Point centre = sc.rendered.transform.ToImage(s.bullseye);
    for (int k = 0; k < 18; ++k) {
        const testkit::Point truth = Truth(s, sc.rendered, kOrientationModules[k]);
        const GEO_POINT p = vexo::g_maxiGrid.points[k];
        const double d = std::hypot(p.x / 16.0 + 0.5 - truth.x, p.y / 16.0 + 0.5 - truth.y) / c.module;
        if (d > o.worstPoint) o.worstPoint = d, o.worstPointIndex = k;
        // The nearest orientation module must belong to the point's own group.
        double own = 1e9, other = 1e9;
        for (int m = 0; m < 18; ++m) {
            const testkit::Point t = Truth(s, sc.rendered, kOrientationModules[m]);
            const double dm = std::hypot(p.x / 16.0 + 0.5 - t.x, p.y / 16.0 + 0.5 - t.y);
            double &slot = m / 3 == k / 3 ? own : other;
            slot = std::min(slot, dm);
        }
        if (other < own) o.wrongGroup = true;
        const double want = RayPitch(centre, Truth(s, sc.rendered, kPitchModules[k / 3]), c.module);
        const double e = std::fabs(vexo::g_maxiGrid.pitches[k] - want) / want;
        if (e > o.worstPitch) o.worstPitch = e, o.worstPitchIndex = k;
    }
    return o;
}

std::string Check(const OrientOutcome &o) {
    char buf[160];
    if (!o.candidate) return "no candidate";
    if (o.found != 1) return "not found";
    std::string why;
    if (o.worstPoint > 0.5) {
        std::snprintf(buf, sizeof buf, " pt%d %.2f module off", o.worstPointIndex, o.worstPoint);
        why += buf;
    }
    if (o.worstPitch > 0.10) {
        std::snprintf(buf, sizeof buf, " pitch %d %.0f %% off", o.worstPitchIndex, 100 * o.worstPitch);
        why += buf;
    }
    return why;
}

class MaxiOrientSymbols : public vexo_test::DecoderTest {};

// A fixed subset: every mode, 6-10 px, both frame widths, turned. Two frames carry findings
// of the search itself, named with their cause; each must still show it.
struct SubsetCase {
    FrameCase c;
    const char *finding;  // null: the frame must pass
};

TEST_F(MaxiOrientSymbols, FixedSeedSubset) {
    const SubsetCase cases[] = {
        {{2, 6, 0, 752, 21}, nullptr},
        {{4, 6, 70, 752, 23}, nullptr},
        {{6, 10, 200, 752, 25}, nullptr},
        {{4, 7, 300, 752, 26}, nullptr},
        // The axes alone find no orientation here (the SW outer's first try, 8.8 measured
        // ring pitches out, lands on its module's edge and the later tries go outward onto
        // light, so no third axis completes); the whole-pattern fit places the points.
        {{3, 8, 30, 640, 22}, nullptr},
        // The axes alone leave pt0's pitch 14 % off (the E-W axis keeps the pitch of the fan
        // ray it came from, and the sweeps moved its points well off that ray); the fit gives
        // each group the pitch of a ray towards it.
        {{5, 8, 120, 640, 24}, nullptr},
    };
    for (const SubsetCase &sc : cases) {
        const FrameCase &c = sc.c;
        const testkit::Symbol s = OrientSymbol(c.mode);
        ASSERT_TRUE(s.ok) << s.error;
        ASSERT_TRUE(Fits(s, c)) << Name(c);
        const OrientOutcome o = RunOrientFrame(s, c);
        std::printf("%s: found %d, worst point pt%d %.2f module, worst pitch %d %.1f %%\n", Name(c).c_str(), o.found,
                    o.worstPointIndex, o.worstPoint, o.worstPitchIndex, 100 * o.worstPitch);
        EXPECT_EQ(Check(o), sc.finding != nullptr ? sc.finding : "") << Name(c);
        EXPECT_FALSE(o.wrongGroup) << Name(c);
    }
}

// The whole-pattern fit alone at 3-5 px per module, where a ray's module points are a pixel
// off: every point lands within half a module of its own module, and each group keeps the
// ray pitch towards it.
TEST_F(MaxiOrientSymbols, PatternFitPlacesSmallModules) {
    const FrameCase cases[] = {{4, 3, 0, 752, 41}, {2, 3, 130, 752, 42}, {5, 4, 70, 640, 43},
                               {6, 4, 250, 752, 44}, {3, 5, 200, 752, 45}, {4, 5, 340, 640, 46}};
    for (const FrameCase &c : cases) {
        Scene sc{OrientSymbol(c.mode), {}, vexo_test::GreyImage(1, 1)};
        FitPattern(&sc, c);
        if (HasFatalFailure()) return;
        const testkit::Symbol &s = sc.symbol;
        const testkit::Point centre = sc.rendered.transform.ToImage(s.bullseye);
        for (int k = 0; k < 18; ++k) {
            const testkit::Point truth = Truth(s, sc.rendered, kOrientationModules[k]);
            const GEO_POINT p = vexo::g_maxiGrid.points[k];
            EXPECT_LE(std::hypot(p.x / 16.0 + 0.5 - truth.x, p.y / 16.0 + 0.5 - truth.y) / c.module, 0.5)
                << Name(c) << " pt" << k;
            const double want = RayPitch(centre, Truth(s, sc.rendered, kPitchModules[k / 3]), c.module);
            EXPECT_LE(std::fabs(vexo::g_maxiGrid.pitches[k] - want) / want, 0.15) << Name(c) << " pt" << k;
        }
    }
}

// The whole-pattern fit on modules of 6-10 px, where a point anywhere within its module samples
// the same grey: the refinement takes points about each centre too, so every point lands
// within an eighth of a module of its module's centre (centres alone left points up to a
// fifth off, and at 9 px per module a 4 % error of the pitch that the ring walk carried out).
TEST_F(MaxiOrientSymbols, PatternFitCentresLargeModules) {
    const FrameCase cases[] = {{4, 6, 20, 752, 51}, {2, 7, 110, 752, 52}, {5, 8, 0, 752, 53}, {6, 8, 230, 752, 54},
                               {3, 9, 300, 752, 55}, {4, 9, 45, 752, 56}, {2, 10, 0, 752, 57}, {4, 10, 160, 752, 58}};
    for (const FrameCase &c : cases) {
        Scene sc{OrientSymbol(c.mode), {}, vexo_test::GreyImage(1, 1)};
        FitPattern(&sc, c);
        if (HasFatalFailure()) return;
        const testkit::Symbol &s = sc.symbol;
        double worst = 0;
        for (int k = 0; k < 18; ++k) {
            const testkit::Point truth = Truth(s, sc.rendered, kOrientationModules[k]);
            const GEO_POINT p = vexo::g_maxiGrid.points[k];
            const double e = std::hypot(p.x / 16.0 + 0.5 - truth.x, p.y / 16.0 + 0.5 - truth.y) / c.module;
            worst = std::max(worst, e);
            EXPECT_LE(e, 0.125) << Name(c) << " pt" << k;
        }
        std::printf("%s: worst %.2f module\n", Name(c).c_str(), worst);
    }
}

// Without the pattern around it (a lone bulls-eye on paper, or the symbol mirrored) no turn
// stands apart: nothing is written.
TEST_F(MaxiOrientSymbols, PatternFitNeedsThePattern) {
    vexo::Test_ResetDecoderStatics();
    vexo::Test_ResetMaxiStatics();
    vexo_test::GreyImage img(400, 300);
    maxitest::PaintBullseyes(img, {{200, 150, 4}});
    ASSERT_EQ(maxitest::RunWholeImage(img), 1);
    vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
    const GEO_POINT centre{vexo::g_maxiFinder.table[0].x * 16, vexo::g_maxiFinder.table[0].y * 16};
    for (int k = 0; k < 18; ++k) vexo::g_maxiGrid.points[k] = GEO_POINT{1000 + k, 2000 + k};
    EXPECT_EQ(vexo::Maxi_FitOrientationPattern(16 * 4, &centre), 0);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(vexo::g_maxiGrid.points[k].x, 1000 + k);
    for (const FrameCase &c : {FrameCase{4, 4, 0, 752, 51, true}, FrameCase{2, 5, 40, 752, 52, true}}) {
        Scene sc{OrientSymbol(c.mode), {}, vexo_test::GreyImage(1, 1)};
        Prepare(&sc, c);
        ASSERT_TRUE(sc.candidate) << Name(c);
        EXPECT_EQ(vexo::Maxi_FitOrientationPattern(sc.pitch, &sc.centre), 0) << Name(c);
    }
}

TEST_F(MaxiOrientSymbols, MirroredSymbolGivesNoOrientation) {
    for (const FrameCase &c : {FrameCase{4, 8, 0, 752, 31, true}, FrameCase{2, 7, 40, 752, 32, true}}) {
        const testkit::Symbol s = OrientSymbol(c.mode);
        const OrientOutcome o = RunOrientFrame(s, c);
        ASSERT_TRUE(o.candidate) << Name(c);
        EXPECT_EQ(o.found, 0) << Name(c);
        EXPECT_TRUE(o.pointsKept) << Name(c);
    }
}

// Axes placed by hand through the true module centres.
vexo::MAXI_AXIS AxisOf(const Scene &sc, const int a[3], const int b[3], i32 pitch) {
    vexo::MAXI_AXIS axis{};
    for (int k = 0; k < 3; ++k) {
        const testkit::Point pa = Truth(sc.symbol, sc.rendered, a[k]), pb = Truth(sc.symbol, sc.rendered, b[k]);
        axis.a[k] = GEO_POINT{static_cast<i32>(std::lround((pa.x - 0.5) * 16)), static_cast<i32>(std::lround((pa.y - 0.5) * 16))};
        axis.b[k] = GEO_POINT{static_cast<i32>(std::lround((pb.x - 0.5) * 16)), static_cast<i32>(std::lround((pb.y - 0.5) * 16))};
    }
    axis.pitchA = axis.pitchB = pitch;
    return axis;
}

// Groups as (inner, outer, third).
constexpr int kEast[3] = {440, 441, 460};
constexpr int kWest[3] = {439, 438, 419};
constexpr int kSouthEast[3] = {574, 604, 603};
constexpr int kNorthWest[3] = {304, 274, 275};

TEST_F(MaxiOrientSymbols, HandPlacedAxesPairOnlyUnmirrored) {
    for (const bool mirror : {false, true}) {
        const FrameCase c{4, 8, 0, 752, 41, mirror};
        Scene sc{OrientSymbol(4), {}, vexo_test::GreyImage(1, 1)};
        Prepare(&sc, c);
        ASSERT_TRUE(sc.candidate) << Name(c);
        vexo::MAXI_AXIS ew = AxisOf(sc, kWest, kEast, sc.pitch);
        vexo::MAXI_AXIS senw = AxisOf(sc, kNorthWest, kSouthEast, sc.pitch);
        const i32 angle = vexo::Maxi_AxisAngle(&ew, &senw);
        EXPECT_NEAR(angle, mirror ? -1047 : 1047, 60) << Name(c);
        for (int k = 0; k < 18; ++k) vexo::g_maxiGrid.points[k] = GEO_POINT{-5, -5};
        const i32 paired = vexo::Maxi_PairAxes(&ew, &senw, 1, 1, &sc.centre);
        EXPECT_EQ(paired, mirror ? 0 : 1) << Name(c);
        if (mirror) {
            EXPECT_EQ(vexo::g_maxiGrid.points[0].x, -5);
            continue;
        }
        // The class 2 axis had its SE side as b: no swap. Every point is stored in module order.
        for (int k = 0; k < 18; ++k) {
            const testkit::Point t = Truth(sc.symbol, sc.rendered, kOrientationModules[k]);
            const GEO_POINT p = vexo::g_maxiGrid.points[k];
            EXPECT_LT(std::hypot(p.x / 16.0 + 0.5 - t.x, p.y / 16.0 + 0.5 - t.y), 0.5 * c.module) << "pt" << k;
        }
    }
}

TEST_F(MaxiOrientSymbols, ClassTwoAxisWithNorthWestAsSideBIsSwapped) {
    const FrameCase c{4, 8, 20, 752, 42};
    Scene sc{OrientSymbol(4), {}, vexo_test::GreyImage(1, 1)};
    Prepare(&sc, c);
    ASSERT_TRUE(sc.candidate);
    vexo::MAXI_AXIS ew = AxisOf(sc, kWest, kEast, sc.pitch);
    // b = NW: the cosine at the centre between W and NW is positive, so the list is swapped
    // (and the angle of the lines stays, as it does not depend on the sides).
    vexo::MAXI_AXIS senw = AxisOf(sc, kSouthEast, kNorthWest, sc.pitch);
    EXPECT_GT(vexo::Maxi_AxisAngle(&ew, &senw), 799);
    ASSERT_EQ(vexo::Maxi_PairAxes(&ew, &senw, 1, 1, &sc.centre), 1);
    const testkit::Point se = Truth(sc.symbol, sc.rendered, 574);
    EXPECT_LT(std::hypot(senw.b[0].x / 16.0 + 0.5 - se.x, senw.b[0].y / 16.0 + 0.5 - se.y), 0.1);
    const GEO_POINT p3 = vexo::g_maxiGrid.points[3];
    EXPECT_LT(std::hypot(p3.x / 16.0 + 0.5 - se.x, p3.y / 16.0 + 0.5 - se.y), 0.1);
}

GEO_POINT Pixel(const Scene &sc, int module) {
    const testkit::Point t = Truth(sc.symbol, sc.rendered, module);
    return GEO_POINT{static_cast<i32>(t.x), static_cast<i32>(t.y)};
}

// Hand-placed pairs through the inner modules of an upright symbol: W-E is an E-W axis,
// NW-SE an SE-NW axis.
TEST_F(MaxiOrientSymbols, HandPlacedPairsClassify) {
    const FrameCase c{4, 8, 0, 752, 43};
    Scene sc{OrientSymbol(4), {}, vexo_test::GreyImage(1, 1)};
    Prepare(&sc, c);
    ASSERT_TRUE(sc.candidate);
    struct PairCase {
        int forward, opposite;
        i32 class1, class2;
    };
    for (const PairCase &p : {PairCase{439, 440, 1, 0}, PairCase{304, 574, 0, 1}}) {
        GEO_POINT f[1] = {{Pixel(sc, p.forward).x * 16, Pixel(sc, p.forward).y * 16}};
        GEO_POINT o[1] = {{Pixel(sc, p.opposite).x * 16, Pixel(sc, p.opposite).y * 16}};
        i32 counts[2] = {1, 1}, pitches[2] = {sc.pitch, sc.pitch};
        vexo::MAXI_RAY_FAN fan{f, o, counts, counts + 1, pitches, pitches + 1, 1, 1, 1};
        vexo::MAXI_AXIS class1[3], class2[3];
        i32 n1 = -1, n2 = -1;
        vexo::Maxi_AnalysePairs(&fan, &sc.centre, 0, class1, class2, &n1, &n2, 3);
        EXPECT_EQ(n1, p.class1) << p.forward;
        EXPECT_EQ(n2, p.class2) << p.forward;
    }
}

// The fans and axes alone claimed a wrong orientation on 16 frames of the sweep below: the
// outer E and W modules read as an E-W axis one ring out, a pair of data modules off the E-W
// line read as one, or the only SE-NW axis came from data modules beside the true line, and
// at 7-10 px data modules 3 modules off passed the angle test. The whole-pattern fit, tried
// first, orients every one of them rightly, and no frame of the sweep is oriented wrongly.

// Both reads on the orientation just found: 1 when a text came of them.
int ReadOnFoundOrientation() {
    vexo::Maxi_BuildIdealRings();
    vexo::u8 text[vexo::kMaxiTextBufferBytes];
    vexo::i32 length = 0;
    vexo::MAXI_CARRIER carrier{};
    return vexo::Maxi_ReadTwice(&carrier, text, &length, vexo::Maxi_DecodeCodewords);
}

// Modes 2-6, 4-10 px, 0-350 degrees, both frame widths; the seed is the frame's index. Each
// row of the table counts the frames that pass and the kinds of miss; every miss is printed
// with its seed. A found orientation must be the true one (every point nearer a module of its
// own group than of any other).
TEST_F(MaxiOrientSymbols, SlowSweep) {
    int frames = 0, passed = 0;
    uint64_t seed = 1000;
    std::printf("frame    module frames pass  no-cand no-EW no-SENW no-third  point>0.5 pitch>10%%  worst point, pitch (passing)\n");
    for (int width : {752, 640}) {
        for (double module : {4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}) {
            int rowFrames = 0, rowPassed = 0, noCand = 0, noEW = 0, noSENW = 0, noThird = 0, pointOff = 0, pitchOff = 0;
            double worstPoint = 0, worstPitch = 0;
            std::vector<std::string> misses;
            for (int mode = 2; mode <= 6; ++mode) {
                const testkit::Symbol s = OrientSymbol(mode);
                for (int angle = 0; angle < 360; angle += 10) {
                    const FrameCase c{mode, module, angle, width, ++seed};
                    if (!Fits(s, c)) continue;
                    ++frames, ++rowFrames;
                    const OrientOutcome o = RunOrientFrame(s, c);
                    EXPECT_FALSE(o.wrongGroup) << Name(c);
                    if (o.wrongGroup) {
                        EXPECT_EQ(ReadOnFoundOrientation(), 0) << Name(c) << ": a wrong grid gave a read";
                    }
                    const std::string why = Check(o);
                    if (why.empty()) {
                        ++passed, ++rowPassed;
                        worstPoint = std::max(worstPoint, o.worstPoint);
                        worstPitch = std::max(worstPitch, o.worstPitch);
                        continue;
                    }
                    if (!o.candidate) ++noCand;
                    else if (o.found == 0 && o.axes1 == 0) ++noEW;
                    else if (o.found == 0 && o.axes2 == 0) ++noSENW;
                    else if (o.found == 0) ++noThird;
                    else {
                        pointOff += o.worstPoint > 0.5 ? 1 : 0;
                        pitchOff += o.worstPitch > 0.10 ? 1 : 0;
                    }
                    misses.push_back(Name(c) + ":" + (o.candidate && o.found == 0 ? " not found, axes " +
                                     std::to_string(o.axes1) + " E-W " + std::to_string(o.axes2) + " SE-NW" : why));
                }
            }
            for (const std::string &m : misses) std::printf("  miss: %s\n", m.c_str());
            std::printf("%dx480 %4.1f px %6d %4d %8d %5d %7d %8d %10d %9d  %.2f module, %.1f %%\n", width, module, rowFrames,
                        rowPassed, noCand, noEW, noSENW, noThird, pointOff, pitchOff, worstPoint, 100 * worstPitch);
        }
    }
    std::printf("all: %d of %d frames pass\n", passed, frames);
}

}  // namespace
