// The orientation pattern fitted as a whole: when the fans and axes find no orientation
// (modules of 3-5 px, where a ray's module points and its pitch are a pixel off, or a
// bulls-eye whose proportions to the module grid differ from the ring pitch's), the 18
// orientation modules are placed by a turn and a module pitch around the bulls-eye centre,
// and the placement whose dark and light modules stand apart best is kept.
#include "aztec_maxicode/maxi_orient.h"
#include "aztec_maxicode/maxi_read.h"
#include "core/pixel.h"

namespace vexo {

namespace {

// Turns in steps of half a degree.
constexpr i32 kTurns = 720;
constexpr i32 kTrigOne = 1 << 15;

// sin(x) for |x| <= pi / 2 by its Taylor series, for the table below.
constexpr double SinSeries(double x) {
    double term = x, sum = x;
    for (int k = 1; k < 12; ++k) {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

constexpr double kPi = 3.14159265358979323846;

// sin of turn t (half degrees), 1/32768, from the series on a quarter turn.
constexpr i32 SinOfTurn(i32 t) {
    t %= kTurns;
    const bool negative = t >= kTurns / 2;
    if (negative) t -= kTurns / 2;
    if (t > kTurns / 4) t = kTurns / 2 - t;
    const double s = SinSeries(static_cast<double>(t) * kPi / (kTurns / 2));
    const i32 v = static_cast<i32>(s * kTrigOne + 0.5);
    return negative ? -v : v;
}

struct TrigTable {
    i32 sin[kTurns];
};

constexpr TrigTable BuildTrig() {
    TrigTable t{};
    for (i32 k = 0; k < kTurns; ++k) t.sin[k] = SinOfTurn(k);
    return t;
}

constexpr TrigTable kTrig = BuildTrig();
static_assert(kTrig.sin[0] == 0 && kTrig.sin[180] == kTrigOne && kTrig.sin[360] == 0 && kTrig.sin[540] == -kTrigOne);
static_assert(kTrig.sin[60] == 16384);  // sin 30 degrees

i32 Sin(i32 t) { return kTrig.sin[((t % kTurns) + kTurns) % kTurns]; }
i32 Cos(i32 t) { return Sin(t + kTurns / 4); }

// Dark orientation modules, pt0..pt17 (ISO/IEC 16023: E and W inner and third dark; SE and
// NW inner and outer dark, the SE third light and the NW third dark; SW outer and third
// dark; NE all light).
constexpr u8 kDark[kMaxiOrientationPoints] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0};
constexpr i32 kDarkCount = 11;
constexpr i32 kLightCount = kMaxiOrientationPoints - kDarkCount;

// Module pitch over ring pitch, 1/1024: from a light centre narrower than libzint's (1.2)
// to one three rings wide (1.6), every 8 %; the refinement then takes 2 % and 1 % steps.
constexpr i32 kRatios[] = {1075, 1161, 1254, 1354, 1462, 1579, 1706, 1842};
constexpr i32 kRatioCount = sizeof(kRatios) / sizeof(kRatios[0]);

struct Placement {
    i32 turn;
    i32 module16;  // module pitch, 1/16 pixel
    i32 score;     // light sum x 11 - dark sum x 7
};

// Grey x 16 of the installed image at a point in 1/16 pixel, bilinear; -1 outside.
i32 Grey16(i32 x16, i32 y16) {
    const i32 w = g_image.width, h = g_image.height;
    if (g_image.data == nullptr || x16 < 0 || y16 < 0) return -1;
    const i32 x = x16 >> 4, y = y16 >> 4;
    if (x >= w - 1 || y >= h - 1) return -1;
    const u8 *p = g_image.data + static_cast<i64>(y) * w + x;
    const i32 fx = x16 & 15, fy = y16 & 15;
    return (p[0] * (16 - fx) * (16 - fy) + p[1] * fx * (16 - fy) + p[w] * (16 - fx) * fy + p[w + 1] * fx * fy) >> 4;
}

// The image point of orientation module k for the placement.
GEO_POINT PointOf(const GEO_POINT &c, i32 k, i32 turn, i32 module16) {
    const MAXI_MODULE_POS m = kMaxiModuleTable[kMaxiOrientationModules[k]];
    const i64 dx = m.x - kMaxiCentreX, dy = m.y - kMaxiCentreY;
    const i64 co = Cos(turn), si = Sin(turn);
    const i64 den = 88 * static_cast<i64>(kTrigOne);
    return GEO_POINT{c.x + static_cast<i32>(module16 * (co * dx - si * dy) / den),
                     c.y + static_cast<i32>(module16 * (si * dx + co * dy) / den)};
}

// The 18 greys of a placement; false when a module leaves the image.
bool Greys(const GEO_POINT &c, i32 turn, i32 module16, i32 g[kMaxiOrientationPoints]) {
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) {
        const GEO_POINT p = PointOf(c, k, turn, module16);
        g[k] = Grey16(p.x, p.y);
        if (g[k] < 0) return false;
    }
    return true;
}

// The inner module of each group of three, pt0..pt17 (E, SE, SW, W, NW, NE).
constexpr i32 kGroupInner[6] = {0, 3, 7, 11, 14, 16};

i64 IntSqrt(i64 v) {
    if (v <= 0) return 0;
    i64 r = static_cast<i64>(__builtin_sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

i32 Score(const i32 g[kMaxiOrientationPoints]) {
    i32 dark = 0, light = 0;
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) (kDark[k] != 0 ? dark : light) += g[k];
    return light * kDarkCount - dark * kLightCount;
}

void Try(const GEO_POINT &c, i32 turn, i32 module16, Placement *best) {
    i32 g[kMaxiOrientationPoints];
    if (!Greys(c, turn, module16, g)) return;
    const i32 s = Score(g);
    if (s > best->score) *best = Placement{turn, module16, s};
}

// Dark and light modules apart: all but one on their side of the middle of the two means,
// and the means at least 24 grey levels apart.
bool GreysApart(const i32 g[kMaxiOrientationPoints]) {
    i32 dark = 0, light = 0;
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) (kDark[k] != 0 ? dark : light) += g[k];
    const i32 meanDark = dark / kDarkCount, meanLight = light / kLightCount;
    if (meanLight - meanDark < 24 * 16) return false;
    const i32 mid = (meanDark + meanLight) / 2;
    i32 wrong = 0;
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) wrong += (kDark[k] != 0) == (g[k] >= mid) ? 1 : 0;
    return wrong <= 1;
}

// The best placement stands apart: its dark modules lie below the middle of the two means
// and its light ones above, all but one; and the means differ by at least 24 grey levels.
bool Distinct(const GEO_POINT &c, const Placement &p) {
    i32 g[kMaxiOrientationPoints];
    return Greys(c, p.turn, p.module16, g) && GreysApart(g);
}

// An affine placement: image offset (1/16 pixel) = (a x dx + b x dy, c x dx + d x dy) / 88
// x 1/1024 for a symbol offset (dx, dy), about the centre moved by (tx, ty).
struct Affine {
    i32 m[6];  // a, b, c, d (1/16 pixel per module, x 1024), tx, ty (1/16 pixel)
};

Affine AffineOf(const Placement &p) {
    const i64 co = Cos(p.turn), si = Sin(p.turn);
    auto scaled = [&](i64 v) { return static_cast<i32>(p.module16 * v * 1024 / kTrigOne); };
    return Affine{{scaled(co), scaled(-si), scaled(si), scaled(co), 0, 0}};
}

GEO_POINT AffinePoint(const GEO_POINT &c, i32 k, const Affine &a, i32 ox = 0, i32 oy = 0) {
    const MAXI_MODULE_POS m = kMaxiModuleTable[kMaxiOrientationModules[k]];
    const i64 dx = m.x - kMaxiCentreX + ox, dy = m.y - kMaxiCentreY + oy;
    const i64 den = 88 * 1024;
    return GEO_POINT{c.x + a.m[4] + static_cast<i32>((a.m[0] * dx + a.m[1] * dy) / den),
                     c.y + a.m[5] + static_cast<i32>((a.m[2] * dx + a.m[3] * dy) / den)};
}

// Points about a module's centre, symbol units (a module is 88 wide): the centre and six a
// third of a module out, towards the six neighbours. They serve from modules of 6 px (in
// 1/16 pixel); below, blur spreads a module over its neighbours and the centre alone serves
// best (gen_synth levels 0-2 over eight seeds lost 6 frames with them at 3-5 px).
constexpr i32 kSpreadFrom16 = 96;
constexpr i32 kSpread[7][2] = {{0, 0}, {29, 0}, {-29, 0}, {15, 25}, {-15, 25}, {15, -25}, {-15, -25}};

// Score of an affine placement over `points` points a module, 0 when a module leaves the
// image.
i32 AffineScore(const GEO_POINT &c, const Affine &a, i32 g[kMaxiOrientationPoints], i32 points = 1) {
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) {
        g[k] = 0;
        for (i32 j = 0; j < points; ++j) {
            const GEO_POINT p = AffinePoint(c, k, a, kSpread[j][0], kSpread[j][1]);
            const i32 v = Grey16(p.x, p.y);
            if (v < 0) return 0;
            g[k] += v;
        }
    }
    return Score(g);
}

