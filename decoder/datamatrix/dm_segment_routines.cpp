// The module's line, edge and pattern routines beside its L-finders: distances and line
// walks, edge points across a path, a small Hough vote, a module count along timing sides,
// a pattern search by offset points, thresholds, clipping and guarded forms.
#include <cmath>
#include <initializer_list>

#include "core/pixel.h"
#include "datamatrix/dm_driver.h"
#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_segment.h"
#include "toolkit/angle_tables.h"

namespace vexo {

namespace {

// Offers separate measuring and search routines over the installed image, from line walks and edge
// votes to a pattern search. Two pairs belong together: DM_HoughPeak reads the table DM_HoughVote
// fills and needs the same first angle, and DM_FindPattern takes offsets in the layout
// DM_MapPatternOffsets writes, with splitB as that routine's count. The functions whose names end
// in Checked test their arguments and then hand over to the plain form. Bounds come from g_dmImage
// or g_image depending on the routine, and DM_FindPattern refuses to run unless the two agree in
// size.
inline i64 Abs64(i64 v) { return v < 0 ? -v : v; }
inline i32 Min(i32 a, i32 b) { return a < b ? a : b; }
inline i32 Max(i32 a, i32 b) { return a > b ? a : b; }

// A double as an i32 when it is finite and fits, truncated.
bool ToI32(f64 v, i32 *out) {
    // Converting a double that does not fit is undefined in C++, so the range is tested first. The
    // limits are exclusive and allow for truncation: -2147483648.5 still fits.
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) return false;
    *out = static_cast<i32>(v);
    return true;
}

}  // namespace

i32 DM_PointDistance(const i32 *p, const i32 *q) {
    if (p == nullptr || q == nullptr) return 0;
    const f64 dx = static_cast<f64>(q[0]) - p[0], dy = static_cast<f64>(q[1]) - p[1];
    return static_cast<i32>(std::sqrt(dx * dx + dy * dy));
}

i32 DM_LineVariation(const DM_PIXEL_VIEW *view, i32 x0, i32 y0, i32 x1, i32 y1, i32 *total) {
    // The total is cleared before any early return, so the caller never reads a stale sum.
    if (total != nullptr) *total = 0;
    if (view == nullptr || view->pixels == nullptr) return 0;
    const i64 dx = static_cast<i64>(x1) - x0, dy = static_cast<i64>(y1) - y0;
    const i64 ax = Abs64(dx), ay = Abs64(dy);
    const i64 n = ax > ay ? ax : ay;
    if (n < 2) return 0;
    const auto inside = [&](i64 x, i64 y) { return x >= 0 && y >= 0 && x < view->width && y < view->height; };
    if (!inside(x0, y0)) return 1;
    const i64 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    i64 x = x0, y = y0, err = ax - ay;
    i32 prev = view->pixels[y * view->stride + x];
    i32 steps = 0;
    i64 sum = 0;
    // A Bresenham walk of n - 1 steps: the end pixel is not read. Greys of 10, 30, 25 on a line of
    // extent 3 give a total of 25 and a result of 3, the pixels read.
    for (i64 k = 0; k < n - 1; ++k) {
        const i64 e2 = 2 * err;
        if (e2 > -ay) { err -= ay; x += sx; }
        if (e2 < ax) { err += ax; y += sy; }
        if (!inside(x, y)) break;
        const i32 v = view->pixels[y * view->stride + x];
        sum += v > prev ? v - prev : prev - v;
        prev = v;
        ++steps;
    }
    if (total != nullptr) *total = static_cast<i32>(sum);
    return 1 + steps;
}

