// The finder geometry and sampling routines no decode path calls, on rendered symbols:
// ray transitions and finder-ray edges against the true module boundaries, the orientation
// of each finder through transforms from the render's truth, sampling from two module
// columns, tenth-aware rounding and the split of a segment at its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/pixel.h"
#include "qr/qr_geometry_extra.h"
#include "qr_geom_test.h"
#include "support/testkit.h"

namespace {

using namespace qr_geom_test;
using vexo::GEO_POINT;

// Tests on a rendered symbol share one pattern: a render is installed as the decoder's frame, a
// routine runs on it, and its answer is compared with positions derived from the render's own
// transform. The installed frame and the work area are globals, so each test installs its frame
// before calling a routine that reads pixels, and again whenever module size or angle changes.
class QrGeometryExtraTest : public QrGeomTest {};

// Installing the frame is a side effect that callers rely on: the routines under test read the
// installed pixels, while the returned render supplies the true positions. A caller that needs no
// truth may drop the result.
testkit::Rendered GxRender(const testkit::Symbol &s, double module, double angle) {
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.angleDeg = angle;
    testkit::Rendered r = testkit::Render(s, o);
    InstallFrame(r.frame);
    return r;
}

// Brings a decoder point back to pixels before measuring: scale is 1 for whole-pixel points and 16
// for sixteenths, so the tolerances of the callers are pixels in either case.
double GxDistance(GEO_POINT p, double x, double y, double scale) {
    return std::hypot(p.x / scale - x, p.y / scale - y);
}

TEST(QrGeometryExtraRound, RoundTenthsTable) {
    struct GxRoundCase {
        float x;
        int32_t expected;
    };
    // The rows bracket the step: 1.09 and 2.05 still go down, 1.12 and 2.15 already go up, so a
    // fraction of little more than a tenth is enough. NaN gives 0, and values beyond int32_t, such
    // as 3.0e9 against 2147483647, saturate instead of overflowing.
    const GxRoundCase cases[] = {{2.0f, 2},  {2.05f, 2}, {2.15f, 3}, {2.5f, 3}, {2.95f, 3},
                                 {0.0f, 0},  {1.09f, 1}, {1.12f, 2}, {-0.2f, 0},
                                 {std::numeric_limits<float>::quiet_NaN(), 0},
                                 {3.0e9f, std::numeric_limits<int32_t>::max()},
                                 {-3.0e9f, std::numeric_limits<int32_t>::min()},
                                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const GxRoundCase &c : cases) EXPECT_EQ(vexo::QR_RoundTenths(c.x), c.expected) << "x " << c.x;
}

// From the top-left finder's centre along the symbol's x axis: the ring boundaries at 1.5,
// 2.5 and 3.5 modules on both sides.
TEST_F(QrGeometryExtraTest, RayTransitionsAtTheRings) {
    const testkit::Symbol s = MakeQr("ray transitions", 2);
    for (double module : {3.0, 4.0, 6.0}) {
        const testkit::Rendered r = GxRender(s, module, 0);
        const int d = s.cols;
        const vexo::QR_FINDER_SUMMARY f = TrueSummary(r, 0, d, module);
        const GEO_POINT centre = {f.centreX, f.centreY};
        // Module (3, 3) is the middle of the 7 x 7 finder. The 0.5 subtracted below moves from
        // render coordinates, where a pixel's centre lies at a half, to decoder coordinates, where
        // it lies on an integer.
        const testkit::Point truth = ModulePoint(r, 3, 3);
        // Six modules reach past the outermost ring boundary at 3.5, so each side can supply its
        // three transitions: at 4 pixels a module the ray is 24 pixels long and the last boundary
        // lies at 14.
        const int length = static_cast<int>(6 * module);
        GEO_POINT out[8];
        for (GEO_POINT &p : out) p = {-777, -777};
        // The forward half is stored outermost first and the backward half nearest first, so the
        // six entries run along one line through the centre. At 4 pixels a module their distances
        // are 14, 10, 6, then 6, 10, 14.
        ASSERT_EQ(vexo::QR_FindRayTransitions(centre, {1, 0}, length, vexo::kQrRayBoth, out, 3), 1) << module;
        const double ring[3] = {1.5, 2.5, 3.5};
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(GxDistance(out[2 - j], truth.x - 0.5, truth.y - 0.5, 1), ring[j] * module, 1.0) << module << " fwd " << j;
            EXPECT_GT(out[2 - j].x, centre.x);
            EXPECT_NEAR(GxDistance(out[3 + j], truth.x - 0.5, truth.y - 0.5, 1), ring[j] * module, 1.0) << module << " back " << j;
            EXPECT_LT(out[3 + j].x, centre.x);
        }
        EXPECT_EQ(out[6].x, -777) << "never more than k a side";
        // A side asked alone leaves the other's entries; a short ray has fewer than k.
        for (GEO_POINT &p : out) p = {-777, -777};
        // With the direction reversed, the forward side is the one pointing left; its three points
        // fill entries 0 to 2 and entry 3, the first of the backward half, must keep its marker.
        EXPECT_EQ(vexo::QR_FindRayTransitions(centre, {-1, 0}, length, vexo::kQrRayForward, out, 3), 1);
        EXPECT_EQ(out[3].x, -777);
        // Two modules pass only the boundary at 1.5 and stop before 2.5, so one transition is
        // found where three are asked for, and the call answers 0.
        EXPECT_EQ(vexo::QR_FindRayTransitions(centre, {1, 0}, static_cast<int>(2 * module), vexo::kQrRayBoth, out, 3), 0);
        // A zero direction and a request for zero transitions are refused as well.
        EXPECT_EQ(vexo::QR_FindRayTransitions(centre, {0, 0}, length, vexo::kQrRayBoth, out, 3), 0);
        EXPECT_EQ(vexo::QR_FindRayTransitions(centre, {1, 0}, length, vexo::kQrRayBoth, out, 0), 0);
    }
}