// The placement refined one coefficient at a time: a camera's tilt makes the grid an
// ellipse and the bulls-eye centre is whole pixels, which a turn and a pitch do not follow.
// Steps of 4 %, 2 % and 1 % of the module pitch (a third, a sixth and a twelfth of a pixel for
// the centre), each kept while the score grows; at most three rounds a step.
Affine RefineAffine(const GEO_POINT &c, Affine a, i32 points = 1, i32 firstStep = 4, i32 rounds = 3) {
    i32 g[kMaxiOrientationPoints];
    i32 score = AffineScore(c, a, g, points);
    const i32 unit = (a.m[0] < 0 ? -a.m[0] : a.m[0]) + (a.m[1] < 0 ? -a.m[1] : a.m[1]);
    for (i32 step = firstStep; step >= 1; step /= 2) {
        const i32 delta[6] = {unit * step / 100, unit * step / 100, unit * step / 100, unit * step / 100, step * 4 / 3 + 1,
                              step * 4 / 3 + 1};
        for (i32 round = 0; round < rounds; ++round) {
            bool moved = false;
            for (i32 k = 0; k < 6; ++k) {
                for (const i32 sign : {1, -1}) {
                    Affine t = a;
                    t.m[k] += sign * delta[k];
                    const i32 s = AffineScore(c, t, g, points);
                    if (s > score) {
                        score = s;
                        a = t;
                        moved = true;
                    }
                }
            }
            if (!moved) break;
        }
    }
    return a;
}

}  // namespace