namespace {

i32 EdgesAcrossPath(bool rising, const GEO_POINT *p, const GEO_POINT *q, i32 a, i32 b, i32 minStep, i32 *xs, i32 *ys,
                    i32 capacity) {
    if (p == nullptr || q == nullptr || xs == nullptr || ys == nullptr || capacity <= 0) return 0;
    // The cross line's samples must fit the buffer: a longer one gives nothing.
    if (2 * (Abs64(a) > Abs64(b) ? Abs64(a) : Abs64(b)) + 1 > kDmCrossLineSamples) return 0;
    const i64 dx = static_cast<i64>(q->x) - p->x, dy = static_cast<i64>(q->y) - p->y;
    const i64 ax = Abs64(dx), ay = Abs64(dy);
    const i64 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const i64 n = ax > ay ? ax : ay;
    i64 x = p->x, y = p->y, err = ax - ay;
    u8 samples[kDmCrossLineSamples];
    i32 edges[kDmMaxEdgeCentres];
    i32 count = 0;
    // The walk visits the path's inner points only; p and q themselves get no cross line.
    for (i64 k = 1; k < n && count < capacity; ++k) {
        const i64 e2 = 2 * err;
        if (e2 > -ay) { err -= ay; x += sx; }
        if (e2 < ax) { err += ax; y += sy; }
        const i32 u = static_cast<i32>(x), v = static_cast<i32>(y);
        const i32 ns = DM_SampleFrameLine(u - a, v - b, u + a, v + b, samples, kDmCrossLineSamples);
        if (ns <= 0) continue;
        const i32 ne = rising ? DM_RisingEdgeCentres(samples, ns, edges, minStep)
                              : DM_FallingEdgeCentres(samples, ns, edges, minStep);
        // Edges are taken from the far end (+a, +b) backwards, so when the capacity runs out those
        // nearest the (-a, -b) end are the ones left out.
        for (i32 i = ne - 1; i >= 0 && count < capacity; --i) {
            const i64 e = edges[i];
            // Edge positions are in tenths of a sample and ns samples cover 2a, which gives the
            // scale. With a = 10, ns = 21 and e = 105 the shift is 2100 / 210 = 10, back at the
            // path point.
            xs[count] = static_cast<i32>(u - a + (2 * e * a) / (10 * static_cast<i64>(ns)));
            ys[count] = static_cast<i32>(v - b + (2 * e * b) / (10 * static_cast<i64>(ns)));
            ++count;
        }
    }
    return count;
}

}  // namespace

i32 DM_FallingEdgesAcrossPath(const GEO_POINT *p, const GEO_POINT *q, i32 a, i32 b, i32 minStep, i32 *xs, i32 *ys,
                              i32 capacity) {
    return EdgesAcrossPath(false, p, q, a, b, minStep, xs, ys, capacity);
}

i32 DM_RisingEdgesAcrossPath(const GEO_POINT *p, const GEO_POINT *q, i32 a, i32 b, i32 minStep, i32 *xs, i32 *ys,
                             i32 capacity) {
    return EdgesAcrossPath(true, p, q, a, b, minStep, xs, ys, capacity);
}

void DM_HoughVote(i32 x0, i32 y0, i32 firstAngle, i32 endAngle, i32 votes[300], const i32 *xs, const i32 *ys,
                  i32 count) {
    if (votes == nullptr || xs == nullptr || ys == nullptr || firstAngle >= endAngle) return;
    // The column is the angle's step from the first; the accumulator has ten.
    const i64 angles = static_cast<i64>(endAngle) - firstAngle;
    const i32 columns = angles < 10 ? static_cast<i32>(angles) : 10;
    // Brings a negative or large first angle into the table's range; the double modulo is needed
    // because % keeps the sign in C++.
    const i32 start = ((firstAngle % kAngleSteps) + kAngleSteps) % kAngleSteps;
    for (i32 i = 0; i < count; ++i) {
        for (i32 c = 0; c < columns; ++c) {
            const i32 k = (start + c) % kAngleSteps;
            // The distance is the point's projection on the angle's direction, measured from (x0,
            // y0). The sign is tested before the shift because a negative value would index in
            // front of the table. Votes are added to what is there, so the caller must clear the
            // table first.
            const i64 r = (static_cast<i64>(ys[i]) - y0) * DM_EDGE_ANGLE_SIN[k] + (static_cast<i64>(xs[i]) - x0) * DM_EDGE_ANGLE_COS[k];
            if (r >= 0 && (r >> 20) <= 29) ++votes[(r >> 20) * 10 + c];
        }
    }
}

i32 DM_HoughPeak(i32 firstAngle, const i32 votes[300], i32 *angle, i32 *distance) {
    if (votes == nullptr || angle == nullptr || distance == nullptr) return 0;
    // A cell needs at least 7 votes, because a count equal to this start value is also accepted.
    i32 best = 7, n = 0;
    i64 angleSum = 0, distanceSum = 0;
    for (i32 row = 0; row < 30; ++row) {
        for (i32 col = 0; col < 10; ++col) {
            const i32 v = votes[row * 10 + col];
            if (v > best) {
                best = v;
                n = 0;
                angleSum = distanceSum = 0;
            }
            // Cells that tie for the peak are averaged with truncation. Two cells of 9 votes in
            // row 12, columns 3 and 4, with a first angle of 40 give 87 / 2 = 43 and distance 12.
            // The angle is not wrapped into the table's range.
            if (v == best) {
                angleSum += static_cast<i64>(firstAngle) + col;
                distanceSum += row;
                ++n;
            }
        }
    }
    if (n == 0) return 0;
    *angle = static_cast<i32>(angleSum / n);
    *distance = static_cast<i32>(distanceSum / n);
    return 1;
}