TEST_F(QrGeometryExtraTest, FinderRaysMainAndMiddleEdges) {
    const testkit::Symbol s = MakeQr("finder rays", 3);
    for (int module = 3; module <= 8; ++module) {
        for (double angle : {0.0, 20.0}) {
            const testkit::Rendered r = GxRender(s, module, angle);
            const int d = s.cols;
            const vexo::QR_FINDER_SUMMARY f = TrueSummary(r, 0, d, module);
            // Ten modules along the symbol's x axis from the finder's centre, whose module
            // coordinate is 3.5. Passing it through the render's transform makes the ray follow
            // the symbol when it is turned by 20 degrees.
            const testkit::Point along = r.transform.ToImage({3.5 + 10, 3.5});
            vexo::QR_FINDER_RAYS rays{};
            rays.centre = {f.centreX, f.centreY};
            rays.toward = {static_cast<int32_t>(std::lround(along.x - 0.5)), static_cast<int32_t>(std::lround(along.y - 0.5))};
            // Five modules clear the outer edge at 3.5 modules: 15 pixels against 10.5 at the
            // smallest module size.
            rays.length = 5 * module;
            ASSERT_EQ(vexo::QR_MeasureFinderRays(&rays), 1) << module << " px, " << angle << " deg";
            const testkit::Point truth = ModulePoint(r, 3, 3);
            const double cx = truth.x - 0.5, cy = truth.y - 0.5;
            for (int side = 0; side < 2; ++side) {
                const std::string at = std::to_string(module) + " px " + std::to_string(angle) + " deg side " + std::to_string(side);
                // The main edges are the dark-to-light ends: index 0 is the rim of the inner
                // square at 1.5 modules, index 1 the finder's outer rim at 3.5. The middle edge is
                // the light ring's outer boundary at 2.5.
                EXPECT_NEAR(GxDistance(rays.mainEdge[side][0], cx, cy, 1), 1.5 * module, 1.0) << at;
                EXPECT_NEAR(GxDistance(rays.mainEdge[side][1], cx, cy, 1), 3.5 * module, 1.0) << at;
                EXPECT_NEAR(GxDistance(rays.middleEdge[side], cx, cy, 1), 2.5 * module, 1.0) << at;
                // The toward side lies towards `toward`, the other away from it.
                const double dot = (rays.mainEdge[side][1].x - cx) * (rays.toward.x - cx) + (rays.mainEdge[side][1].y - cy) * (rays.toward.y - cy);
                // The sign of the dot product tells the sides apart. At 4 pixels a module without
                // rotation, toward lies 40 pixels to the right, so an edge at +14 gives a positive
                // product and one at -14 a negative one.
                EXPECT_EQ(dot > 0, side == 0) << at;
            }
        }
    }
    // Zeroed input has its centre equal to its target and length 0, so there is no ray to follow.
    vexo::QR_FINDER_RAYS none{};
    EXPECT_EQ(vexo::QR_MeasureFinderRays(&none), 0);
    EXPECT_EQ(vexo::QR_MeasureFinderRays(nullptr), 0);
}

