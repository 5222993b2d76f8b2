// Perspective fits, point mapping and the grid row walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder_test.h"
#include "toolkit/perspective.h"

namespace {

using namespace vexo;
using vexo_test::DecoderTest;

// Checks the chain from point pairs to a mapped grid: pairs are summed into 8 x 8 normal
// equations, solved into an integer or float transform, and used to map single points or whole
// rows. Expected values come from small hand-worked sums, from a homography computed in double,
// and from the single-point map, which serves as the reference for the row walk. The walk reports
// through a callback that appends to a global list, so the list must be cleared before each
// recorded walk. The last test hashes a fixed stream of answers, which ties it to the order of
// random draws in the helpers.
constexpr i64 kI64Max = std::numeric_limits<i64>::max();

class PerspectiveTest : public DecoderTest {};

// The coefficients are stored row by row. The scale is in the denominator too, so it cancels and a
// point maps to itself; what changes with the scale is the rounding.
PERSPECTIVE Identity(i64 scale) { return PERSPECTIVE{{scale, 0, 0, 0, scale, 0, 0, 0, scale}}; }

// ---- Rows handed to the walk's callback

struct WalkRow {
    std::vector<i32> xs, ys;
    u32 param;
    u8 *out;
};
// The callback is a plain function without a context object, so the rows are collected here. Tests
// clear it before a walk they inspect.
std::vector<WalkRow> g_rows;

// Copies the coordinates, because the arrays belong to the walk and the tests read the rows after
// it has returned.
void RecordRow(const i32 *xs, const i32 *ys, i32 count, u32 param, u8 *out) {
    g_rows.push_back({std::vector<i32>(xs, xs + count), std::vector<i32>(ys, ys + count), param, out});
}

// The column and row bounds are inclusive. Row r counted from the first is handed outBase +
// outOffset + r * outStep, so here the rows start at base + 3, base + 13 and so on. Tests that
// ignore the output pointer leave the base null.
GRID_WALK MakeWalk(const PERSPECTIVE &t, i32 c0, i32 r0, i32 c1, i32 r1, u8 *base = nullptr) {
    GRID_WALK w{};
    w.transform = t;
    w.firstColumn = c0;
    w.firstRow = r0;
    w.lastColumn = c1;
    w.lastRow = r1;
    w.outStep = 10;
    w.outOffset = 3;
    w.outBase = base;
    w.param = 128;
    w.rowCallback = RecordRow;
    return w;
}

// ---- A homography in double from the square (0,0)-(n,n) onto a quad (TL, TR, BL, BR)

struct Homography {
    f64 h[9];
    // The denominator is not checked. The quads used here are convex, which keeps it away from
    // zero inside the square.
    void Map(f64 u, f64 v, f64 *x, f64 *y) const {
        const f64 d = h[6] * u + h[7] * v + h[8];
        *x = (h[0] * u + h[1] * v + h[2]) / d;
        *y = (h[3] * u + h[4] * v + h[5]) / d;
    }
};

// Solves the two perspective terms first and derives the other coefficients from them. At u = n, v
// = 0 the x result is (x1 + g * x1) / (1 + g) = x1, the top right corner. Dividing by n stretches
// the unit square to side n. The top right, bottom left and bottom right corners must not lie on
// one line, or den is zero.
Homography SquareToQuad(const GEO_POINT q[4], f64 n) {
    const f64 x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const f64 x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    const f64 dx1 = x1 - x3, dx2 = x2 - x3, dy1 = y1 - y3, dy2 = y2 - y3;
    // These measure how far the quad is from a parallelogram. For a parallelogram both are 0, so g
    // and k vanish and the map is affine.
    const f64 sx = x0 - x1 - x2 + x3, sy = y0 - y1 - y2 + y3;
    const f64 den = dx1 * dy2 - dx2 * dy1;
    const f64 g = (sx * dy2 - dx2 * sy) / den, k = (dx1 * sy - sx * dy1) / den;
    return Homography{{(x1 - x0 + g * x1) / n, (x2 - x0 + k * x2) / n, x0, (y1 - y0 + g * y1) / n,
                       (y2 - y0 + k * y2) / n, y0, g / n, k / n, 1.0}};
}

// A convex quad around a random centre, each corner moved by up to a fifth of the size.
void RandomQuad(std::mt19937 &rng, GEO_POINT q[4]) {
    // The size is half a side, so with the jitter a side spans at least 1.6 * 40 = 64 pixels. The
    // order of the draws is part of the contract: centre, size, then x and y for each corner.
    // Changing it changes the stream behind the fixed hash in the last test.
    std::uniform_real_distribution<f64> centreX(300, 1000), centreY(250, 700), size(40, 240), jitter(-0.2, 0.2);
    const f64 cx = centreX(rng), cy = centreY(rng), s = size(rng);
    // Corner order is top left, top right, bottom left, bottom right, with y growing downwards, as
    // SquareToQuad expects.
    const f64 sign[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (i32 k = 0; k < 4; ++k) {
        q[k].x = static_cast<i32>(std::lround(cx + s * (sign[k][0] + jitter(rng))));
        q[k].y = static_cast<i32>(std::lround(cy + s * (sign[k][1] + jitter(rng))));
    }
}

// ---- Mapping a point

TEST_F(PerspectiveTest, MapPointTable) {
    struct Case {
        i64 scale;
        i32 x, y;
        // Expected answers in whole pixels, then in sixteenths of a pixel.
        i32 X, Y, X16, Y16;
    };
    // For scale 2 and x = -7 the numerator is -14 + 1 = -13, and -13 / 2 truncates to -6; in
    // sixteenths it is -13 * 16 / 2 = -104. For scale -2 the half is -1, so (-14 - 1) / -2 gives 7
    // again. At scale 1 the half is 0, so the sixteenths come out as exactly 16 * 7 = 112.
    const Case cases[] = {
        {2, 7, 9, 7, 9, 120, 152},       // 16·7 + 8: the half is added before the times 16
        {1, 7, 9, 7, 9, 112, 144},
        {2, -7, -9, -6, -8, -104, -136}, // (N + D/2)/D truncates: no rounding to nearest
        {-2, 7, 9, 7, 9, 120, 152},      // a negative scale: the same formula
        {3, 7, 9, 7, 9, 117, 149},       // D/2 = 1: (21 + 1)·16 / 3
    };
    for (const Case &c : cases) {
        const PERSPECTIVE t = Identity(c.scale);
        i32 X = 0, Y = 0;
        ASSERT_EQ(Geo_MapPointPerspective(&t, c.x, c.y, &X, &Y), 1) << c.scale;
        EXPECT_EQ(X, c.X) << "scale " << c.scale << " x " << c.x;
        EXPECT_EQ(Y, c.Y) << "scale " << c.scale << " x " << c.x;
        ASSERT_EQ(Geo_MapPointPerspective16(&t, c.x, c.y, &X, &Y), 1);
        EXPECT_EQ(X, c.X16) << "scale " << c.scale << " x " << c.x;
        EXPECT_EQ(Y, c.Y16) << "scale " << c.scale << " x " << c.x;
    }
}

TEST_F(PerspectiveTest, MapPointFailsWithOutputsUntouched) {
    struct Case {
        const char *name;
        PERSPECTIVE t;
        i32 x, y;
    };
    // Each transform fails at a different stage. The second has denominator x - 5, zero just at
    // the tested x. The fifth is valid 64-bit arithmetic, but 2^20 * 2^12 = 2^32 does not fit the
    // 32-bit output. In the last the quotient is 2^63 - 1, again too large for the output.
    const Case cases[] = {
        {"zero denominator", {{1, 0, 0, 0, 1, 0, 0, 0, 0}}, 5, 5},
        {"zero at the point", {{1, 0, 0, 0, 1, 0, 1, 0, -5}}, 5, 7},
        {"products beyond 64 bits", {{kI64Max, 0, 0, 0, 1, 0, 0, 0, 1}}, 3, 1},
        {"sum beyond 64 bits", {{kI64Max / 2, 0, kI64Max, 0, 1, 0, 0, 0, 1}}, 1, 1},
        {"result beyond 32 bits", {{1 << 20, 0, 0, 0, 1, 0, 0, 0, 1}}, 1 << 12, 0},
        {"minimum over minus one", {{0, 0, std::numeric_limits<i64>::min() + 1, 0, 0, 0, 0, 0, -1}}, 0, 0},
    };
    for (const Case &c : cases) {
        // Both integer maps share these outputs, so one check afterwards shows that neither wrote
        // anything.
        i32 X = -77, Y = -77;
        EXPECT_EQ(Geo_MapPointPerspective(&c.t, c.x, c.y, &X, &Y), 0) << c.name;
        EXPECT_EQ(Geo_MapPointPerspective16(&c.t, c.x, c.y, &X, &Y), 0) << c.name;
        EXPECT_EQ(X, -77) << c.name;
        EXPECT_EQ(Y, -77) << c.name;
    }
    i32 X = 0, Y = 0;
    EXPECT_EQ(Geo_MapPointPerspective(nullptr, 1, 1, &X, &Y), 0);

    const PERSPECTIVE_F zero{{1, 0, 0, 0, 1, 0, 0, 0, 0}};
    const PERSPECTIVE_F nan{{std::numeric_limits<f32>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}};
    // 2e30 / 1e-30 is far beyond the f32 range, so a non-finite result counts as failure even
    // though the denominator is not zero.
    const PERSPECTIVE_F tiny{{1e30f, 0, 0, 0, 1, 0, 0, 0, 1e-30f}};
    f32 fx = -77.0f, fy = -77.0f;
    // The float form takes its outputs before the input point, the other way round from the
    // integer form.
    EXPECT_EQ(Geo_MapPointPerspectiveF(&zero, &fx, &fy, 2.0f, 3.0f), 0);
    EXPECT_EQ(Geo_MapPointPerspectiveF(&nan, &fx, &fy, 2.0f, 3.0f), 0);
    EXPECT_EQ(Geo_MapPointPerspectiveF(&tiny, &fx, &fy, 2.0f, 3.0f), 0);
    EXPECT_EQ(fx, -77.0f);
    // The float form adds no half before dividing: (3 + 1) / 2 = 2 and 2 * 5 / 2 = 5.
    const PERSPECTIVE_F half{{1, 0, 1, 0, 2, 0, 0, 0, 2}};
    ASSERT_EQ(Geo_MapPointPerspectiveF(&half, &fx, &fy, 3.0f, 5.0f), 1);
    EXPECT_EQ(fx, 2.0f);
    EXPECT_EQ(fy, 5.0f);
}

// ---- Normal equations

TEST_F(PerspectiveTest, AddPairsFillsTheStructuredSums) {
    // The lower left block must start at zero here, because a call without reset reads its origin
    // from there.
    f32 m[8][8] = {};
    f32 r[8] = {};
    // Sums added without a reset are taken about the origin the coupling entries hold
    // (none here: the raw sums); the coupling entries are never written otherwise.
    for (i32 a = 0; a < 3; ++a) {
        // This upper right block is not touched by an addition without reset, so 99 has to survive
        // in the expected matrix.
        for (i32 b = 3; b < 6; ++b) m[a][b] = 99.0f;
    }
    const GEO_POINT from{2, 3}, to{5, 7};  // J = 74
    ASSERT_EQ(Geo_PerspectiveAddPairs(&from, &to, 1, m, r, 0), 1);
    // With the pair (u, v) -> (x, y) = (2, 3) -> (5, 7), entry [0][6] is -u * u * x = -20 and
    // [3][6] is -u * u * y = -28. The lower right block is weighted by J = 5 * 5 + 7 * 7 = 74, so
    // [6][6] is 4 * 74 = 296.
    const f32 want[8][8] = {
        {4, 6, 2, 99, 99, 99, -20, -30},   {6, 9, 3, 99, 99, 99, -30, -45},
        {2, 3, 1, 99, 99, 99, -10, -15},   {0, 0, 0, 4, 6, 2, -28, -42},
        {0, 0, 0, 6, 9, 3, -42, -63},   {0, 0, 0, 2, 3, 1, -14, -21},
        {-20, -30, -10, -28, -42, -14, 296, 444}, {-30, -45, -15, -42, -63, -21, 444, 666},
    };
    // The right side holds u * x, v * x, x, then the same with y, and last -u * J = -148 and -v *
    // J = -222.
    const f32 wantRight[8] = {10, 15, 5, 14, 21, 7, -148, -222};
    for (i32 a = 0; a < 8; ++a) {
        for (i32 b = 0; b < 8; ++b) EXPECT_EQ(m[a][b], want[a][b]) << a << "," << b;
        EXPECT_EQ(r[a], wantRight[a]) << a;
    }

    // Adding more and removing it again gives the sums back; reset clears everything.
    const GEO_POINT more[2] = {{0, 4}, {6, 1}}, moreTo[2] = {{10, 20}, {30, 12}};
    ASSERT_EQ(Geo_PerspectiveAddPairs(more, moreTo, 2, m, r, 0), 1);
    // Entries [2][2] and [5][5] count the pairs: one from before and two new ones.
    EXPECT_EQ(m[2][2], 3.0f);
    EXPECT_EQ(m[5][5], 3.0f);
    // Exact equality after removal is fair here because the sums are integers small enough for f32
    // to hold without rounding. With larger coordinates, adding and removing would leave a
    // residue.
    ASSERT_EQ(Geo_PerspectiveRemovePair(more[0], moreTo[0], m, r), 1);
    ASSERT_EQ(Geo_PerspectiveRemovePair(more[1], moreTo[1], m, r), 1);
    for (i32 a = 0; a < 8; ++a) {
        for (i32 b = 0; b < 8; ++b) EXPECT_EQ(m[a][b], want[a][b]) << a << "," << b;
        EXPECT_EQ(r[a], wantRight[a]) << a;
    }
    // Null arrays are accepted as long as the count is zero. The reset also clears the 99 block
    // that plain additions leave alone.
    ASSERT_EQ(Geo_PerspectiveAddPairs(nullptr, nullptr, 0, m, r, 1), 1);
    for (i32 a = 0; a < 8; ++a) {
        for (i32 b = 0; b < 8; ++b) EXPECT_EQ(m[a][b], 0.0f);
        EXPECT_EQ(r[a], 0.0f);
    }
    EXPECT_EQ(Geo_PerspectiveAddPairs(nullptr, &to, 1, m, r, 0), 0);

    // A centred reset takes the sums about the first pair: its grid point in m[3][1],
    // m[4][1], its image point in m[3][0], m[4][0]. The pair itself then adds only its
    // count, and the next one (4, 4) -> (6, 9) adds the pair (2, 1) -> (1, 2), J = 5.
    const GEO_POINT twoFrom[2] = {from, {4, 4}}, twoTo[2] = {to, {6, 9}};
    ASSERT_EQ(Geo_PerspectiveAddPairs(twoFrom, twoTo, 2, m, r, kPerspectiveResetCentred), 1);
    // The origin is visible in the lower left block: 5 and 2 are the first pair's image x and grid
    // x, 7 and 3 its image y and grid y. These four entries are no sums, so code reading the
    // matrix must not treat them as such. The count [2][2] is 2 although the first pair adds zeros
    // elsewhere.
    const f32 wantAbout[8][8] = {
        {4, 2, 2, 0, 0, 0, -4, -2},   {2, 1, 1, 0, 0, 0, -2, -1},   {2, 1, 2, 0, 0, 0, -2, -1},
        {5, 2, 0, 4, 2, 2, -8, -4},   {7, 3, 0, 2, 1, 1, -4, -2},   {0, 0, 0, 2, 1, 2, -4, -2},
        {-4, -2, -2, -8, -4, -4, 20, 10}, {-2, -1, -1, -4, -2, -2, 10, 5},
    };
    const f32 wantAboutRight[8] = {2, 1, 1, 4, 2, 2, -10, -5};
    for (i32 a = 0; a < 8; ++a) {
        for (i32 b = 0; b < 8; ++b) EXPECT_EQ(m[a][b], wantAbout[a][b]) << a << "," << b;
        EXPECT_EQ(r[a], wantAboutRight[a]) << a;
    }

    // The double-point form agrees on small integers.
    f32 mf[8][8], rf[8];
    const GEO_POINT_D twoFromD[2] = {{2.0, 3.0}, {4.0, 4.0}}, twoToD[2] = {{5.0, 7.0}, {6.0, 9.0}};
    // The arrays passed in are uninitialised, which is allowed because a reset writes each entry
    // before anything is added.
    ASSERT_EQ(Geo_PerspectiveAddPairsF(twoFromD, twoToD, 2, mf, rf, kPerspectiveResetCentred), 1);
    for (i32 a = 0; a < 8; ++a) {
        for (i32 b = 0; b < 8; ++b) EXPECT_EQ(mf[a][b], wantAbout[a][b]) << a << "," << b;
        EXPECT_EQ(rf[a], wantAboutRight[a]);
    }
}

TEST_F(PerspectiveTest, FitsFarFromTheImageOriginKeepTheirPrecision) {
    // A symbol of 2 px modules in 1/16 pixels (32 a module), turned and slightly tilted, near
    // the image origin and up to (940, 700) on a 1280 x 960 frame: fitted from its 21 x 21
    // grid points with a centred reset, it must map them back as well wherever it lies: rounded image points
    // within 1.5 sixteenths, exact double ones within a hundredth of a sixteenth, and the
    // inverse fit (image onto grid) within a fiftieth of a module. Sums of the raw image
    // coordinates missed the last two by up to 0.4 sixteenths and a quarter of a module.
    for (const i32 at : {320, 5000, 10240, 15000}) {
        // The corners lie about 650 sixteenths apart, so 20 steps give modules of roughly 32. The
        // shape stays the same for each position and just its offset grows, which isolates the
        // loss of precision caused by large coordinates.
        const GEO_POINT quad[4] = {{at - 320, at * 3 / 4 - 300}, {at + 330, at * 3 / 4 - 340},
                                   {at - 300, at * 3 / 4 + 330}, {at + 345, at * 3 / 4 + 300}};
        const Homography h = SquareToQuad(quad, 20.0);
        std::vector<GEO_POINT> from, to;
        std::vector<GEO_POINT_D> image, grid;
        for (i32 v = 0; v <= 20; ++v) {
            for (i32 u = 0; u <= 20; ++u) {
                f64 x, y;
                h.Map(u, v, &x, &y);
                from.push_back({u, v});
                // The integer points carry a rounding error of up to half a sixteenth, while the
                // double points keep the exact position. That is why the two fits get different
                // tolerances.
                to.push_back({static_cast<i32>(std::lround(x)), static_cast<i32>(std::lround(y))});
                image.push_back({x, y});
                grid.push_back({static_cast<f64>(u), static_cast<f64>(v)});
            }
        }
        const i32 n = static_cast<i32>(from.size());
        PERSPECTIVE t{};
        // The fields are the target points, source points, count, reset mode, integer output with
        // its scale, and float output; the two empty braces are the sums.
        PERSPECTIVE_FIT forward{to.data(), from.data(), n, kPerspectiveResetCentred, &t, 1 << 20, nullptr, {}, {}};
        ASSERT_EQ(Geo_FitPerspectiveInt(&forward, 1), 1) << at;
        PERSPECTIVE_F back{};
        // The point lists trade places, so this fit maps the image onto the grid. It has no
        // integer output, so the scale of 0 is not used.
        PERSPECTIVE_FIT inverse{from.data(), to.data(), n, kPerspectiveResetCentred, nullptr, 0, &back, {}, {}};
        ASSERT_EQ(Geo_FitPerspectiveFloat(&inverse, 1), 1) << at;
        f32 m[8][8], r[8];
        // The double pairs have no fit record; they are summed into local arrays and solved in a
        // separate step.
        ASSERT_EQ(Geo_PerspectiveAddPairsF(grid.data(), image.data(), n, m, r, kPerspectiveResetCentred), 1);
        PERSPECTIVE_F viaDouble{};
        ASSERT_EQ(Geo_PerspectiveSolveFloat(m, r, &viaDouble), 1) << at;
        f64 worst = 0, worstBack = 0, worstDouble = 0;
        for (size_t k = 0; k < from.size(); ++k) {
            i32 X = 0, Y = 0;
            ASSERT_EQ(Geo_MapPointPerspective(&t, from[k].x, from[k].y, &X, &Y), 1);
            worst = std::max({worst, std::fabs(X - image[k].x), std::fabs(Y - image[k].y)});
            f32 u = 0, v = 0;
            // Feeds the exact image point, not the rounded one, so the error contains the fit's
            // own deviation but no extra input rounding. It is measured in modules.
            ASSERT_EQ(Geo_MapPointPerspectiveF(&back, &u, &v, static_cast<f32>(image[k].x), static_cast<f32>(image[k].y)), 1);
            worstBack = std::max({worstBack, std::fabs(static_cast<f64>(u) - from[k].x), std::fabs(static_cast<f64>(v) - from[k].y)});
            f32 fx = 0, fy = 0;
            ASSERT_EQ(Geo_MapPointPerspectiveF(&viaDouble, &fx, &fy, static_cast<f32>(from[k].x), static_cast<f32>(from[k].y)), 1);
            worstDouble = std::max({worstDouble, std::fabs(static_cast<f64>(fx) - image[k].x), std::fabs(static_cast<f64>(fy) - image[k].y)});
        }
        EXPECT_LE(worst, 1.5) << "at " << at;
        EXPECT_LE(worstBack, 0.02) << "at " << at;
        EXPECT_LE(worstDouble, 0.01) << "at " << at;
    }
}

// ---- Fits

TEST_F(PerspectiveTest, SquareOntoItselfGivesTheIdentity) {
    const GEO_POINT corners[4] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    // Filled with 5 so that a coefficient the solver fails to write is noticed.
    PERSPECTIVE t{{5, 5, 5, 5, 5, 5, 5, 5, 5}};
    PERSPECTIVE_FIT fit{};
    fit.to = corners;
    fit.from = corners;
    fit.count = 4;
    fit.reset = 1;
    fit.outInt = &t;
    fit.scale = 1024;
    ASSERT_EQ(Geo_FitPerspectiveInt(&fit, 1), 1);
    const i64 want[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    // The coefficients come from f32 sums, so a difference of one unit of the scale is tolerated.
    for (i32 k = 0; k < 9; ++k) EXPECT_NEAR(static_cast<f64>(t.c[k]), static_cast<f64>(want[k]), 1.0) << k;

    PERSPECTIVE_F tf{};
    // The same record is used again. Because reset is still 1, the second fit clears the sums of
    // the first instead of adding the four pairs twice.
    fit.outFloat = &tf;
    ASSERT_EQ(Geo_FitPerspectiveFloat(&fit, 1), 1);
    const f32 wantF[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (i32 k = 0; k < 9; ++k) EXPECT_NEAR(tf.c[k], wantF[k], 1e-5) << k;
}

TEST_F(PerspectiveTest, FitInBatchesEqualsOneCall) {
    const u32 seed = 31337;
    std::mt19937 rng(seed);
    GEO_POINT quad[4];
    RandomQuad(rng, quad);
    const Homography h = SquareToQuad(quad, 12.0);
    std::vector<GEO_POINT> from, to;
    // Five rows of seven points give 35 pairs, enough to split unevenly into 10 and 25.
    for (i32 v = 0; v <= 12; v += 3) {
        for (i32 u = 0; u <= 12; u += 2) {
            f64 x, y;
            h.Map(u, v, &x, &y);
            from.push_back({u, v});
            to.push_back({static_cast<i32>(std::lround(x)), static_cast<i32>(std::lround(y))});
        }
    }
    PERSPECTIVE whole{}, batched{};
    PERSPECTIVE_FIT one{to.data(), from.data(), static_cast<i32>(from.size()), 1, &whole, 1 << 20, nullptr, {}, {}};
    ASSERT_EQ(Geo_FitPerspectiveInt(&one, 1), 1);
    PERSPECTIVE_FIT batch{to.data(), from.data(), 10, 1, &batched, 1 << 20, nullptr, {}, {}};
    // A second argument of 0 adds the pairs without solving. The sums stay in the record, so the
    // same record has to be passed to the next call.
    ASSERT_EQ(Geo_FitPerspectiveInt(&batch, 0), 1);
    EXPECT_EQ(batched.c[8], 1);  // cleared, not yet solved
    EXPECT_EQ(batched.c[0], 0);
    // The caller moves the pointers itself and has to switch reset off; leaving it at 1 would
    // throw away the first ten pairs.
    batch.to += 10;
    batch.from += 10;
    batch.count = static_cast<i32>(from.size()) - 10;
    batch.reset = 0;
    ASSERT_EQ(Geo_FitPerspectiveInt(&batch, 1), 1);
    // The f32 sums are rounded once per batch rather than once, so the coefficients may
    // differ in their last bits; the mapped points may not.
    EXPECT_EQ(batched.c[8], whole.c[8]);
    for (i32 v = 0; v <= 12; ++v) {
        for (i32 u = 0; u <= 12; ++u) {
            i32 X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
            ASSERT_EQ(Geo_MapPointPerspective(&whole, u, v, &X1, &Y1), 1);
            ASSERT_EQ(Geo_MapPointPerspective(&batched, u, v, &X2, &Y2), 1);
            EXPECT_LE(std::abs(X1 - X2), 1) << "seed " << seed << " at " << u << "," << v;
            EXPECT_LE(std::abs(Y1 - Y2), 1) << "seed " << seed << " at " << u << "," << v;
        }
    }
}

TEST_F(PerspectiveTest, RandomHomographiesMapBack) {
    const u32 seed = 5150;
    std::mt19937 rng(seed);
    for (i32 it = 0; it < 300; ++it) {
        GEO_POINT quad[4];
        RandomQuad(rng, quad);
        // Grid sizes run from 4 to 63.
        const i32 n = 4 + static_cast<i32>(rng() % 60);
        const GEO_POINT from[4] = {{0, 0}, {n, 0}, {0, n}, {n, n}};
        PERSPECTIVE t{};
        PERSPECTIVE_F tf{};
        // One record names both outputs. Each fit call resets and sums the pairs again, so the
        // order of the two calls does not matter.
        PERSPECTIVE_FIT fit{quad, from, 4, 1, &t, 1 << 20, &tf, {}, {}};
        ASSERT_EQ(Geo_FitPerspectiveInt(&fit, 1), 1) << "seed " << seed << " it " << it;
        ASSERT_EQ(Geo_FitPerspectiveFloat(&fit, 1), 1) << "seed " << seed << " it " << it;
        const Homography h = SquareToQuad(quad, n);
        // The step is a quarter of the size rounded up, at least 2, so no more than five positions
        // per axis are tested. For n = 5 it is 2 and visits 0, 2 and 4.
        for (i32 v = 0; v <= n; v += (n + 3) / 4) {
            for (i32 u = 0; u <= n; u += (n + 3) / 4) {
                f64 x, y;
                h.Map(u, v, &x, &y);
                i32 X = 0, Y = 0;
                ASSERT_EQ(Geo_MapPointPerspective(&t, u, v, &X, &Y), 1);
                // Four pairs determine the eight unknowns, so the fit passes through the corners.
                // The tolerance of one pixel covers the f32 solve and the rounding of the result.
                EXPECT_LE(std::fabs(X - x), 1.0) << "seed " << seed << " it " << it << " at " << u << "," << v;
                EXPECT_LE(std::fabs(Y - y), 1.0) << "seed " << seed << " it " << it << " at " << u << "," << v;
                ASSERT_EQ(Geo_MapPointPerspective16(&t, u, v, &X, &Y), 1);
                // The sixteenth form includes the half added before scaling, which shows up as
                // about half a pixel and is within the tolerance.
                EXPECT_LE(std::fabs(X / 16.0 - x), 1.0) << "seed " << seed << " it " << it;
                EXPECT_LE(std::fabs(Y / 16.0 - y), 1.0) << "seed " << seed << " it " << it;
                f32 fx = 0, fy = 0;
                ASSERT_EQ(Geo_MapPointPerspectiveF(&tf, &fx, &fy, static_cast<f32>(u), static_cast<f32>(v)), 1);
                EXPECT_LE(std::fabs(fx - x), 1.0) << "seed " << seed << " it " << it;
                EXPECT_LE(std::fabs(fy - y), 1.0) << "seed " << seed << " it " << it;
            }
        }
    }
}

TEST_F(PerspectiveTest, AffinePairsFitExactly) {
    // Many pairs of an exact integer affine map: the least-squares fit passes through all.
    const u32 seed = 8086;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<i32> coef(-12, 12), shift(200, 700);
    for (i32 it = 0; it < 50; ++it) {
        const i32 a = coef(rng), b = coef(rng), d = coef(rng), e = coef(rng);
        const i32 c = shift(rng), f = shift(rng);
        // With a zero determinant the images collapse onto a line or a point. Such a draw is
        // skipped, as no invertible map exists to recover.
        if (a * e - b * d == 0) continue;
        std::vector<GEO_POINT> from, to;
        // Six rows of five points give 30 pairs, far more than the four a fit needs.
        for (i32 v = 0; v <= 20; v += 4) {
            for (i32 u = 0; u <= 20; u += 5) {
                from.push_back({u, v});
                to.push_back({a * u + b * v + c, d * u + e * v + f});
            }
        }
        PERSPECTIVE t{};
        PERSPECTIVE_FIT fit{to.data(), from.data(), static_cast<i32>(to.size()), 1, &t, 1 << 16, nullptr, {}, {}};
        ASSERT_EQ(Geo_FitPerspectiveInt(&fit, 1), 1) << "seed " << seed << " it " << it;
        for (size_t k = 0; k < to.size(); ++k) {
            i32 X = 0, Y = 0;
            ASSERT_EQ(Geo_MapPointPerspective(&t, from[k].x, from[k].y, &X, &Y), 1);
            EXPECT_LE(std::abs(X - to[k].x), 1) << "seed " << seed << " it " << it;
            EXPECT_LE(std::abs(Y - to[k].y), 1) << "seed " << seed << " it " << it;
        }
    }
}

TEST_F(PerspectiveTest, DegenerateFitsAnswerZero) {
    struct Case {
        const char *name;
        std::vector<GEO_POINT> from, to;
    };
    // Repeated grid points, or grid points on one row or column, leave the normal equations
    // singular whatever the images are. With the images all at the origin the grid is fine, but
    // the two perspective terms have nothing to determine them.
    const Case cases[] = {
        {"no pairs", {}, {}},
        {"one point four times", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {"origin four times", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {"grid points on a row", {{0, 0}, {1, 0}, {2, 0}, {5, 0}}, {{5, 5}, {6, 6}, {7, 7}, {9, 9}}},
        {"grid points on a column", {{0, 0}, {0, 2}, {0, 4}, {0, 8}}, {{5, 5}, {6, 6}, {7, 7}, {9, 9}}},
        {"images at the origin", {{0, 0}, {4, 0}, {0, 4}, {4, 4}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        PERSPECTIVE t{};
        PERSPECTIVE_F tf{};
        PERSPECTIVE_FIT fit{c.to.data(), c.from.data(), static_cast<i32>(c.from.size()), 1, &t, 1 << 20, &tf, {}, {}};
        EXPECT_EQ(Geo_FitPerspectiveInt(&fit, 1), 0) << c.name;
        EXPECT_EQ(Geo_FitPerspectiveFloat(&fit, 1), 0) << c.name;
        // The cleared transforms stay as reset left them.
        EXPECT_EQ(t.c[8], 1) << c.name;
        EXPECT_EQ(t.c[0], 0) << c.name;
        EXPECT_EQ(tf.c[8], 1.0f) << c.name;
        // The solver overwrites its right side on success, so it gets a copy. The comparison with
        // the original shows that a failed solve leaves it unchanged.
        f32 right[8];
        std::memcpy(right, fit.right, sizeof right);
        EXPECT_EQ(Geo_Solve8x8(fit.matrix, right), 0) << c.name;
        EXPECT_EQ(std::memcmp(right, fit.right, sizeof right), 0) << c.name;
    }
    EXPECT_EQ(Geo_FitPerspectiveInt(nullptr, 1), 0);
    // A record without an output pointer is refused by both fits, even though the count is zero
    // and nothing would be added.
    PERSPECTIVE_FIT noOut{};
    EXPECT_EQ(Geo_FitPerspectiveInt(&noOut, 1), 0);
    EXPECT_EQ(Geo_FitPerspectiveFloat(&noOut, 1), 0);
    f32 m[8][8] = {}, r[8] = {};
    EXPECT_EQ(Geo_PerspectiveSolveIntChecked(m, r, 1, nullptr), 0);
    EXPECT_EQ(Geo_PerspectiveSolveFloatChecked(nullptr, r, nullptr), 0);
}

TEST_F(PerspectiveTest, CoefficientsBeyondSixtyFourBitsFail) {
    // Sums of the unit square onto itself with the right side blown up by 1e10: a
    // solvable system whose scaled coefficients leave 64 bits. No conversion, answer 0.
    const GEO_POINT square[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    f32 m[8][8], r[8];
    ASSERT_EQ(Geo_PerspectiveAddPairs(square, square, 4, m, r, 1), 1);
    // The system is linear, so this multiplies the solution by 1e10 as well: the identity's
    // coefficient 1 becomes 1e10. Times 2^30 that is about 1.07e19, above the 64-bit limit of
    // about 9.22e18.
    for (f32 &v : r) v *= 1e10f;
    // Prefilled with 7 so that an output changed by the failing solve would show.
    PERSPECTIVE t = Identity(7);
    EXPECT_EQ(Geo_PerspectiveSolveInt(m, r, 1 << 30, &t), 0);
    EXPECT_EQ(t.c[0], 7);
    EXPECT_EQ(t.c[8], 7);
    // At scale 1 the same coefficient fits. The tolerance is relative because f32 sums cannot hold
    // 1e10 with more than about seven digits. The last coefficient is again just the scale.
    ASSERT_EQ(Geo_PerspectiveSolveInt(m, r, 1, &t), 1);
    EXPECT_NEAR(static_cast<f64>(t.c[0]), 1e10, 1e10 * 1e-4);
    EXPECT_EQ(t.c[8], 1);
    // Infinite right sides give non-finite coefficients: 0 as well.
    r[0] = std::numeric_limits<f32>::infinity();
    EXPECT_EQ(Geo_PerspectiveSolveInt(m, r, 1, &t), 0);
    PERSPECTIVE_F tf{};
    EXPECT_EQ(Geo_PerspectiveSolveFloat(m, r, &tf), 0);
}

TEST_F(PerspectiveTest, SmallSymmetricSolves) {
    // Read as symmetric, the rows are (4, 2, 2), (2, 5, 1) and (2, 1, 6). For x = (1, 2, 3) the
    // first gives 4 + 4 + 6 = 14.
    f32 m3[3][3] = {{4, 99, 99}, {2, 5, 99}, {2, 1, 6}};  // only the lower triangle is read
    f32 v3[3] = {14, 15, 22};                               // x = (1, 2, 3) for the symmetric matrix
    ASSERT_EQ(Geo_Solve3x3Sym(m3, v3), 1);
    EXPECT_NEAR(v3[0], 1.0f, 1e-5);
    EXPECT_NEAR(v3[1], 2.0f, 1e-5);
    EXPECT_NEAR(v3[2], 3.0f, 1e-5);
    // The matrix is consumed: the diagonal becomes 1 and [1][0] becomes its factor 2 / 4 = 0.5. A
    // caller that needs the original must keep a copy. The upper triangle, here 99, is neither
    // read nor written.
    EXPECT_EQ(m3[0][0], 1.0f);
    EXPECT_EQ(m3[1][1], 1.0f);
    EXPECT_EQ(m3[1][0], 0.5f);
    EXPECT_EQ(m3[0][1], 99.0f);
    f32 m2[2][2] = {{2, 0}, {1, 3}};
    f32 v2[2] = {4, 7};  // x = (1, 2)
    ASSERT_EQ(Geo_Solve2x2Sym(m2, v2), 1);
    EXPECT_NEAR(v2[0], 1.0f, 1e-6);
    EXPECT_NEAR(v2[1], 2.0f, 1e-6);
    // As a symmetric matrix this is (1, 2), (2, 4), whose determinant is 4 - 4 = 0. On failure the
    // matrix and the right side keep their values.
    f32 s2[2][2] = {{1, 0}, {2, 4}};  // singular
    f32 w2[2] = {1, 2};
    EXPECT_EQ(Geo_Solve2x2Sym(s2, w2), 0);
    EXPECT_EQ(s2[1][0], 2.0f);
    EXPECT_EQ(w2[0], 1.0f);
}

// ---- Grid walk

TEST_F(PerspectiveTest, GridWalkEdgeCases) {
    const PERSPECTIVE id = Identity(1);
    u8 buffer[64];
    struct Case {
        const char *name;
        PERSPECTIVE t;
        i32 c0, r0, c1, r1;
    };
    // Bounds are inclusive, so 0 to 256 is 257 columns, one more than the walk takes. A single
    // column is refused because a row needs two different ends to step between. The full 32-bit
    // range would overflow if the column count were formed in 32 bits. In the last case 3 * 2^30
    // at the row's end no longer fits a 32-bit coordinate.
    const Case cases[] = {
        {"single column", id, 3, 0, 3, 5},
        {"257 columns", id, 0, 0, 256, 0},
        {"257 rows", id, 0, 0, 3, 256},
        {"last row before first", id, 0, 4, 3, 3},
        {"last column before first", id, 5, 0, 4, 0},
        {"columns across the 32-bit range", id, std::numeric_limits<i32>::min(), 0, std::numeric_limits<i32>::max(), 0},
        {"empty x row", {{0, 0, 0, 0, 1, 0, 0, 0, 1}}, 0, 0, 3, 1},
        {"empty y row", {{1, 0, 0, 0, 0, 0, 0, 0, 1}}, 0, 0, 3, 1},
        {"zero denominator", {{1, 0, 0, 0, 1, 0, 0, 0, 0}}, 0, 0, 3, 1},
        {"overflowing numerators", {{kI64Max, 0, 0, 0, 1, 0, 0, 0, 1}}, 0, 0, 3, 1},
        {"ends beyond 32 bits", {{1 << 30, 0, 0, 0, 1, 0, 0, 0, 1}}, 0, 0, 3, 0},
    };
    for (const Case &c : cases) {
        g_rows.clear();
        const GRID_WALK w = MakeWalk(c.t, c.c0, c.r0, c.c1, c.r1, buffer);
        EXPECT_EQ(Geo_MapGridRows(&w), 0) << c.name;
        // These cases fail before the first row is finished, so the callback must not have run.
        EXPECT_TRUE(g_rows.empty()) << c.name;
    }
    EXPECT_EQ(Geo_MapGridRows(nullptr), 0);
    GRID_WALK noCallback = MakeWalk(id, 0, 0, 3, 1);
    noCallback.rowCallback = nullptr;
    EXPECT_EQ(Geo_MapGridRows(&noCallback), 0);

    // The identity at scale 1 over columns 0..3 and rows 0..1.
    g_rows.clear();
    // Two inclusive rows of four columns; the output pointers follow from offset 3 and step 10.
    const GRID_WALK w = MakeWalk(id, 0, 0, 3, 1, buffer);
    ASSERT_EQ(Geo_MapGridRows(&w), 1);
    ASSERT_EQ(g_rows.size(), 2u);
    for (i32 r = 0; r < 2; ++r) {
        EXPECT_EQ(g_rows[r].xs, (std::vector<i32>{0, 1, 2, 3}));
        EXPECT_EQ(g_rows[r].ys, (std::vector<i32>{r, r, r, r}));
        EXPECT_EQ(g_rows[r].param, 128u);
    }
    EXPECT_EQ(g_rows[0].out, buffer + 3);
    EXPECT_EQ(g_rows[1].out, buffer + 13);

    // A walk whose later rows meet a zero denominator keeps the rows already delivered.
    g_rows.clear();
    // The denominator is 3 - r, so rows 0 to 2 map normally and row 3 fails. Rows are checked one
    // at a time, so a caller that receives 0 may already hold part of the output.
    const GRID_WALK horizon = MakeWalk({{1, 0, 0, 0, 1, 0, 0, -1, 3}}, 0, 0, 3, 5);
    EXPECT_EQ(Geo_MapGridRows(&horizon), 0);
    EXPECT_EQ(g_rows.size(), 3u);  // rows 0..2; row 3 has denominator 0
}

TEST_F(PerspectiveTest, GridWalkEqualsPointMappingForAffineTransforms) {
    // Whole steps per column and row (any offset) with the major coordinate growing along
    // the row: the forward differences then carry the same rounding as mapping each point
    // (as long as the points stay positive; below zero the point map truncates toward
    // zero). Otherwise the walk's truncating correction and the interpolated minor
    // coordinate may differ by one (next test).
    const u32 seed = 2718;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<i64> step(0, 40), shift(-20000000, 20000000), span(1, 255);
    for (i32 it = 0; it < 40; ++it) {
        const i64 scale = 1 << 12;
        // The two steps per column are not negative, so the coordinates never shrink along a row,
        // as this test requires.
        const i64 cx = step(rng), cy = step(rng);
        // With both steps zero a row would be a single point and the walk would refuse it.
        if (cx == 0 && cy == 0) continue;
        // The constant terms stay between 40 and 80 million, roughly 9765 to 19531 after division
        // by 4096. With steps that are not negative the points therefore remain positive. The last
        // row has just the scale, so the denominator is constant.
        const PERSPECTIVE t{{cx * scale, step(rng) * scale, 60000000 + shift(rng), cy * scale, step(rng) * scale,
                             60000000 + shift(rng), 0, 0, scale}};
        const i32 c0 = static_cast<i32>(rng() % 20), r0 = static_cast<i32>(rng() % 20);
        // This gives 2 to 256 columns, up to the largest count the walk accepts, and 1 to 40 rows.
        const i32 c1 = c0 + static_cast<i32>(span(rng)), r1 = r0 + static_cast<i32>(rng() % 40);
        g_rows.clear();
        const GRID_WALK w = MakeWalk(t, c0, r0, c1, r1);
        ASSERT_EQ(Geo_MapGridRows(&w), 1) << "seed " << seed << " it " << it;
        ASSERT_EQ(g_rows.size(), static_cast<size_t>(r1 - r0 + 1));
        for (i32 r = r0; r <= r1; ++r) {
            const WalkRow &row = g_rows[r - r0];
            ASSERT_EQ(row.xs.size(), static_cast<size_t>(c1 - c0 + 1));
            for (i32 c = c0; c <= c1; ++c) {
                i32 X = 0, Y = 0;
                ASSERT_EQ(Geo_MapPointPerspective(&t, c, r, &X, &Y), 1);
                EXPECT_EQ(row.xs[c - c0], X) << "seed " << seed << " it " << it << " at " << c << "," << r;
                EXPECT_EQ(row.ys[c - c0], Y) << "seed " << seed << " it " << it << " at " << c << "," << r;
            }
        }
    }
}

TEST_F(PerspectiveTest, GridWalkFollowsPerspectiveOnTheMajorAxis) {
    const u32 seed = 1618;
    std::mt19937 rng(seed);
    i32 rowsSeen = 0;
    for (i32 it = 0; it < 60; ++it) {
        GEO_POINT quad[4];
        RandomQuad(rng, quad);
        // Scaled up so that an error of one unit in the checks below means a sixteenth of a pixel,
        // not a whole one.
        for (GEO_POINT &q : quad) q = {q.x * 16, q.y * 16};  // 1/16 pixel
        // Any quarter turn or mirror image, so rows also run right to left or upwards.
        const i32 turn[8][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {3, 2, 1, 0}, {2, 0, 3, 1},
                                {1, 0, 3, 2}, {0, 2, 1, 3}, {2, 3, 0, 1}, {3, 1, 2, 0}};
        const i32 *perm = turn[it % 8];
        // The permutation reads from a copy; done in place it would read corners already replaced.
        const GEO_POINT q0[4] = {quad[0], quad[1], quad[2], quad[3]};
        for (i32 k = 0; k < 4; ++k) quad[k] = q0[perm[k]];
        const i32 n = 21 + static_cast<i32>(rng() % 157);
        // The corners go to the first and last column and row, n - 1, so the walk over 0 to n - 1
        // ends exactly on fitted points.
        const GEO_POINT from[4] = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
        PERSPECTIVE t{};
        PERSPECTIVE_FIT fit{quad, from, 4, 1, &t, 1 << 14, nullptr, {}, {}};
        ASSERT_EQ(Geo_FitPerspectiveInt(&fit, 1), 1) << "seed " << seed << " it " << it;
        g_rows.clear();
        const GRID_WALK w = MakeWalk(t, 0, 0, n - 1, n - 1);
        ASSERT_EQ(Geo_MapGridRows(&w), 1) << "seed " << seed << " it " << it;
        ASSERT_EQ(g_rows.size(), static_cast<size_t>(n));
        for (i32 r = 0; r < n; ++r) {
            const WalkRow &row = g_rows[r];
            const i64 spanX = row.xs[n - 1] - row.xs[0], spanY = row.ys[n - 1] - row.ys[0];
            // The axis with the larger span between the row's ends is the one that follows the
            // perspective; a tie goes to y. This has to agree with the walk's own choice for the
            // two checks below to hold.
            const bool xMajor = std::abs(spanX) > std::abs(spanY);
            for (i32 c = 0; c < n; ++c) {
                i32 X = 0, Y = 0;
                ASSERT_EQ(Geo_MapPointPerspective(&t, c, r, &X, &Y), 1);
                const i32 major = xMajor ? row.xs[c] : row.ys[c];
                const i32 minor = xMajor ? row.ys[c] : row.xs[c];
                // The walk steps by forward differences with a correction, so it may differ from
                // the direct division by one.
                EXPECT_LE(std::abs(major - (xMajor ? X : Y)), 1) << "seed " << seed << " it " << it << " at " << c;
                if (c == 0 || c == n - 1) {
                    EXPECT_EQ(row.xs[c], X);  // the ends are exact
                    EXPECT_EQ(row.ys[c], Y);
                    continue;
                }
                // The minor coordinate is the linear interpolation between the row's ends.
                const i64 m0 = xMajor ? row.ys[0] : row.xs[0];
                const i64 a0 = xMajor ? row.xs[0] : row.ys[0];
                const i64 spanMajor = xMajor ? spanX : spanY, spanMinor = xMajor ? spanY : spanX;
                // For a row from (0, 0) to (100, 10) and major coordinate 55 this gives 10 * 55 /
                // 100 = 5, truncated. The divisor is not zero, as the corners of the random quads
                // lie far apart. The walked major coordinate is used, not the mapped one, because
                // an error of one there carries over.
                EXPECT_EQ(minor, m0 + spanMinor * (major - a0) / spanMajor) << "seed " << seed << " it " << it;
            }
            ++rowsSeen;
        }
    }
    // Guards against a test that passes without checking anything: 60 walks of at least 21 rows
    // give no fewer than 1260.
    EXPECT_GT(rowsSeen, 1000);
}

// ---- The same numbers on every machine

struct PerspectiveFingerprint {
    // The running state. Start value and multiplier are both built into the expected constant at
    // the end, so neither can be changed alone.
    u64 h = 1469598103934665603ull;
    void Add(const void *p, size_t n) {
        const u8 *b = static_cast<const u8 *>(p);
        // Takes the bytes in memory order, so the result depends on both the byte order and the
        // sequence of the Add calls.
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T &v) {
        // Hashes the object's raw bytes. Use it for types without padding or pointers, whose bytes
        // would differ from run to run.
        Add(&v, sizeof v);
    }
};

void FingerprintRow(const i32 *xs, const i32 *ys, i32 count, u32, u8 *out) {
    // The output pointer is not written as pixels here; it carries the address of the fingerprint.
    // That works because the test sets step and offset to 0, so each row receives the base pointer
    // unchanged.
    PerspectiveFingerprint *fp = reinterpret_cast<PerspectiveFingerprint *>(out);
    fp->Add(xs, sizeof(i32) * count);
    fp->Add(ys, sizeof(i32) * count);
}

TEST_F(PerspectiveTest, AnswersAreTheSameOnEveryMachine) {
    // FNV-1a over every answer of a fixed stream of fits, maps and walks. The expected
    // value was taken on x86-64; arm64 must give the same.
    const u32 seed = 404;
    std::mt19937 rng(seed);
    PerspectiveFingerprint fp;
    for (i32 it = 0; it < 60; ++it) {
        GEO_POINT quad[8];
        RandomQuad(rng, quad);
        // The second quad has no relation to the first, so fits with more than four pairs have
        // real residuals and exercise the least-squares path.
        RandomQuad(rng, quad + 4);
        const i32 n = 5 + static_cast<i32>(rng() % 40);
        const GEO_POINT from[8] = {{0, 0}, {n, 0}, {0, n}, {n, n}, {n / 2, 0}, {0, n / 3}, {n, n / 2}, {n / 4, n}};
        PERSPECTIVE t{};
        PERSPECTIVE_F tf{};
        // Uses 4 to 8 pairs and scales from 2^10 to 2^20.
        PERSPECTIVE_FIT fit{quad, from, 4 + it % 5, 1, &t, 1 << (10 + it % 11), &tf, {}, {}};
        // The return values are hashed and not asserted, so a refused fit is part of the expected
        // stream as well. The transforms start zeroed, which keeps the bytes defined.
        fp.Add(Geo_FitPerspectiveInt(&fit, 1));
        fp.Add(Geo_FitPerspectiveFloat(&fit, 1));
        fp.Add(fit.matrix);
        fp.Add(fit.right);
        fp.Add(t);
        fp.Add(tf);
        for (i32 k = 0; k < 8; ++k) {
            // Set to zero for each point, since a failed map leaves its outputs alone and stale or
            // undefined values must not enter the hash.
            i32 X = 0, Y = 0;
            f32 fx = 0, fy = 0;
            fp.Add(Geo_MapPointPerspective(&t, from[k].x + 1, from[k].y, &X, &Y));
            fp.Add(Geo_MapPointPerspective16(&t, from[k].x, from[k].y + 1, &X, &Y));
            fp.Add(Geo_MapPointPerspectiveF(&tf, &fx, &fy, from[k].x + 0.25f, from[k].y - 0.5f));
            fp.Add(X);
            fp.Add(Y);
            fp.Add(fx);
            fp.Add(fy);
        }
        GRID_WALK w = MakeWalk(t, 0, 0, n, n);
        w.outBase = reinterpret_cast<u8 *>(&fp);
        w.outStep = 0;
        w.outOffset = 0;
        w.rowCallback = FingerprintRow;
        // The walk runs while the argument is evaluated, so its rows enter the hash before its
        // return value does.
        fp.Add(Geo_MapGridRows(&w));
        // Takes the sums of the first three unknowns as a small system. The upper entries can be 0
        // because the solver reads just the lower triangle.
        f32 m3[3][3] = {{fit.matrix[0][0], 0, 0}, {fit.matrix[1][0], fit.matrix[1][1], 0},
                        {fit.matrix[2][0], fit.matrix[2][1], fit.matrix[2][2]}};
        f32 v3[3] = {fit.right[0], fit.right[1], fit.right[2]};
        fp.Add(Geo_Solve3x3Sym(m3, v3));
        // The solver has replaced both arrays by now, so this records the factors and the
        // solution, or the inputs if it refused.
        fp.Add(m3);
        fp.Add(v3);
    }
    // Any change to the draws, the case parameters, the order of the Add calls or the arithmetic
    // itself gives another value here.
    EXPECT_EQ(fp.h, 2676384238415381388ull) << "seed " << seed;
}

}  // namespace