i32 DM_IntersectSlopeLinesTrunc(const SLOPE_LINE *l1, const SLOPE_LINE *l2, i32 out[2]) {
    if (l1 == nullptr || l2 == nullptr || out == nullptr) return 0;
    const f64 s1 = l1->slope, s2 = l2->slope, c1 = l1->intercept, c2 = l2->intercept;
    // Written as a negated comparison so that a NaN slope is refused along with near-parallel
    // lines.
    if (!(std::fabs(s1 - s2) >= 1e-5)) return 0;
    const bool v1 = std::fabs(s1) >= kVerticalSlope, v2 = std::fabs(s2) >= kVerticalSlope;
    if (v1 && v2) return 0;
    f64 x, y;
    if (v1 || v2) {
        // A vertical line keeps its x position in the intercept. The other line is evaluated at
        // the truncated x, so y belongs to the column that is returned.
        x = v1 ? c1 : c2;
        const f64 xi = std::trunc(x);
        y = v1 ? s2 * xi + c2 : s1 * xi + c1;
    } else {
        x = (c2 - c1) / (s1 - s2);
        y = (s1 * c2 - s2 * c1) / (s1 - s2);
    }
    // Both values go through locals first, so out is untouched when either does not fit.
    i32 ix, iy;
    if (!ToI32(x, &ix) || !ToI32(y, &iy)) return 0;
    out[0] = ix;
    out[1] = iy;
    return 1;
}

namespace {

// One line's module count from its rising and falling edge spacings; 0 without votes, for a
// line under 2 px or one longer than the sample buffer.
i32 TimingLineCount(GEO_POINT from, GEO_POINT to) {
    const i64 len = (Abs64(static_cast<i64>(to.x) - from.x) > Abs64(static_cast<i64>(to.y) - from.y)
                         ? Abs64(static_cast<i64>(to.x) - from.x)
                         : Abs64(static_cast<i64>(to.y) - from.y)) + 1;
    if (len > kDmTimingLineSamples) return 0;
    u8 s[kDmTimingLineSamples];
    const i32 n = DM_SampleFrameLine(from.x, from.y, to.x, to.y, s, kDmTimingLineSamples);
    if (n < 4) return 0;
    i64 sum = 0;
    for (i32 i = 0; i < n; ++i) sum += s[i];
    // A quarter of the line's mean grey is the smallest edge step, so the demand follows the
    // brightness: a mean of 120 asks for 30.
    const i32 step = static_cast<i32>(sum / (4 * static_cast<i64>(n)));
    i32 rising[kDmMaxEdgeCentres], falling[kDmMaxEdgeCentres];
    const i32 nr = DM_RisingEdgeCentres(s + 2, n - 3, rising, step);
    const i32 nf = DM_FallingEdgeCentres(s + 2, n - 3, falling, step);
    i64 S[6] = {}, C[6] = {};
    for (i32 k = 1; k <= 5; ++k) {
        // Edges of one polarity are two modules apart on an alternating side, so edges k apart
        // span 2k modules. S gathers the lengths in tenths of a sample and C the modules they
        // stand for, which makes S / C a module size.
        for (i32 i = k; i < nr; ++i) { S[k] += rising[i] - rising[i - k]; C[k] += 2 * k; }
        for (i32 i = k; i < nf; ++i) { S[k] += falling[i] - falling[i - k]; C[k] += 2 * k; }
    }
    i32 bestK = 0, bestVotes = 0;
    i64 bestS = 0, bestC = 0;
    for (i32 k = 1; k <= 5; ++k) {
        if (C[k] <= 0) continue;
        const f64 pk = static_cast<f64>(S[k]) / static_cast<f64>(C[k]);
        i64 ts = S[k], tc = C[k];
        i32 votes = 0;
        for (i32 j = 2; j <= 5; ++j) {
            if (C[j] <= 0) continue;
            const f64 pj = static_cast<f64>(S[j]) / static_cast<f64>(C[j]);
            if (std::fabs(pj - pk) * 100 < 25 * pk) {
                ts += S[j];
                tc += C[j];
                ++votes;
            }
        }
        // Only a strictly higher vote replaces the best, so on a tie the smaller edge distance
        // stays.
        if (votes > bestVotes) {
            bestVotes = votes;
            bestK = k;
            bestS = ts;
            bestC = tc;
        }
    }
    if (bestK == 0 || bestS <= 0) return 0;
    // The product gives the line's modules in tenths, and 20 takes off the two corner modules.
    // With n = 100 and modules of 5 samples, S / C is 50, so (200 - 20) / 10 = 18.
    return static_cast<i32>((static_cast<i64>(n) * 100 * bestC / bestS - 20) / 10);
}

// The agreeing count of three lines from a - o_j to b - o_j, o_j = j (u - v) / m.
i32 TimingSideCount(GEO_POINT a, GEO_POINT b, GEO_POINT u, GEO_POINT v, i32 mode) {
    const i64 ux = static_cast<i64>(u.x) - v.x, uy = static_cast<i64>(u.y) - v.y;
    const i64 m = Abs64(ux) > Abs64(uy) ? Abs64(ux) : Abs64(uy);
    if (m == 0) return 0;  // coincident corners: no direction into the quad
    i32 c[3];
    for (i32 j = 0; j < 3; ++j) {
        // The three lines lie 0, 1 and 2 pixels from the side, moved from u towards v.
        const i32 ox = static_cast<i32>(j * ux / m), oy = static_cast<i32>(j * uy / m);
        c[j] = TimingLineCount(GEO_POINT{a.x - ox, a.y - oy}, GEO_POINT{b.x - ox, b.y - oy});
        // Any mode but 1 rounds the count down to an even number, so 18 and 19 agree.
        if (mode != 1) c[j] -= c[j] % 2;
    }
    if (c[0] == c[1]) return c[0];
    if (c[2] == c[0] || c[2] == c[1]) return c[2];
    // Minus one marks three different counts and stays distinct from an agreed 0, which
    // DM_CountTimingModules returns as the answer.
    return -1;
}

}  // namespace