// Slot 0's transform for the finder whose top-left module is (u0, v0), finder-local axes
// along the symbol's.
vexo::PERSPECTIVE GxFinderTransform(const testkit::Rendered &r, int u0, int v0, double module) {
    // Column and row of the corner modules in the order bottom left, top left, top right, bottom
    // right, then the centre. Image and module points must use the same index k, as the fit pairs
    // them by it.
    const int local[5][2] = {{0, 6}, {0, 0}, {6, 0}, {6, 6}, {3, 3}};
    vexo::g_qrGeomWork.finder[0] = vexo::QR_FINDER_SUMMARY{};
    vexo::g_qrGeomWork.finder[0].size = static_cast<int32_t>(7 * module);
    // The work area is global, so sizes left in the other two slots by earlier work are cleared
    // and only slot 0 describes a finder.
    vexo::g_qrGeomWork.finder[1].size = vexo::g_qrGeomWork.finder[2].size = 0;
    for (int k = 0; k < 5; ++k) {
        vexo::g_qrGeomWork.imagePoints[0][k] = ToDecoder(ModulePoint(r, u0 + local[k][0], v0 + local[k][1]), 4);
        // Module positions are in elevenths of a module, so the centre (3, 3) becomes (33, 33) and
        // the far corner (66, 66); the image side is in quarter pixels. The resulting transform
        // carries both scales.
        vexo::g_qrGeomWork.modulePoints[0][k] = {11 * local[k][0], 11 * local[k][1]};
    }
    // The fit reads the slot filled above, so it has to come last. The result is returned by
    // value, which lets a caller keep it while the next call overwrites the slot.
    vexo::QR_FitFinderTransforms();
    return vexo::g_qrGeomWork.finderTransform[0];
}

