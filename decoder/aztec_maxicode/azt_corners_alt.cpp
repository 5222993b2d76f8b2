// A second way of measuring the bulls-eye's corners, beside the side fits the locators use:
// a ring point on each of the four half-axes, then each corner searched by rays between the
// two neighbouring axes. Nothing in the decode calls it. With it, two small line routines.
#include "aztec_maxicode/azt_symbol.h"
#include "core/pixel.h"
#include "toolkit/profile.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

constexpr i32 kAxisSampleCap = 90;
constexpr i32 kAxisEdges = 4;
constexpr i32 kAxisRingEdge = 2;  // the second edge: 3.5 modules out
constexpr i32 kCornerEdgeCap = 4;

i64 Abs64(i64 v) { return v < 0 ? -v : v; }

// 1/16 pixel to the nearest whole pixel.
i32 Pixel(i64 v) { return static_cast<i32>((v + 8) >> 4); }

// Edges that enter a ring of the centre module's colour going outward, or the other kind.
i32 PolarityEdges(const u8 *samples, i32 count, i32 level, bool centreDark, i32 *positions, i32 capacity) {
    return centreDark ? Prof_FallingCrossings(samples, count, level, positions, capacity)
                      : Prof_RisingCrossings(samples, count, level, positions, capacity);
}

// One corner ray: exactly `want` edges of the centre's polarity at the cut level of the first
// 1/`part` of the profile, their last two spacings (compact: the first edge's distance and
// the gap to the second) within a factor 2 of each other; reports the last edge minus 4.
i32 CornerEdge(const u8 *samples, i32 count, i32 *position, i32 want, i32 part, bool centreDark) {
    if (samples == nullptr || position == nullptr || count < 2) return 0;
    const i32 level = Azt_ThirdThreshold(samples, count / part);
    i32 e[kCornerEdgeCap];
    if (PolarityEdges(samples, count, level, centreDark, e, kCornerEdgeCap) != want) return 0;
    const i32 s1 = want == 3 ? e[1] - e[0] : e[0];
    const i32 s2 = want == 3 ? e[2] - e[1] : e[1] - e[0];
    const i32 big = s1 > s2 ? s1 : s2, small = s1 > s2 ? s2 : s1;
    if (big > 2 * small) return 0;
    *position = e[want - 1] - 4;
    return 1;
}

i32 FullDarkEdge(const u8 *s, i32 n, i32 *p) { return CornerEdge(s, n, p, 3, 2, true); }
i32 FullLightEdge(const u8 *s, i32 n, i32 *p) { return CornerEdge(s, n, p, 3, 2, false); }
i32 CompactDarkEdge(const u8 *s, i32 n, i32 *p) { return CornerEdge(s, n, p, 2, 3, true); }
i32 CompactLightEdge(const u8 *s, i32 n, i32 *p) { return CornerEdge(s, n, p, 2, 3, false); }

}  // namespace

i32 Azt_SamplePackedLine(u32 from, u32 to, u8 *buf, i32 len) {
    return Geo_SampleLine16(static_cast<i32>(from & 0xFFFFu), static_cast<i32>(from >> 16),
                            static_cast<i32>(to & 0xFFFFu), static_cast<i32>(to >> 16), buf, len);
}

int Azt_FirstRunCentre(const i32 p[2], const i32 q[2], i32 out[2]) {
    u8 *profile = g_aztDriver.scratch;
    if (p == nullptr || q == nullptr || out == nullptr || profile == nullptr) return 0;
    const i64 dx = static_cast<i64>(q[0]) - p[0], dy = static_cast<i64>(q[1]) - p[1];
    const i64 f = Abs64(dx) > Abs64(dy) ? Abs64(dx) : Abs64(dy);
    if (f < 16 || f > (1 << 24)) return 0;
    const i32 count = Geo_SampleLine16(p[0], p[1], q[0], q[1], profile, kAztScratchBytes);
    const i32 level = Azt_ProfileThreshold(profile, count);
    i32 fall[2], rise[2];
    const i32 nf = Prof_FallingCrossings(profile, count, level, fall, 2);
    const i32 nr = Prof_RisingCrossings(profile, count, level, rise, 2);
    // The first two of both lists merged in order.
    i32 first[2], n = 0, i = 0, j = 0;
    while (n < 2 && (i < nf || j < nr)) first[n++] = j >= nr || (i < nf && fall[i] <= rise[j]) ? fall[i++] : rise[j++];
    if (n < 2) return 0;
    // Sample k lies k pixels along the major axis from p.
    const i64 mid = (first[0] + first[1]) / 2;
    out[0] = static_cast<i32>(p[0] + dx * mid / f);
    out[1] = static_cast<i32>(p[1] + dy * mid / f);
    return 1;
}

