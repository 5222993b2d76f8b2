// The incremental scan profile (see the header). Nothing in the decode sequence calls it;
// it works on the caller's state record and takes nothing from the arena.
#include "linear_image/lineimg_incprofile.h"

#include <cmath>
#include <cstring>

#include "core/pixel.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

constexpr i32 kLineSteps = kIncLines + 1;  // lines at 1/21 .. 20/21 between the long sides
constexpr i32 kMinLinePixels = 16;
constexpr i32 kNewtonSteps = 4;

// The drift fit. A strong gradient: a central difference of at least an eighth of the line's
// grey range (and 8 levels), so that the smaller swing of narrow elements still counts. A
// feature is looked for on the next line within 2 px: the lines lie a few pixels apart and
// cross the bars nearly square, while like edges of a symbol lie two modules apart. The map
// must not fold: 1 + (j - reference) beta stays at least a half over the lines.
struct DriftRules {
    i32 gradientFloor, gradientShift;
    f64 matchRadius, minLineGap;
    i32 minPoints, fitRounds;
    f64 minDenominator;
};
constexpr DriftRules kDrift{8, 3, 2.0, 0.25, 8, 4, 0.5};

constexpr i32 kHalfWindow = kIncWindow / 2;
// Bilinear splat weights; a bin counts as filled from a quarter of one pixel's weight on.
constexpr i32 kWeightOne = 256;
constexpr i32 kFilledWeight = kWeightOne / 4;
constexpr i32 kGreyScale = 16;
constexpr i32 kMinContrast = 8 * kGreyScale;

// Levels: the projection's 5th and 95th percentile; blur: the 75th percentile of the slope
// peaks (64 buckets), between half a pixel and four pixels (in bins). Plain values that keep
// a few noisy bins and the attenuated narrow elements out.
struct BlurRules {
    i32 levelPercent, slopePercent, slopeBuckets;
    f64 minSigma, maxSigma;
};
constexpr BlurRules kBlur{5, 75, 64, 2.0, 16.0};

constexpr i32 kKernelRadiusCap = 48;
constexpr i32 kKernelOne = 4096;
constexpr f64 kSqrt2Pi = 2.5066282746310002;

struct LinePoint {
    f32 t, j;
    i32 sign;
};

// Placed pixels: along a line in 1/16 pixel, across the lines in 1/256 line.
constexpr f64 kAlongScale = 16.0;
constexpr f64 kAcrossScale = 256.0;

i32 Abs(i32 v) { return v < 0 ? -v : v; }

i16 ToI16(f64 v) {
    if (!(v > -32768.0)) return -32768;
    if (!(v < 32767.0)) return 32767;
    return static_cast<i16>(std::lround(v));
}

// The quad's bilinear point at line fraction f and along fraction tau, with its partial
// derivatives; lines run from side 0-2 (tau 0) to side 1-3 (tau 1).
void Bilinear(const f64 c[4][2], f64 f, f64 tau, f64 p[2], f64 df[2], f64 dt[2]) {
    for (i32 k = 0; k < 2; ++k) {
        const f64 l = c[0][k] + f * (c[2][k] - c[0][k]);
        const f64 r = c[1][k] + f * (c[3][k] - c[1][k]);
        p[k] = l + tau * (r - l);
        df[k] = (c[2][k] - c[0][k]) + tau * ((c[3][k] - c[1][k]) - (c[2][k] - c[0][k]));
        dt[k] = r - l;
    }
}

// Newton steps from (f, tau) to the quad coordinates of pixel (x, y); false when the map is
// singular there.
bool InvertBilinear(const f64 c[4][2], f64 x, f64 y, f64 *f, f64 *tau) {
    for (i32 n = 0; n < kNewtonSteps; ++n) {
        f64 p[2], df[2], dt[2];
        Bilinear(c, *f, *tau, p, df, dt);
        const f64 ex = x - p[0], ey = y - p[1];
        const f64 det = df[0] * dt[1] - df[1] * dt[0];
        if (!(std::fabs(det) > 1e-9)) return false;
        *f += (ex * dt[1] - ey * dt[0]) / det;
        *tau += (df[0] * ey - df[1] * ex) / det;
    }
    return std::isfinite(*f) && std::isfinite(*tau);
}

f64 LineEnd(const f64 c[4][2], i32 from, i32 to, f64 f, i32 k) { return c[from][k] + f * (c[to][k] - c[from][k]); }