i32 DM_CountTimingModules(const GEO_POINT quad[4], i32 mode, const void *required) {
    if (quad == nullptr || required == nullptr || mode <= 0) return 0;
    // The right side is read first, moving inward from the bottom right towards the bottom left
    // corner; the top side is tried only when the right one gives no agreement. The required
    // pointer is tested for null and not read.
    const i32 first = TimingSideCount(quad[3], quad[1], quad[3], quad[2], mode);
    if (first >= 0) return first;
    const i32 second = TimingSideCount(quad[0], quad[1], quad[0], quad[2], mode);
    return second >= 0 ? second : 0;
}

i32 DM_SampleBilinear16Zero(const u8 *pixels, i32 x16, i32 y16) {
    const i32 w = g_image.width, h = g_image.height;
    // Only the upper limits are tested, so that p[w + 1] exists; the caller must keep both
    // coordinates at zero or more.
    if (pixels == nullptr || x16 >= (w - 1) * 16 || y16 >= (h - 1) * 16) return 0;
    const i32 x = x16 >> 4, y = y16 >> 4, fx = x16 & 15, fy = y16 & 15;
    const u8 *p = pixels + static_cast<i64>(y) * w + x;
    // The weights add up to 256 and the shift truncates: halfway between 100 and 151 gives 125.
    return ((16 - fx) * (16 - fy) * p[0] + fx * (16 - fy) * p[1] + (16 - fx) * fy * p[w] + fx * fy * p[w + 1]) >> 8;
}

i32 DM_SampleBilinear16ZeroChecked(const u8 *pixels, i32 x16, i32 y16) {
    // Zero is refused as well as negative values, so a position exactly on the first column or row
    // reads as 0.
    if (x16 <= 0 || y16 <= 0) return 0;
    return DM_SampleBilinear16Zero(pixels, x16, y16);
}

i32 DM_LevelContrastThreshold(u8 level) {
    // The threshold rises from 11 at level 73 to 36 at 149, drops to 21 at 150 and falls again to
    // 11 at 182; levels outside these bands use 10.
    if (level >= 73 && level <= 149) return (level - 40) / 3;
    if (level >= 150 && level <= 182) return (215 - level) / 3;
    return 10;
}