// Both orientation tests face into the symbol: the data beside the separator shows dark
// samples and steps, the quiet zone neither.
TEST_F(QrGeometryExtraTest, OrientationByCountAndByContrastFaceIntoTheSymbol) {
    struct Form {
        const char *name;
        int32_t (*orientation)(const vexo::PERSPECTIVE *);
    };
    const Form forms[] = {{"count", vexo::QR_FinderOrientationByCount},
                          {"contrast", vexo::QR_FinderOrientationByContrast}};
    const testkit::Symbol s = MakeQr("orientation by count", 2);
    const int d = s.cols;
    for (const Form &f : forms) {
        // The answer is relative to the finder's own axes, which turn with the symbol, so the
        // expected codes 3, 0 and 2 for the top-left, top-right and bottom-left finders are the
        // same at every angle.
        for (double angle : {0.0, 33.0, 90.0, 180.0, 270.0}) {
            const testkit::Rendered r = GxRender(s, 5, angle);
            const vexo::PERSPECTIVE tl = GxFinderTransform(r, 0, 0, 5);
            EXPECT_EQ(f.orientation(&tl), 3) << f.name << " " << angle;
            const vexo::PERSPECTIVE tr = GxFinderTransform(r, d - 7, 0, 5);
            EXPECT_EQ(f.orientation(&tr), 0) << f.name << " " << angle;
            const vexo::PERSPECTIVE bl = GxFinderTransform(r, 0, d - 7, 5);
            EXPECT_EQ(f.orientation(&bl), 2) << f.name << " " << angle;
        }
        const vexo::PERSPECTIVE cleared{{0, 0, 0, 0, 0, 0, 0, 0, 1}};
        EXPECT_EQ(f.orientation(&cleared), -1) << f.name << ": every point on one pixel";
        // A blank frame counts every sample on every side and shows no step: a four-way tie.
        const testkit::Rendered r = GxRender(s, 5, 0);
        const vexo::PERSPECTIVE tl = GxFinderTransform(r, 0, 0, 5);
        // The transform is built from the render's truth, so wiping the pixels afterwards leaves
        // it valid and only the image content changes. The next form renders again before it
        // samples.
        std::fill(g_pixels.begin(), g_pixels.end(), uint8_t{180});
        EXPECT_EQ(f.orientation(&tl), -1) << f.name;
        EXPECT_EQ(f.orientation(nullptr), -1) << f.name;
    }
}

TEST_F(QrGeometryExtraTest, SampleRectFromTwoColumns) {
    const testkit::Symbol s = MakeQr("two columns", 3);
    const int n = s.cols;
    const testkit::Rendered r = GxRender(s, 4, 0);
    std::vector<GEO_POINT> image[2], module[2];
    for (int c = 0; c < 2; ++c) {
        // The two columns run through the middles of the left and right finders: 3 and 25 in this
        // 29-module symbol. They must differ, because the spacing across the symbol comes from the
        // distance between them.
        const int col = c == 0 ? 3 : n - 4;
        // Every fourth row from 0 to 28 gives eight points a column, and both columns use the same
        // rows so that their points pair up.
        for (int row = 0; row < n; row += 4) {
            image[c].push_back(ToDecoder(ModulePoint(r, col, row), 16));
            module[c].push_back({col, row});
        }
    }
    vexo::QR_COLUMN_POINTS pts{};
    pts.image[0] = image[0].data(), pts.image[1] = image[1].data();
    pts.module[0] = module[0].data(), pts.module[1] = module[1].data();
    pts.pairs = static_cast<int32_t>(image[0].size());
    // Eight spare bytes behind the n x n matrix hold a marker, which shows a write past the last
    // module.
    std::vector<uint8_t> matrix(static_cast<size_t>(n * n) + 8, 0xA5);
    // The rectangle's right and bottom are inclusive, hence n - 1 for the whole symbol.
    ASSERT_EQ(vexo::QR_SampleRectFromColumns(&pts, 0, 0, n - 1, n - 1, matrix.data(), n), 1);
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            EXPECT_EQ(matrix[static_cast<size_t>(row * n + col)] < 128, s.Dark(row, col)) << row << "," << col;
        }
    }
    for (size_t i = static_cast<size_t>(n * n); i < matrix.size(); ++i) EXPECT_EQ(matrix[i], 0xA5);
    // Beyond the room: 65 pairs, and rectangles outside the matrix.
    std::vector<GEO_POINT> many(65, GEO_POINT{0, 0});
    vexo::QR_COLUMN_POINTS big = pts;
    big.image[0] = big.image[1] = big.module[0] = big.module[1] = many.data();
    big.pairs = 65;
    EXPECT_EQ(vexo::QR_SampleRectFromColumns(&big, 0, 0, 1, 1, matrix.data(), n), 0);
    // Because the bounds are inclusive, a right column of n already lies one past the matrix. The
    // calls below cover a negative left column and a left column 3 beyond the right column 2.
    EXPECT_EQ(vexo::QR_SampleRectFromColumns(&pts, 0, 0, n, n - 1, matrix.data(), n), 0);
    EXPECT_EQ(vexo::QR_SampleRectFromColumns(&pts, -1, 0, 2, 2, matrix.data(), n), 0);
    EXPECT_EQ(vexo::QR_SampleRectFromColumns(&pts, 3, 0, 2, 2, matrix.data(), n), 0);
}