i32 Maxi_FitOrientationPattern(i32 pitch, const GEO_POINT *centre) {
    if (centre == nullptr || pitch <= 0 || g_image.data == nullptr) return 0;
    Placement best{0, 0, 0};
    // Coarse: every 4 degrees and every ratio; then 2 degrees and 4 %, 1 degree and 2 %, and
    // half a degree and 1 %, about the best.
    for (i32 r = 0; r < kRatioCount; ++r) {
        const i32 module16 = static_cast<i32>((static_cast<i64>(pitch) * kRatios[r] + 512) >> 10);
        for (i32 t = 0; t < kTurns; t += 8) Try(*centre, t, module16, &best);
    }
    if (best.module16 == 0) return 0;
    for (const i32 fine : {4, 2, 1}) {
        const Placement coarse = best;
        for (i32 dt = -1; dt <= 1; ++dt) {
            for (i32 ds = -1; ds <= 1; ++ds) {
                const i32 module16 = static_cast<i32>(static_cast<i64>(coarse.module16) * (100 + fine * ds) / 100);
                Try(*centre, coarse.turn + fine * dt, module16, &best);
            }
        }
    }
    if (!Distinct(*centre, best)) return 0;
    Affine a = RefineAffine(*centre, AffineOf(best));
    // On modules of several pixels the grey at the centres alone stays the same while the
    // placement moves within the modules: the points end up to a fifth of a module off
    // centre and the pitch a few per cent off. Scored over six more points about each centre,
    // which stay on their module only when the placement is centred on it, the placement is
    // refined once more in steps of 2 and 1 %.
    if (best.module16 >= kSpreadFrom16) a = RefineAffine(*centre, a, 7, 2, 1);
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) g_maxiGrid.points[k] = AffinePoint(*centre, k, a);
    // Each group keeps the pitch a ray towards it measures: samples step one pixel along the
    // ray's major axis.
    for (i32 k = 0; k < kMaxiOrientationPoints; ++k) {
        const GEO_POINT &inner = g_maxiGrid.points[kGroupInner[k / 3]];
        const i64 dx = inner.x - centre->x, dy = inner.y - centre->y;
        const i64 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const i64 major = ax > ay ? ax : ay;
        const i64 length = IntSqrt(dx * dx + dy * dy);
        g_maxiGrid.pitches[k] = length > 0 ? static_cast<i32>(pitch * major / length) : pitch;
    }
    return 1;
}

}  // namespace vexo