i32 DM_CountLineTransitionsChecked(i32 x0, i32 y0, i32 x1, i32 y1, i32 contrast) {
    if (x0 < 0 || y0 < 0) return 0;
    return DM_CountLineTransitions(x0, y0, x1, y1, contrast);
}

i32 DM_IsRightAngleChecked(const GEO_POINT *corner, const GEO_POINT *p, const GEO_POINT *q) {
    if (corner == nullptr || p == nullptr || q == nullptr) return 0;
    return DM_IsRightAngle(corner, p, q);
}

i32 DM_CheckCandidatesChecked(DM_CANDIDATE *list, i32 count) {
    if (list == nullptr || count <= 0) return 0;
    return DM_CheckCandidates(list, count);
}

i32 DM_HasRoomForArmChecked(const DM_EDGE_TRACK *track) {
    if (track == nullptr || track->state != 1) return 0;
    return DM_HasRoomForArm(track);
}

i32 DM_CornerCosineChecked(const GEO_POINT *p, const GEO_POINT *q, const GEO_POINT *r) {
    if (p == nullptr || q == nullptr || r == nullptr) return 0;
    return DM_CosineTimes1000(p, q, r);
}

i32 DM_InImage(i32 x, i32 y) { return x >= 0 && y >= 0 && x < g_dmImage.width && y < g_dmImage.height ? 1 : 0; }

i32 DM_RotateAbout(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out) {
    // A quarter turn of q about p, clockwise on screen: p = (10, 10) and q = (14, 10) give (10,
    // 14). Since x is stored before y is worked out, out must not be the same point as p or q.
    out->x = p->x + p->y - q->y;
    out->y = p->y + q->x - p->x;
    return out->y;
}

void DM_ShiftByRowOffset(const GEO_POINT *src, const GEO_POINT *ref, GEO_POINT *dst) {
    const i32 y = src->y;
    // Moves the point sideways by its row distance to ref: (10, 30) with ref on row 50 becomes
    // (30, 30).
    dst->x = src->x + ref->y - y;
    dst->y = y;
}

void DM_ClipSegmentToImage(i32 *x0, i32 *y0, i32 *x1, i32 *y1) {
    const i64 w = g_dmImage.width, h = g_dmImage.height;
    // Moves (x, y) along the segment to the border value b on one axis; a segment parallel
    // to that border keeps its other coordinate and has this one clamped.
    const auto toBorder = [](i32 *a, i32 *o, i64 oa, i64 oo, i64 b) {
        const i64 da = oa - *a;
        if (da != 0) *o = static_cast<i32>(*o + (b - *a) * (oo - *o) / da);
        *a = static_cast<i32>(b);
    };
    // The x axis is clipped first and the y test then works on the moved point. On a segment from
    // (-10, 0) to (10, 20) the first end goes to (0, 10).
    const auto clip = [&](i32 *x, i32 *y, i32 ox, i32 oy) {
        if (*x < 0) toBorder(x, y, ox, oy, 0);
        else if (*x > w - 1) toBorder(x, y, ox, oy, w - 1);
        if (*y < 0) toBorder(y, x, oy, ox, 0);
        else if (*y > h - 1) toBorder(y, x, oy, ox, h - 1);
    };
    if (x0 == nullptr || y0 == nullptr || x1 == nullptr || y1 == nullptr || w < 1 || h < 1) return;
    // The first end is saved before it is clipped, so the second end is moved along the original
    // line and not along one already shortened.
    const i32 ox0 = *x0, oy0 = *y0;
    clip(x0, y0, *x1, *y1);
    clip(x1, y1, ox0, oy0);
}

