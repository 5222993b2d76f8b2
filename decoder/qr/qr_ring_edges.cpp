// A finder ring's corners from its edges (see qr_ring_edges.h).
#include "qr/qr_ring_edges.h"

#include <cmath>

#include "core/pixel.h"

namespace vexo {

namespace {

// Cross lines run from 2.5 modules inside a side's centre line to 1.75 outside, in eighths
// of a module: the ring and the light ring inside it are on it even where the side was
// placed a module off.
constexpr f64 kCrossFrom = -2.5;
constexpr f64 kCrossStep = 0.125;
constexpr i32 kCrossSamples = 35;  // up to 1.75 modules outside
// Cross lines lie between 1.25 and 4.75 modules along a side (from its first corner), away
// from the ring's corners where the neighbouring side crosses them.
constexpr f64 kAlongFrom = 1.25;
constexpr f64 kAlongTo = 4.75;
constexpr i32 kMinSidePoints = 5;
// Least contrast along a cross line.
constexpr i32 kMinContrast = 24;

struct Vec {
    f64 x, y;
};

Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec Scale(Vec a, f64 k) { return {a.x * k, a.y * k}; }

// 1/16 pixel of a non-negative pixel coordinate, rounded.
i32 Sixteenths(f64 v) { return static_cast<i32>(v * 16.0 + 0.5); }

// Whether a point (pixels) has its pixel and the pixels right of and below it in the frame.
bool Inside(Vec p) {
    return p.x >= 0.0 && p.y >= 0.0 && p.x < static_cast<f64>(g_frame.width) - 1.0 &&
           p.y < static_cast<f64>(g_frame.height) - 1.0;
}

// The cross line from `from` in steps of `step` (pixels) into v, dark low; false when an end
// lies outside the frame.
bool SampleCross(Vec from, Vec step, i32 darkOnLight, u8 *v) {
    if (!Inside(from) || !Inside(Add(from, Scale(step, kCrossSamples - 1)))) return false;
    i32 xs[kCrossSamples], ys[kCrossSamples];
    for (i32 k = 0; k < kCrossSamples; ++k) {
        xs[k] = Sixteenths(from.x + step.x * k);
        ys[k] = Sixteenths(from.y + step.y * k);
    }
    g_frame.sampleBilinearMany(xs, ys, kCrossSamples, 255, v);
    if (darkOnLight == 0) {
        for (i32 k = 0; k < kCrossSamples; ++k) v[k] = static_cast<u8>(255 - v[k]);
    }
    return true;
}

// The middle of the ring's dark run on one cross line (modules from the side's centre line,
// outward positive): the dark run, between two crossings, of 0.35-1.9 modules with a light
// run of at least 0.35 modules inside it, nearest to the side's line. False when none.
bool RingMiddle(const u8 *v, f64 *middle) {
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < kCrossSamples; ++k) {
        lo = v[k] < lo ? v[k] : lo;
        hi = v[k] > hi ? v[k] : hi;
    }
    if (hi - lo < kMinContrast) return false;
    // Twice the samples against lo + hi: the half-contrast crossing without rounding.
    const i32 t2 = lo + hi;
    f64 previous = kCrossFrom;  // the crossing before the current one (or the line's start)
    f64 enter = 0.0;
    bool inDark = 2 * v[0] < t2, haveEnter = false, found = false;
    f64 best = 0.0;
    for (i32 k = 0; k + 1 < kCrossSamples; ++k) {
        const bool dark = 2 * v[k + 1] < t2;
        if (dark == inDark) continue;
        inDark = dark;
        const f64 at = kCrossFrom + kCrossStep * (k + static_cast<f64>(t2 - 2 * v[k]) / (2 * (v[k + 1] - v[k])));
        if (dark) {
            // The light run inside must be 0.35 modules or more.
            haveEnter = at - previous >= 0.35;
            enter = at;
        } else if (haveEnter) {
            const f64 width = at - enter;
            const f64 m = (enter + at) / 2.0;
            if (width >= 0.35 && width <= 1.9 && (!found || std::fabs(m) < std::fabs(best))) {
                best = m;
                found = true;
            }
            haveEnter = false;
        }
        previous = at;
    }
    *middle = best;
    return found;
}

// A side's centre line as offset = a + b s (modules, outward) over s modules along it.
struct SideLine {
    f64 a, b;
};

// Least squares of offsets over positions, then once more without the points beyond a
// quarter module (or 2.5 times the median residual, whichever is larger).
bool FitSide(const f64 *s, const f64 *d, i32 n, SideLine *out) {
    bool keep[kQrRingSidePoints];
    for (i32 k = 0; k < n; ++k) keep[k] = true;
    SideLine line{0.0, 0.0};
    for (i32 round = 0; round < 2; ++round) {
        f64 n0 = 0, ss = 0, sd = 0, sss = 0, ssd = 0;
        for (i32 k = 0; k < n; ++k) {
            if (!keep[k]) continue;
            n0 += 1;
            ss += s[k];
            sd += d[k];
            sss += s[k] * s[k];
            ssd += s[k] * d[k];
        }
        if (n0 < kMinSidePoints) return false;
        const f64 det = n0 * sss - ss * ss;
        if (!(det > 1e-9)) return false;
        line.b = (n0 * ssd - ss * sd) / det;
        line.a = (sd - line.b * ss) / n0;
        if (round == 1) break;
        f64 res[kQrRingSidePoints];
        for (i32 k = 0; k < n; ++k) res[k] = std::fabs(d[k] - line.a - line.b * s[k]);
        // Median by counting: the smallest residual with at least half at or below it.
        f64 median = 0.0;
        for (i32 k = 0; k < n; ++k) {
            i32 below = 0;
            for (i32 j = 0; j < n; ++j) below += res[j] <= res[k] ? 1 : 0;
            if (2 * below >= n && (median == 0.0 || res[k] < median)) median = res[k];
        }
        const f64 limit = 2.5 * median > 0.25 ? 2.5 * median : 0.25;
        for (i32 k = 0; k < n; ++k) keep[k] = res[k] <= limit;
    }
    *out = line;
    return true;
}

// Where the lines p + t u and q + t w cross; false for (nearly) parallel lines.
bool Cross(Vec p, Vec u, Vec q, Vec w, Vec *out) {
    const f64 det = u.x * w.y - u.y * w.x;
    if (std::fabs(det) < 1e-9 * (std::fabs(u.x) + std::fabs(u.y)) * (std::fabs(w.x) + std::fabs(w.y))) return false;
    const f64 t = ((q.x - p.x) * w.y - (q.y - p.y) * w.x) / det;
    *out = Add(p, Scale(u, t));
    return true;
}

}  // namespace