// The row callback is a plain function pointer and cannot capture anything, so the count lives in
// a global that the test resets before use.
int g_gxRowCalls = 0;
void GxCountRows(const int32_t *, const int32_t *, int32_t, uint32_t, uint8_t *) { ++g_gxRowCalls; }

TEST_F(QrGeometryExtraTest, GridMeanOnlyForLargeModules) {
    const testkit::Symbol s = MakeQr("grid mean", 1);
    GxRender(s, 9, 0);
    vexo::GRID_WALK walk{};
    // Nine pixels a module in sixteenths of a pixel, with module (0, 0) at pixel (300, 150).
    // Module (20, 20) therefore lands at 300 + 180 = 480 and 150 + 180 = 330.
    walk.transform = vexo::PERSPECTIVE{{16 * 9, 0, 16 * 300, 0, 16 * 9, 16 * 150, 0, 0, 1}};
    // The last column and row are inclusive, so 20 means 21 modules, matching the output step of
    // 21.
    walk.lastColumn = 20;
    walk.lastRow = 20;
    walk.outStep = 21;
    std::vector<uint8_t> out(21 * 21, 0);
    walk.outBase = out.data();
    walk.param = 128;
    walk.rowCallback = &GxCountRows;
    g_gxRowCalls = 0;
    // Exactly 8 pixels does not count as large: the caller's callback stays in place and runs once
    // for each of the 21 rows.
    vexo::g_qrSymbol.moduleSize = 8.0f;
    EXPECT_EQ(vexo::QR_SampleGridMeanIfLarge(&walk), 1);
    EXPECT_EQ(g_gxRowCalls, 21);
    EXPECT_EQ(walk.rowCallback, &GxCountRows);
    vexo::g_qrSymbol.moduleSize = 8.5f;
    EXPECT_EQ(vexo::QR_SampleGridMeanIfLarge(&walk), 1);
    // The count standing still proves that the caller's callback was bypassed at 8.5 pixels; the
    // walk itself now holds the mean sampler, so a reused walk keeps that replacement.
    EXPECT_EQ(g_gxRowCalls, 21);
    EXPECT_EQ(walk.rowCallback, vexo::g_frame.sampleMean4Many);
    // Module (0, 0) maps to the transform's offset, so the first output byte must equal a direct
    // call of the sampler there with the same parameter.
    EXPECT_EQ(out[0], vexo::g_frame.sampleMean4(16 * 300, 16 * 150, 128));
    EXPECT_EQ(vexo::QR_SampleGridMeanIfLarge(nullptr), 0);
}