i32 DM_MapPatternOffsets(const i32 *directions, i32 count, GEO_POINT *out, i32 x, i32 y, const f64 transform[8]) {
    if (out == nullptr) return 0;
    out[0] = GEO_POINT{0, 0};
    // Only the centre entry exists here, so out needs room for one point even when count is 0.
    if (count < 2) return 1;
    if (directions == nullptr || transform == nullptr) return 0;
    const f64 *c = transform;
    // 16 x the image of (u, v), truncated; false for a denominator near 0 or a value that
    // does not fit.
    const auto map16 = [&](f64 u, f64 v, i32 *ox, i32 *oy) {
        // A projective map whose ninth coefficient is fixed at 1; the negated test below also
        // turns away a NaN denominator.
        const f64 den = c[6] * u + c[7] * v + 1.0;
        if (!(std::fabs(den) > 1e-6)) return false;
        return ToI32(16 * (c[0] * u + c[1] * v + c[2]) / den, ox) && ToI32(16 * (c[3] * u + c[4] * v + c[5]) / den, oy);
    };
    i32 bx, by;
    if (!map16(x, y, &bx, &by)) return 0;
    for (i32 i = 1; i < count; ++i) {
        const f64 dx = directions[2 * i], dy = directions[2 * i + 1];
        i32 ax, ay, cx, cy;
        // Each direction gives a point at its full length and one at nine tenths of it. With the
        // identity map, x = 5 and a direction of 300, these are 128 - 80 = 48 and 123 - 80 = 43
        // sixteenths. A failure part way leaves the earlier entries written.
        if (!map16(x + 0.01 * dx, y + 0.01 * dy, &ax, &ay) || !map16(x + 0.009 * dx, y + 0.009 * dy, &cx, &cy)) return 0;
        out[i] = GEO_POINT{static_cast<i32>(static_cast<i64>(ax) - bx), static_cast<i32>(static_cast<i64>(ay) - by)};
        out[count + i] = GEO_POINT{static_cast<i32>(static_cast<i64>(cx) - bx), static_cast<i32>(static_cast<i64>(cy) - by)};
    }
    return 1;
}

namespace {

// The first match stays the cluster's anchor; later ones change the sums and the extent but not
// the point that distances are measured from.
struct PatternCluster {
    i32 firstX, firstY;
    i64 sumX, sumY;
    i32 count;
    i32 minX, minY, maxX, maxY;
};

// Offsets below splitA must show the centre's shade and those from splitA up to splitB the
// opposite one; t is the grey level that parts dark from bright.
struct PatternSearch {
    const GEO_POINT *offsets;
    i32 splitA, splitB;
    bool darkCentre;
    i32 t;
    i32 radius;
};

i32 PatternSample(i32 x16, i32 y16) {
    const i64 x = x16, y = y16;
    if (x > 0x7FFFFFF || y > 0x7FFFFFF) return 0;
    // A position outside the image reads as 0 and so counts as dark in the match.
    return DM_SampleBilinear16ZeroChecked(g_image.data, x16, y16);
}

bool PatternMatches(const PatternSearch &s, i32 px, i32 py) {
    const i32 centre = PatternSample(px, py);
    if (s.darkCentre ? centre > s.t : centre < s.t) return false;
    i32 darkMisses = 0, brightMisses = 0;
    // The kind without a sample starts just outside the grey range, at -1 or 256, so it cannot
    // spoil the final gap before a real sample replaces it.
    i32 brightestDark = s.darkCentre ? centre : -1, darkestBright = s.darkCentre ? 256 : centre;
    for (i32 i = 1; i < s.splitB; ++i) {
        const GEO_POINT &a = s.offsets[i], &b = s.offsets[s.splitB + i];
        const i32 va = PatternSample(px + a.x, py + a.y), vb = PatternSample(px + b.x, py + b.y);
        const bool firstSet = i < s.splitA;
        if (firstSet == s.darkCentre) {
            // For a dark point the darker of its two samples is enough, and one miss is forgiven
            // over the whole pattern.
            const i32 m = Min(va, vb);
            if (m > s.t) {
                if (++darkMisses > 1) return false;
            } else {
                brightestDark = Max(brightestDark, m);
            }
        } else {
            for (const i32 v : {va, vb}) {
                // For a bright point each sample is judged alone and must exceed two thirds of t:
                // with t = 90, a 60 misses and a 61 passes. One miss is forgiven here too.
                if (3 * v <= 2 * s.t) {
                    if (++brightMisses > 1) return false;
                } else {
                    darkestBright = Min(darkestBright, v);
                }
            }
        }
    }
    // Beyond the single tests, the darkest accepted bright sample must exceed the brightest
    // accepted dark one by 10; forgiven misses are not part of this gap.
    return darkestBright - brightestDark >= 10;
}

// Matches over [x0, x1] x [y0, y1] (1/16 pixel) at `step` into at most four clusters; the
// best one's mean and extent, false without a match.
bool PatternPass(const PatternSearch &s, i32 x0, i32 x1, i32 y0, i32 y1, i32 step, PatternCluster *best) {
    PatternCluster c[4] = {};
    i32 n = 0;
    const i64 reach = static_cast<i64>(s.radius) * 256;
    for (i32 py = y0; py <= y1; py += step) {
        for (i32 px = x0; px <= x1; px += step) {
            if (!PatternMatches(s, px, py)) continue;
            i32 k = 0;
            while (k < n && (Abs64(static_cast<i64>(px) - c[k].firstX) > reach || Abs64(static_cast<i64>(py) - c[k].firstY) > reach)) ++k;
            if (k == n) {
                if (n == 4) continue;
                // The new cluster starts with a count of 0 because the lines below add the match
                // itself.
                c[n++] = PatternCluster{px, py, 0, 0, 0, px, py, px, py};
            }
            PatternCluster &j = c[k];
            j.sumX += px;
            j.sumY += py;
            ++j.count;
            j.minX = Min(j.minX, px);
            j.maxX = Max(j.maxX, px);
            j.minY = Min(j.minY, py);
            j.maxY = Max(j.maxY, py);
        }
    }
    i32 b = -1;
    for (i32 k = 0; k < n; ++k)
        if (b < 0 || c[k].count > c[b].count) b = k;
    if (b < 0) return false;
    *best = c[b];
    return true;
}

}  // namespace