// Samples line i and places each pixel on (along, across).
bool LayLine(LINEIMG_INC_PROFILE *s, const u8 *image, i32 i) {
    const f64 f = static_cast<f64>(i + 1) / kLineSteps;
    const GEO_POINT p{static_cast<i32>(std::lround(LineEnd(s->corner, 0, 2, f, 0))),
                      static_cast<i32>(std::lround(LineEnd(s->corner, 0, 2, f, 1)))};
    const GEO_POINT q{static_cast<i32>(std::lround(LineEnd(s->corner, 1, 3, f, 0))),
                      static_cast<i32>(std::lround(LineEnd(s->corner, 1, 3, f, 1)))};
    i32 xs[kIncLineCap], ys[kIncLineCap];
    const i32 n = Geo_SampleLineWithCoords(image, &p, &q, s->value[i], xs, ys, kIncLineCap);
    if (n < kMinLinePixels) return false;
    s->count[i] = n;
    for (i32 k = 0; k < n; ++k) {
        f64 lf = f, tau = static_cast<f64>(k + 1) / (n + 1);
        if (!InvertBilinear(s->corner, xs[k], ys[k], &lf, &tau)) return false;
        s->along[i][k] = ToI16(tau * s->refLength * kAlongScale);
        s->across[i][k] = ToI16((lf * kLineSteps - 1) * kAcrossScale);
    }
    return true;
}

// Local extremes of the central difference with at least the line's gradient floor, placed
// by a parabola through the three differences around them.
i32 LinePoints(const LINEIMG_INC_PROFILE *s, i32 line, LinePoint *out) {
    const i32 n = s->count[line];
    const u8 *v = s->value[line];
    if (n < 5) return 0;
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < n; ++k) {
        lo = v[k] < lo ? v[k] : lo;
        hi = v[k] > hi ? v[k] : hi;
    }
    const i32 share = (hi - lo) >> kDrift.gradientShift;
    const i32 floor = share > kDrift.gradientFloor ? share : kDrift.gradientFloor;
    i32 m = 0;
    for (i32 k = 2; k + 2 < n && m < kIncLinePoints; ++k) {
        const i32 gm = v[k] - v[k - 2], g0 = v[k + 1] - v[k - 1], gp = v[k + 2] - v[k];
        if (Abs(g0) < floor) continue;
        if (g0 > 0 ? !(g0 >= gm && g0 > gp) : !(g0 <= gm && g0 < gp)) continue;
        const i32 curve = gm - 2 * g0 + gp;
        f64 delta = curve != 0 ? 0.5 * (gm - gp) / curve : 0.0;
        delta = delta > 0.5 ? 0.5 : delta < -0.5 ? -0.5 : delta;
        const i32 side = delta >= 0 ? k + 1 : k - 1;
        const f64 w = std::fabs(delta);
        const f64 t = s->along[line][k] + w * (s->along[line][side] - s->along[line][k]);
        const f64 j = s->across[line][k] + w * (s->across[line][side] - s->across[line][k]);
        out[m++] = LinePoint{static_cast<f32>(t / kAlongScale), static_cast<f32>(j / kAcrossScale), g0 > 0 ? 1 : -1};
    }
    return m;
}

// Each point of a matched to the nearest point of b of its sign within the radius; the
// drift per line goes to the state's point list.
void MatchLines(LINEIMG_INC_PROFILE *s, const LinePoint *a, i32 na, const LinePoint *b, i32 nb) {
    i32 from = 0;
    for (i32 i = 0; i < na && s->pointCount < kIncPointCap; ++i) {
        while (from < nb && b[from].t < a[i].t - kDrift.matchRadius) ++from;
        i32 best = -1;
        f64 bestGap = kDrift.matchRadius;
        for (i32 k = from; k < nb && b[k].t <= a[i].t + kDrift.matchRadius; ++k) {
            const f64 gap = std::fabs(static_cast<f64>(b[k].t) - a[i].t);
            if (b[k].sign == a[i].sign && gap <= bestGap) {
                best = k;
                bestGap = gap;
            }
        }
        if (best < 0) continue;
        const f64 dj = static_cast<f64>(b[best].j) - a[i].j;
        if (!(dj > kDrift.minLineGap)) continue;
        s->points[s->pointCount] = INC_DRIFT_POINT{a[i].t, a[i].j, static_cast<f32>((b[best].t - a[i].t) / dj)};
        s->keep[s->pointCount] = 1;
        ++s->pointCount;
    }
}