TEST_F(QrGeometryExtraTest, SplitTimingRowAtModuleBoundaries) {
    const testkit::Symbol s = MakeQr("timing split", 4);
    const int n = s.cols;
    for (double module : {3.0, 4.0, 5.5}) {
        const testkit::Rendered r = GxRender(s, module, 0);
        const GEO_POINT a = ToDecoder(ModulePoint(r, 8, 6), 16);
        // The timing row alternates dark and light from column 8 to column n - 9, so each module
        // boundary between the two centres is a real edge.
        const GEO_POINT b = ToDecoder(ModulePoint(r, n - 9, 6), 16);
        GEO_POINT out[64];
        const int count = vexo::QR_SplitSegmentByEdges(a, b, out, 64, static_cast<float>(module));
        // With n = 33 the segment runs from module 8 to module 24 and crosses 16 boundaries,
        // giving 18 points.
        ASSERT_EQ(count, 2 + (n - 17)) << module;  // both ends and every boundary between them
        EXPECT_EQ(out[0].x, a.x);
        EXPECT_EQ(out[count - 1].x, b.x);
        for (int k = 1; k < count - 1; ++k) {
            // Module 8 has its centre at 8.5, so the first boundary after it is at 9, which is 8 +
            // k for k = 1. The row coordinate 6.5 is the middle of row 6.
            const testkit::Point edge = r.transform.ToImage({8.0 + k, 6.5});
            EXPECT_LE(GxDistance(out[k], edge.x - 0.5, edge.y - 0.5, 16), 1.0) << module << " point " << k;
        }
        GEO_POINT small[5];
        for (GEO_POINT &p : small) p = {-9, -9};
        // With room for only 4 of the 18 points, the end point still takes the last slot and inner
        // boundaries are dropped. The fifth element guards the capacity.
        EXPECT_EQ(vexo::QR_SplitSegmentByEdges(a, b, small, 4, static_cast<float>(module)), 4);
        EXPECT_EQ(small[3].x, b.x);
        EXPECT_EQ(small[4].x, -9);
        EXPECT_EQ(vexo::QR_SplitSegmentByEdges(a, b, out, 64, 0.0f), 0);
        EXPECT_EQ(vexo::QR_SplitSegmentByEdges(a, b, out, 64, -1.0f), 0);
        // A capacity of 1 cannot hold both ends, so nothing is returned.
        EXPECT_EQ(vexo::QR_SplitSegmentByEdges(a, b, out, 1, 4.0f), 0);
    }
}

// Bands of 1, 3 and 2 dark/light modules between light margins: a gap of several modules is
// cut at every module boundary.
TEST_F(QrGeometryExtraTest, SplitWideGapsIntoModules) {
    const int module = 6;
    const int bands[] = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0};  // 1 dark, per module
    testkit::Frame f;
    f.width = 120;
    f.height = 40;
    f.pixels.assign(static_cast<size_t>(f.width * f.height), 210);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < 10 * module; ++x) {
            // The bands begin at pixel 10, so module 2, the first dark one, covers pixels 22 to
            // 27.
            if (bands[x / module] != 0) f.pixels[static_cast<size_t>(y * f.width + x + 10)] = 40;
        }
    }
    InstallFrame(f);
    // Module m spans decoder x 10 + 6 m - 0.5 .. + 6; a from module 1's centre to module 8's.
    const GEO_POINT a = {16 * (10 + 6 + 3) - 8, 16 * 20};
    const GEO_POINT b = {16 * (10 + 48 + 3) - 8, 16 * 20};
    GEO_POINT out[32];
    const int count = vexo::QR_SplitSegmentByEdges(a, b, out, 32, static_cast<float>(module));
    // Boundaries at modules 2, 3, 4, 5, 6 and 8; gaps of 1, 3 and 2 modules.
    const int expected[] = {2, 3, 4, 5, 6, 7, 8};
    // The colour changes only at boundaries 2, 3, 6 and 8. Boundaries 4 and 5 come from dividing
    // the 18-pixel gap from 3 to 6 by the 6-pixel module, and 7 from halving the 12-pixel gap from
    // 6 to 8.
    ASSERT_EQ(count, 2 + 7);
    for (int k = 1; k < count - 1; ++k) {
        EXPECT_NEAR(out[k].x / 16.0, 10 + module * expected[k - 1] - 0.5, 1.0) << k;
        EXPECT_EQ(out[k].y, a.y);
    }
}