i32 QR_FitRingCorners(GEO_POINT corners[4], i32 darkOnLight) {
    if (corners == nullptr || g_frame.sampleBilinearMany == nullptr) return 0;
    Vec c[4];
    Vec centre{0.0, 0.0};
    for (i32 k = 0; k < 4; ++k) {
        c[k] = {corners[k].x / 4.0, corners[k].y / 4.0};
        centre = Add(centre, Scale(c[k], 0.25));
    }
    // Each side as a point and direction of its fitted centre line.
    Vec point[4], dir[4];
    f64 module = 0.0;
    for (i32 i = 0; i < 4; ++i) {
        const Vec a = c[i], b = c[(i + 1) & 3];
        const Vec along = Scale(Add(b, Scale(a, -1.0)), 1.0 / 6.0);  // one module along
        const f64 m = std::hypot(along.x, along.y);
        if (!(m > 0.5)) return 0;
        module += m / 4.0;
        Vec normal{along.y / m, -along.x / m};
        const Vec mid = Scale(Add(a, b), 0.5);
        if (normal.x * (mid.x - centre.x) + normal.y * (mid.y - centre.y) < 0) normal = Scale(normal, -1.0);
        f64 s[kQrRingSidePoints], d[kQrRingSidePoints];
        i32 n = 0;
        for (i32 j = 0; j < kQrRingSidePoints; ++j) {
            const f64 sj = kAlongFrom + (kAlongTo - kAlongFrom) * j / (kQrRingSidePoints - 1);
            const Vec from = Add(Add(a, Scale(along, sj)), Scale(normal, kCrossFrom * m));
            u8 v[kCrossSamples];
            f64 middle = 0.0;
            if (!SampleCross(from, Scale(normal, kCrossStep * m), darkOnLight, v) || !RingMiddle(v, &middle)) continue;
            s[n] = sj;
            d[n] = middle;
            ++n;
        }
        SideLine line{};
        if (!FitSide(s, d, n, &line)) return 0;
        point[i] = Add(a, Scale(normal, line.a * m));
        dir[i] = Add(along, Scale(normal, line.b * m));
    }
    Vec moved[4];
    for (i32 k = 0; k < 4; ++k) {
        // Corner k starts side k and ends side k - 1.
        if (!Cross(point[k], dir[k], point[(k + 3) & 3], dir[(k + 3) & 3], &moved[k])) return 0;
        if (std::hypot(moved[k].x - c[k].x, moved[k].y - c[k].y) > 1.5 * module) return 0;
    }
    for (i32 k = 0; k < 4; ++k) {
        corners[k] = {static_cast<i32>(std::floor(moved[k].x * 4.0 + 0.5)), static_cast<i32>(std::floor(moved[k].y * 4.0 + 0.5))};
    }
    return 1;
}

}  // namespace vexo