i32 DM_FindPattern(i32 x, i32 y, i32 radius, const GEO_POINT *offsets, i32 splitB, i32 splitA, i32 darkCentre,
                   GEO_POINT *out) {
    const DM_IMAGE &img = g_dmImage;
    if (offsets == nullptr || out == nullptr || radius < 1 || splitA < 1 || splitB < splitA) return 0;
    // Levels come from the module's record, samples from the installed image: one frame.
    if (img.pixels == nullptr || img.width != g_image.width || img.height != g_image.height || img.width < 2 ||
        img.height < 2 || x < 0 || y < 0 || x >= img.width || y >= img.height)
        return 0;
    radius = Min(radius, Max(img.width, img.height));
    i32 mn = 255, mx = 0;
    // The grey range comes from three rows only, at the window's top, middle and bottom, with rows
    // outside the image moved to its border.
    for (const i32 ry : {y - radius, y, y + radius}) {
        const i32 row = Min(Max(ry, 0), img.height - 1);
        for (i32 cx = Max(x - radius, 0); cx <= Min(x + radius, img.width - 1); ++cx) {
            const i32 v = img.pixels[static_cast<i64>(row) * img.width + cx];
            mn = Min(mn, v);
            mx = Max(mx, v);
        }
    }
    // The threshold lies three fifths up the grey range for a dark centre and two fifths for a
    // bright one: greys from 40 to 190 give 130 or 100.
    const i32 contrast = (mx - mn) * (darkCentre != 0 ? 3 : 2);
    // The record takes splitA before splitB, the reverse of this function's parameters; swapping
    // them would still compile.
    const PatternSearch s{offsets, splitA, splitB, darkCentre != 0, mn + contrast / 5, radius};
    // The search reaches two thirds of the radius to each side, in sixteenths: a radius of 30
    // gives 320, or 20 pixels.
    const i32 span = 32 * radius / 3;
    const i32 x0 = Max(16 * x - span, 0), x1 = Min(16 * x + span, 16 * (img.width - 1));
    const i32 y0 = Max(16 * y - span, 0), y1 = Min(16 * (img.width - 1), 16 * y + span);
    PatternCluster best{};
    // The first pass steps by whole pixels; without a match the function returns before out is
    // written.
    if (!PatternPass(s, x0, x1, y0, Min(y1, 16 * (img.height - 1)), 16, &best)) return 0;
    out->x = static_cast<i32>(best.sumX / best.count);
    out->y = static_cast<i32>(best.sumY / best.count);
    PatternCluster fine{};
    // The second pass steps by quarter pixels over the matched box widened by 12 sixteenths, the
    // last quarter step before the next whole-pixel position. If it finds nothing, the coarse mean
    // already stored stays as the result.
    if (PatternPass(s, best.minX - 12, best.maxX + 12, best.minY - 12, best.maxY + 12, 4, &fine)) {
        out->x = static_cast<i32>(fine.sumX / fine.count);
        out->y = static_cast<i32>(fine.sumY / fine.count);
    }
    return 1;
}

}  // namespace vexo