// Every routine on frames of 1 x 1 to 16 x 16 with points inside, on and beyond the edges
// (the sanitizer build checks the reads): each answers within its contract and writes no
// more than it is given room for.
TEST_F(QrGeometryExtraTest, TinyFrames) {
    constexpr GEO_POINT kUntouched{-7777, -7777};
    for (int h = 1; h <= 16; h += 3) {
        for (int w = 1; w <= 16; w += 3) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            testkit::Frame f;
            f.width = w;
            f.height = h;
            f.pixels.assign(static_cast<size_t>(w * h), 0);
            // Wraps modulo 256, which gives a repeatable pattern with strong steps between
            // neighbouring pixels, so that the routines find edges even in tiny frames.
            for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(37 * i);
            InstallFrame(f);
            // Two points inside the frame, one left of it and one beyond its far corner. Pairing
            // each with each includes a point with itself, and in a 1 x 1 frame the first two
            // coincide, which yields zero directions.
            const GEO_POINT pts[] = {{0, 0}, {w - 1, h - 1}, {-3, 2}, {w + 4, h + 4}};
            auto inside = [&](GEO_POINT p) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; };
            for (const GEO_POINT a : pts) {
                for (const GEO_POINT b : pts) {
                    GEO_POINT out[12];
                    std::fill(std::begin(out), std::end(out), kUntouched);
                    const GEO_POINT dir{b.x - a.x, b.y - a.y};
                    const int found = vexo::QR_FindRayTransitions(a, dir, 20, vexo::kQrRayBoth, out, 5);
                    EXPECT_TRUE(found == 0 || found == 1);
                    if (dir.x == 0 && dir.y == 0) {
                        EXPECT_EQ(found, 0) << "a zero direction";
                    }
                    // Five transitions a side fill at most ten entries, so the last two of the
                    // twelve must keep the marker.
                    EXPECT_EQ(out[10].x, kUntouched.x) << "written past the 2 k points";
                    EXPECT_EQ(out[11].x, kUntouched.x) << "written past the 2 k points";
                    vexo::QR_FINDER_RAYS rays{a, b, 20, {}, {}};
                    const int measured = vexo::QR_MeasureFinderRays(&rays);
                    EXPECT_TRUE(measured == 0 || measured == 1);
                    std::fill(std::begin(out), std::end(out), kUntouched);
                    // The splitter takes sixteenths of a pixel while the ray routines above take
                    // whole pixels, so the same points are scaled here.
                    const GEO_POINT a16{16 * a.x, 16 * a.y}, b16{16 * b.x, 16 * b.y};
                    const int n = vexo::QR_SplitSegmentByEdges(a16, b16, out, 10, 1.5f);
                    EXPECT_GE(n, 0);
                    EXPECT_LE(n, 10);
                    EXPECT_EQ(out[10].x, kUntouched.x) << "written past the capacity";
                    if (!inside(a) || !inside(b)) {
                        EXPECT_EQ(n, 0) << "a segment the frame does not hold";
                    }
                    // Zero is a valid answer here, so the ends are checked only when points were
                    // returned.
                    if (n >= 2) {
                        EXPECT_EQ(out[0].x, a16.x);
                        EXPECT_EQ(out[0].y, a16.y);
                        EXPECT_EQ(out[n - 1].x, b16.x) << "b is always last";
                        EXPECT_EQ(out[n - 1].y, b16.y) << "b is always last";
                    }
                }
            }
            // The final element is the divisor, so this transform halves every coordinate. Only
            // the range of the answer is checked, from -1 for undecided to 3.
            const vexo::PERSPECTIVE t{{1, 0, 0, 0, 1, 0, 0, 0, 2}};
            const int orientation = vexo::QR_FinderOrientationByCount(&t);
            EXPECT_GE(orientation, -1);
            EXPECT_LE(orientation, 3);
            // Both columns on the same two points: no fit, nothing sampled.
            const GEO_POINT img[2] = {{0, 0}, {16 * w, 16 * h}}, mod[2] = {{0, 0}, {0, 4}};
            vexo::QR_COLUMN_POINTS cols{{img, img}, {mod, mod}, 2};
            // The 5 x 5 rectangle needs 25 bytes; the extra one guards the end. As the call is
            // refused, all 26 must keep the marker.
            uint8_t matrix[26];
            std::fill(std::begin(matrix), std::end(matrix), uint8_t{0xA5});
            EXPECT_EQ(vexo::QR_SampleRectFromColumns(&cols, 0, 0, 4, 4, matrix, 5), 0);
            for (uint8_t m : matrix) EXPECT_EQ(m, 0xA5);
        }
    }
}

}  // namespace