int Azt_AxisRingPoint(const AZT_CORNER_GEOMETRY *g, i32 vx, i32 vy, i32 out[2]) {
    u8 *profile = g_aztDriver.scratch;
    if (g == nullptr || out == nullptr || profile == nullptr) return 0;
    const i64 len = Abs64(vx) > Abs64(vy) ? Abs64(vx) : Abs64(vy);
    // Twice the side in pixels, at most 90 samples.
    const i64 want = (2 * static_cast<i64>(g->side)) >> 4;
    const i32 n = static_cast<i32>(want < kAxisSampleCap ? want : kAxisSampleCap);
    if (len < 1 || n < 2) return 0;
    GEO_POINT a{Pixel(g->centreX), Pixel(g->centreY)};
    GEO_POINT b{static_cast<i32>(a.x + vx * n / len), static_cast<i32>(a.y + vy * n / len)};
    Geo_ClipSegment(&a, &b, Pix_GetImageWidth(), Pix_GetImageHeight());
    const i64 ex = static_cast<i64>(b.x) - a.x, ey = static_cast<i64>(b.y) - a.y;
    const i64 l = Abs64(ex) > Abs64(ey) ? Abs64(ex) : Abs64(ey);
    if (l < 2) return 0;
    const i32 count = Geo_SampleLineBresenham(a.x, a.y, b.x, b.y, profile, kAxisSampleCap);
    if (count < 2) return 0;
    const i32 level = Azt_ThirdThreshold(profile, count / 2);
    i32 e[kAxisEdges];
    if (PolarityEdges(profile, count, level, g->polarity == 1, e, kAxisEdges) < kAxisRingEdge) return 0;
    const i64 p = e[kAxisRingEdge - 1];
    out[0] = static_cast<i32>(16 * static_cast<i64>(a.x) + ex * p / l);
    out[1] = static_cast<i32>(16 * static_cast<i64>(a.y) + ey * p / l);
    return 1;
}

int Azt_MeasureCornersAlt(const AZT_CORNER_GEOMETRY *g, GEO_POINT corners[4]) {
    if (g == nullptr || corners == nullptr || g_aztDriver.scratch == nullptr) return 0;
    const i32 axes[4][2] = {{g->aX, g->aY}, {g->bX, g->bY}, {-g->aX, -g->aY}, {-g->bX, -g->bY}};
    i64 ring[4][2];
    for (int k = 0; k < 4; ++k) {
        i32 p[2];
        if (Azt_AxisRingPoint(g, axes[k][0], axes[k][1], p) == 0) return 0;
        ring[k][0] = static_cast<i64>(p[0]) - g->centreX;
        ring[k][1] = static_cast<i64>(p[1]) - g->centreY;
    }
    RayEdgeFn edge = g->full != 0 ? (g->polarity == 1 ? FullDarkEdge : FullLightEdge)
                                  : (g->polarity == 1 ? CompactDarkEdge : CompactLightEdge);
    // The axis points lie 3.5 modules out; the corner sought 5.5 (full-range) or 3.5
    // (compact). The rays end on a short segment across the corner's diagonal half a module
    // beyond it, 1.25 modules to either side: every ray then ends within the ring that
    // follows, so that a clean ray shows exactly the edges the callback asks for.
    const i64 out2 = g->full != 0 ? 12 : 8;  // 2 x (corner + 0.5) modules
    for (int k = 0; k < 4; ++k) {
        const i64 *u = ring[k], *v = ring[(k + 1) & 3];
        const i64 mx = g->centreX + (u[0] + v[0]) * out2 / 7, my = g->centreY + (u[1] + v[1]) * out2 / 7;
        const i64 hx = (u[0] - v[0]) * 5 / 14, hy = (u[1] - v[1]) * 5 / 14;
        RAY_REFINE r{};
        r.startX = Pixel(mx + hx);
        r.startY = Pixel(my + hy);
        r.endX = Pixel(mx - hx);
        r.endY = Pixel(my - hy);
        r.centreX = Pixel(g->centreX);
        r.centreY = Pixel(g->centreY);
        r.buffer = g_aztDriver.scratch;
        r.bufferLength = kAztScratchBytes;
        r.findEdge = edge;
        if (Geo_RefineEdgeByRays(&r) == 0) return 0;
        corners[k] = GEO_POINT{r.resultX, r.resultY};
    }
    return 1;
}

}  // namespace vexo