f64 Residual(const LINEIMG_INC_PROFILE *s, const INC_DRIFT_POINT &p) {
    return std::fabs(p.d - (s->alpha + s->beta * LineImg_IncCommonPosition(s, p.t, p.j)));
}

// Least squares of d = alpha + beta u over the kept points, u under the current map.
bool FitKept(LINEIMG_INC_PROFILE *s) {
    f64 n = 0, sx = 0, sxx = 0, sd = 0, sxd = 0;
    for (i32 i = 0; i < s->pointCount; ++i) {
        if (s->keep[i] == 0) continue;
        const INC_DRIFT_POINT &p = s->points[i];
        const f64 x = LineImg_IncCommonPosition(s, p.t, p.j);
        n += 1;
        sx += x;
        sxx += x * x;
        sd += p.d;
        sxd += x * p.d;
    }
    s->pointsUsed = static_cast<i32>(n);
    if (n < kDrift.minPoints) return false;
    const f64 det = n * sxx - sx * sx;
    if (!(det > 1e-6 * n * n)) return false;
    s->beta = (n * sxd - sx * sd) / det;
    s->alpha = (sd - s->beta * sx) / n;
    return std::isfinite(s->alpha) && std::isfinite(s->beta);
}

void DropFarPoints(LINEIMG_INC_PROFILE *s) {
    f64 total = 0;
    i32 kept = 0;
    for (i32 i = 0; i < s->pointCount; ++i) {
        if (s->keep[i] == 0) continue;
        total += Residual(s, s->points[i]);
        ++kept;
    }
    if (kept == 0) return;
    const f64 limit = 2 * total / kept;
    for (i32 i = 0; i < s->pointCount; ++i)
        if (s->keep[i] != 0 && Residual(s, s->points[i]) > limit) s->keep[i] = 0;
}

// Value of the histogram's percentile: the first grey whose running count reaches it.
i32 Percentile(const i32 *hist, i32 buckets, i32 total, i32 percent) {
    const i64 want = static_cast<i64>(total) * percent / 100;
    i64 run = 0;
    for (i32 g = 0; g < buckets; ++g) {
        run += hist[g];
        if (run > want) return g;
    }
    return buckets - 1;
}

f64 Slope(const i32 *v, i32 b) { return std::fabs(static_cast<f64>(v[b + 1]) - v[b - 1]) / 2; }

// Empty bins (-1) take the straight line between their filled neighbours; the ends copy the
// nearest filled bin. False when no bin is filled.
bool FillGaps(i32 *v, i32 bins) {
    i32 prev = -1;
    for (i32 b = 0; b < bins; ++b) {
        if (v[b] < 0) continue;
        if (prev < 0) {
            for (i32 k = 0; k < b; ++k) v[k] = v[b];
        } else {
            for (i32 k = prev + 1; k < b; ++k) v[k] = v[prev] + (v[b] - v[prev]) * (k - prev) / (b - prev);
        }
        prev = b;
    }
    if (prev < 0) return false;
    for (i32 k = prev + 1; k < bins; ++k) v[k] = v[prev];
    return true;
}

void Smooth121(i32 *v, i32 bins) {
    if (bins < 3) return;
    i32 before = v[0];
    for (i32 b = 1; b + 1 < bins; ++b) {
        const i32 here = v[b];
        v[b] = (before + 2 * here + v[b + 1]) >> 2;
        before = here;
    }
}

}  // namespace

f64 LineImg_IncCommonPosition(const LINEIMG_INC_PROFILE *s, f64 t, f64 j) {
    const f64 k = j - kIncRefLine;
    return (t - k * s->alpha) / (1 + k * s->beta);
}

int LineImg_IncFitDrift(LINEIMG_INC_PROFILE *s) {
    if (s == nullptr || s->lines < 2) return 0;
    LinePoint a[kIncLinePoints], b[kIncLinePoints];
    s->pointCount = 0;
    i32 na = LinePoints(s, 0, a);
    for (i32 i = 0; i + 1 < s->lines; ++i) {
        const i32 nb = LinePoints(s, i + 1, b);
        MatchLines(s, a, na, b, nb);
        std::memcpy(a, b, sizeof(LinePoint) * static_cast<size_t>(nb));
        na = nb;
    }
    s->alpha = 0;
    s->beta = 0;
    if (!FitKept(s)) return 0;
    for (i32 round = 0; round < kDrift.fitRounds; ++round) {
        DropFarPoints(s);
        if (!FitKept(s)) return 0;
    }
    // Lines lie at indices -0.5 .. 19.5 of the pixels placed on them.
    const f64 reach = kIncRefLine + 0.5;
    return 1 - reach * std::fabs(s->beta) >= kDrift.minDenominator ? 1 : 0;
}

int LineImg_IncProfileBegin(LINEIMG_INC_PROFILE *s, const REGION_QUAD *quad) {
    if (s == nullptr) return 0;
    s->lines = 0;
    s->next = 0;
    s->pointCount = 0;
    const u8 *image = Pix_GetImagePointer();
    const i32 w = Pix_GetImageWidth(), h = Pix_GetImageHeight();
    if (quad == nullptr || image == nullptr) return 0;
    for (i32 k = 0; k < 4; ++k) {
        const POINT_I32 c = quad->c[k];
        if (c.x < 0 || c.y < 0 || c.x >= w || c.y >= h) return 0;
        s->corner[k][0] = c.x;
        s->corner[k][1] = c.y;
    }
    const f64 fr = static_cast<f64>(kIncRefLine + 1) / kLineSteps;
    s->refLength = std::hypot(LineEnd(s->corner, 1, 3, fr, 0) - LineEnd(s->corner, 0, 2, fr, 0),
                              LineEnd(s->corner, 1, 3, fr, 1) - LineEnd(s->corner, 0, 2, fr, 1));
    if (!(s->refLength >= kMinLinePixels)) return 0;
    const f64 bins = std::floor(s->refLength * kIncBinsPerPixel) + 1;
    s->bins = bins < kIncBinCap ? static_cast<i32>(bins) : kIncBinCap;
    for (i32 i = 0; i < kIncLines; ++i)
        if (!LayLine(s, image, i)) return 0;
    s->lines = kIncLines;
    if (LineImg_IncFitDrift(s) == 0) {
        s->lines = 0;
        return 0;
    }
    return 1;
}

int LineImg_IncProject(LINEIMG_INC_PROFILE *s, i32 first, i32 last) {
    if (s == nullptr || first < 0 || last > s->lines || first >= last) return 0;
    const i32 bins = s->bins;
    for (i32 b = 0; b < bins; ++b) s->sum[b] = s->weight[b] = 0;
    for (i32 i = first; i < last; ++i) {
        for (i32 k = 0; k < s->count[i]; ++k) {
            const f64 u = LineImg_IncCommonPosition(s, s->along[i][k] / kAlongScale, s->across[i][k] / kAcrossScale);
            const f64 at = u * kIncBinsPerPixel;
            if (!(at >= 0 && at < bins - 1)) continue;
            const i32 b = static_cast<i32>(at);
            const i32 w1 = static_cast<i32>(std::lround((at - b) * kWeightOne));
            const i32 v = s->value[i][k];
            s->sum[b] += v * (kWeightOne - w1);
            s->weight[b] += kWeightOne - w1;
            s->sum[b + 1] += v * w1;
            s->weight[b + 1] += w1;
        }
    }
    for (i32 b = 0; b < bins; ++b)
        s->proj[b] = s->weight[b] >= kFilledWeight ? (s->sum[b] * kGreyScale + s->weight[b] / 2) / s->weight[b] : -1;
    if (!FillGaps(s->proj, bins)) return 0;
    Smooth121(s->proj, bins);
    return 1;
}

f64 LineImg_IncBlurWidth(const i32 *proj, i32 bins, i32 *lo, i32 *hi) {
    if (proj == nullptr || lo == nullptr || hi == nullptr || bins < 8) return 0;
    i32 hist[256] = {};
    for (i32 b = 0; b < bins; ++b) {
        const i32 g = proj[b] / kGreyScale;
        ++hist[g < 0 ? 0 : g > 255 ? 255 : g];
    }
    *lo = Percentile(hist, 256, bins, kBlur.levelPercent) * kGreyScale + kGreyScale / 2;
    *hi = Percentile(hist, 256, bins, 100 - kBlur.levelPercent) * kGreyScale + kGreyScale / 2;
    const f64 contrast = *hi - *lo;
    if (contrast < kMinContrast) return 0;
    // Slope peaks flatter than a blur of kBlur.maxSigma are noise on a plateau.
    const f64 floor = contrast / (kBlur.maxSigma * kSqrt2Pi);
    f64 top = 0;
    for (i32 b = 2; b + 2 < bins; ++b) {
        const f64 here = Slope(proj, b);
        if (here >= floor && here > Slope(proj, b - 1) && here >= Slope(proj, b + 1) && here > top) top = here;
    }
    if (!(top > 0)) return 0;
    i32 buckets[kBlur.slopeBuckets] = {};
    i32 peaks = 0;
    for (i32 b = 2; b + 2 < bins; ++b) {
        const f64 here = Slope(proj, b);
        if (here < floor || !(here > Slope(proj, b - 1)) || !(here >= Slope(proj, b + 1))) continue;
        const i32 k = static_cast<i32>(here / top * (kBlur.slopeBuckets - 1));
        ++buckets[k < 0 ? 0 : k >= kBlur.slopeBuckets ? kBlur.slopeBuckets - 1 : k];
        ++peaks;
    }
    const i32 bucket = Percentile(buckets, kBlur.slopeBuckets, peaks, kBlur.slopePercent);
    const f64 slope = (bucket + 0.5) * top / (kBlur.slopeBuckets - 1);
    const f64 sigma = contrast / (kSqrt2Pi * slope);
    return sigma < kBlur.minSigma ? kBlur.minSigma : sigma > kBlur.maxSigma ? kBlur.maxSigma : sigma;
}

void LineImg_IncSharpen(const i32 *proj, i32 bins, f64 sigma, i32 *out) {
    if (proj == nullptr || out == nullptr || bins < 1) return;
    if (!(sigma >= kBlur.minSigma && sigma <= kBlur.maxSigma)) sigma = kBlur.minSigma;
    i32 radius = static_cast<i32>(std::ceil(3 * sigma));
    radius = radius > kKernelRadiusCap ? kKernelRadiusCap : radius;
    f64 g[2 * kKernelRadiusCap + 1];
    f64 total = 0;
    for (i32 k = -radius; k <= radius; ++k) total += g[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    i32 w[2 * kKernelRadiusCap + 1];
    i32 wsum = 0;
    for (i32 k = 0; k <= 2 * radius; ++k) wsum += w[k] = static_cast<i32>(std::lround(g[k] / total * kKernelOne));
    w[radius] += kKernelOne - wsum;
    for (i32 b = 0; b < bins; ++b) {
        i64 blurred = 0;
        for (i32 k = -radius; k <= radius; ++k) {
            const i32 at = b + k < 0 ? 0 : b + k >= bins ? bins - 1 : b + k;
            blurred += static_cast<i64>(w[k + radius]) * proj[at];
        }
        out[b] = static_cast<i32>((2 * static_cast<i64>(kKernelOne) * proj[b] - blurred) / kKernelOne);
    }
}

i32 LineImg_IncLevelChanges(const i32 *v, i32 bins, i32 level, i32 *out, i32 capacity) {
    if (v == nullptr || out == nullptr) return 0;
    i32 count = 0;
    bool falling = true;
    for (i32 b = 0; b + 1 < bins && count < capacity; ++b) {
        const i32 a = v[b], c = v[b + 1];
        const bool crosses = falling ? (a >= level && c < level) : (a < level && c >= level);
        if (!crosses) continue;
        const f64 at = b + static_cast<f64>(a - level) / (a - c);
        out[count++] = static_cast<i32>(std::lround(at * (kGreyScale / kIncBinsPerPixel)));
        falling = !falling;
    }
    return count;
}

i32 LineImg_IncProfileNext(LINEIMG_INC_PROFILE *s, i32 *out, i32 capacity) {
    if (s == nullptr || s->lines == 0 || s->next >= s->lines) return -1;
    const i32 c = s->next++;
    s->first = c - kHalfWindow > 0 ? c - kHalfWindow : 0;
    s->last = c + kHalfWindow < s->lines ? c + kHalfWindow : s->lines;
    if (out == nullptr || capacity <= 0 || LineImg_IncProject(s, s->first, s->last) == 0) return 0;
    s->sigma = LineImg_IncBlurWidth(s->proj, s->bins, &s->lo, &s->hi);
    if (!(s->sigma > 0)) return 0;
    LineImg_IncSharpen(s->proj, s->bins, s->sigma, s->sharp);
    return LineImg_IncLevelChanges(s->sharp, s->bins, (s->lo + s->hi) >> 1, out, capacity);
}

}  // namespace vexo
