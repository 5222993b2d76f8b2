#include "qr/qr_grid_edges.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/pixel.h"
#include "qr/qr_grid.h"
#include "qr/qr_refit.h"
#include "qr/qr_state.h"
#include "qr/qr_symbol_stages.h"
#include "toolkit/geometry_numeric.h"

namespace vexo {

namespace {

// A profile across an edge: samples an eighth of a module apart, reaching 7/8 of a module
// each side. Crossings of the same direction lie two modules apart, so the nearest one in
// reach is the edge's own while the grid is less than a module off.
constexpr i32 kHalfSteps = 7;
constexpr f64 kStep = 0.125;
// Fewer edges along an axis than this leave the grid as it was.
constexpr i32 kMinEdges = 12;
// An edge whose residual from the first fit exceeds this many modules is left out of the
// second.
constexpr f64 kOutlier = 0.2;
constexpr i32 kMaxEdges = 512;

struct Edge {
    f64 x;       // image point on the edge, pixels from the reference point
    f64 y;
    f64 target;  // the edge's module coordinate along its axis (a half-integer)
};

bool MapPoint(const QR_EDGE_MAP &m, f64 u, f64 v, i32 *x16, i32 *y16) {
    const f64 d = m.c[6] * u + m.c[7] * v + m.c[8];
    if (!(std::fabs(d) > 1e-12)) return false;
    const f64 x = (m.c[0] * u + m.c[1] * v + m.c[2]) / d;
    const f64 y = (m.c[3] * u + m.c[4] * v + m.c[5]) / d;
    if (!(std::fabs(x) < 1e8 && std::fabs(y) < 1e8)) return false;
    *x16 = static_cast<i32>(Num_LRound(x));
    *y16 = static_cast<i32>(Num_LRound(y));
    return true;
}

// The frame's bilinear sample at (x, y) in 1/16 pixel; NaN outside the frame.
f64 SampleAt(f64 xf, f64 yf) {
    const f64 xLimit = (static_cast<f64>(g_frame.width) - 1) * 16 - 1;
    const f64 yLimit = (static_cast<f64>(g_frame.height) - 1) * 16 - 1;
    if (!(xf >= 0 && yf >= 0 && xf < xLimit && yf < yLimit) || g_frame.sampleBilinear == nullptr)
        return std::numeric_limits<f64>::quiet_NaN();
    return g_frame.sampleBilinear(static_cast<i32>(xf + 0.5), static_cast<i32>(yf + 0.5), 0);
}

// Light and dark means of the finders' middles (the centre square and the light ring
// around it): the middle grey and which way light lies.
bool Levels(const QR_EDGE_MAP &m, i32 side, QrKnownModuleFn known, const f64 (*finders)[2], i32 finderCount,
            f64 *middle, f64 *lightSign) {
    f64 sums[2] = {0, 0};
    i32 counts[2] = {0, 0};
    for (i32 f = 0; f < finderCount; ++f) {
        const i32 cu = static_cast<i32>(finders[f][0]), cv = static_cast<i32>(finders[f][1]);
        for (i32 v = cv - 2; v <= cv + 2; ++v) {
            for (i32 u = cu - 2; u <= cu + 2; ++u) {
                const i32 k = known(u, v, side);
                if (k == 0) continue;
                i32 x = 0, y = 0;
                if (!MapPoint(m, u, v, &x, &y)) continue;
                const f64 g = SampleAt(x, y);
                if (std::isnan(g)) continue;
                sums[k > 0 ? 1 : 0] += g;
                counts[k > 0 ? 1 : 0] += 1;
            }
        }
    }
    if (counts[0] == 0 || counts[1] == 0) return false;
    const f64 dark = sums[0] / counts[0], light = sums[1] / counts[1];
    *middle = (dark + light) / 2;
    *lightSign = light >= dark ? 1.0 : -1.0;
    return std::fabs(light - dark) >= 16.0;
}

// An edge between two known modules of different colour: module (u, v) and its neighbour
// one step along the axis (0: u, 1: v), the neighbour's colour, and the distance of (u, v)
// from the nearest finder's centre (modules, the larger of the two axes).
struct Site {
    i8 u;
    i8 v;
    i8 axis;
    i8 to;
    f32 near;
};

// The sites of one symbol kind and side, listed at first use: they depend on nothing else.
struct SiteTable {
    QrKnownModuleFn known;
    i32 side;
    i32 count;
    Site sites[kMaxEdges];
};
constexpr i32 kSiteTables = 5;  // version 1 and the four Micro QR sizes
SiteTable g_siteTables[kSiteTables];
i32 g_siteTableCount = 0;

const SiteTable *Sites(i32 side, QrKnownModuleFn known, const f64 (*finders)[2], i32 finderCount) {
    for (i32 t = 0; t < g_siteTableCount; ++t) {
        if (g_siteTables[t].known == known && g_siteTables[t].side == side) return &g_siteTables[t];
    }
    if (g_siteTableCount == kSiteTables || side < 1 || side > 100) return nullptr;
    SiteTable &table = g_siteTables[g_siteTableCount];
    table.known = known;
    table.side = side;
    table.count = 0;
    for (i32 v = -1; v <= side; ++v) {
        for (i32 u = -1; u <= side; ++u) {
            const i32 k = known(u, v, side);
            if (k == 0) continue;
            f64 near = 1e9;
            for (i32 f = 0; f < finderCount; ++f) {
                near = std::fmin(near, std::fmax(std::fabs(u - finders[f][0]), std::fabs(v - finders[f][1])));
            }
            const i32 right = u < side ? known(u + 1, v, side) : 0;
            const i32 below = v < side ? known(u, v + 1, side) : 0;
            for (i32 axis = 0; axis < 2; ++axis) {
                const i32 to = axis == 0 ? right : below;
                if (to == 0 || to == k || table.count == kMaxEdges) continue;
                table.sites[table.count++] = {static_cast<i8>(u), static_cast<i8>(v), static_cast<i8>(axis),
                                              static_cast<i8>(to), static_cast<f32>(near)};
            }
        }
    }
    ++g_siteTableCount;
    return &table;
}

// The edge between module (u, v) and its neighbour one step along (du, dv), of colour b:
// the image point (1/16 pixel) of the crossing nearest the grid's boundary. False without a
// crossing in reach. Over 7/8 of a module each side the map is taken as linear.
bool LocateEdge(const QR_EDGE_MAP &m, i32 u, i32 v, i32 du, i32 dv, i32 b, f64 middle, f64 lightSign, f64 *ex,
                f64 *ey) {
    const f64 bu = u + 0.5 * du, bv = v + 0.5 * dv, reach = kHalfSteps * kStep;
    i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!MapPoint(m, bu - reach * du, bv - reach * dv, &x0, &y0) || !MapPoint(m, bu + reach * du, bv + reach * dv, &x1, &y1)) {
        return false;
    }
    const f64 sx = (x1 - x0) / (2.0 * kHalfSteps), sy = (y1 - y0) / (2.0 * kHalfSteps);
    f64 s[2 * kHalfSteps + 1];
    bool have[2 * kHalfSteps + 1] = {};
    const f64 rising = lightSign * (b > 0 ? 1.0 : -1.0);
    auto at = [&](i32 i) {
        if (!have[i]) {
            s[i] = rising * (SampleAt(x0 + i * sx, y0 + i * sy) - middle);
            have[i] = true;
        }
        return s[i];
    };
    // Sample pairs in order of their distance from the grid's boundary; the first pair that
    // crosses (either side) holds the nearest crossing.
    bool found = false;
    f64 best = 0;
    for (i32 d = 0; d < kHalfSteps && !found; ++d) {
        for (const i32 j : {kHalfSteps + d, kHalfSteps - 1 - d}) {
            const f64 lo = at(j), hi = at(j + 1);
            if (!(lo < 0 && hi >= 0)) continue;
            const f64 t = j + -lo / (hi - lo);
            if (!found || std::fabs(t - kHalfSteps) < std::fabs(best - kHalfSteps)) best = t;
            found = true;
        }
    }
    *ex = x0 + best * sx;
    *ey = y0 + best * sy;
    return found;
}

// Least squares of target = p0 + p1 x + p2 y over the edges not left out.
bool FitPlane(const Edge *e, i32 n, const bool *out, f64 p[3]) {
    QR_PLANE_SUMS sums{};
    i32 used = 0;
    for (i32 i = 0; i < n; ++i) {
        if (out != nullptr && out[i]) continue;
        QR_AddPlanePoint(&sums, e[i].x, e[i].y, e[i].target, 0.0);
        ++used;
    }
    f64 abc[3];
    if (used < kMinEdges || !QR_SolvePlane(sums, 0, abc)) return false;
    p[0] = abc[2];
    p[1] = abc[0];
    p[2] = abc[1];
    return true;
}

// The fit, once more without the edges far from the first fit.
// *kept: the edges the second fit took.
bool FitRobust(const Edge *e, i32 n, f64 p[3], i32 *kept) {
    if (!FitPlane(e, n, nullptr, p)) return false;
    bool out[kMaxEdges];
    *kept = 0;
    for (i32 i = 0; i < n; ++i) {
        const f64 r = e[i].target - (p[0] + p[1] * e[i].x + p[2] * e[i].y);
        out[i] = std::fabs(r) > kOutlier;
        *kept += out[i] ? 0 : 1;
    }
    return FitPlane(e, n, out, p);
}

// Micro QR's known modules: the finder, its separator, the timing patterns along the top
// row and left column, and the quiet zone around the symbol.
i32 KnownMicro(i32 u, i32 v, i32 side) {
    if (u <= 7 && v <= 7) {
        const i32 di = u > 3 ? u - 3 : 3 - u, dj = v > 3 ? v - 3 : 3 - v;
        const i32 ring = di > dj ? di : dj;
        return ring == 2 || ring >= 4 ? 1 : -1;
    }
    if (u == -1 || v == -1 || u == side || v == side) return 1;
    if (v == 0) return (u & 1) == 0 ? -1 : 1;
    if (u == 0) return (v & 1) == 0 ? -1 : 1;
    return 0;
}

}  // namespace

i32 QR_FitGridToEdges(QR_EDGE_MAP *map, i32 side, QrKnownModuleFn known, const f64 (*finders)[2], i32 finderCount,
                      const f64 *reaches, i32 reachCount, f64 *moved, i32 *kept) {
    if (map == nullptr || known == nullptr || g_frame.data == nullptr) return 0;
    f64 middle = 0, lightSign = 1;
    if (!Levels(*map, side, known, finders, finderCount, &middle, &lightSign)) return 0;
    i32 rx = 0, ry = 0;
    if (!MapPoint(*map, (side - 1) / 2.0, (side - 1) / 2.0, &rx, &ry)) return 0;
    const f64 refX = rx / 16.0, refY = ry / 16.0;
    const SiteTable *table = Sites(side, known, finders, finderCount);
    if (table == nullptr) return 0;
    const Site *sites = table->sites;
    const i32 count = table->count;
    QR_EDGE_MAP m = *map;
    // The edges near the finders first: their fit sets the pitch before the timing
    // patterns, whose crossings repeat every two modules, are taken farther out.
    bool beyond = true;
    for (i32 r = 0; r < reachCount && beyond; ++r) {
        beyond = false;
        Edge across[kMaxEdges];  // edges between horizontal neighbours: targets along u
        Edge down[kMaxEdges];    // between vertical neighbours: targets along v
        i32 nu = 0, nv = 0;
        for (i32 i = 0; i < count; ++i) {
            const Site &e = sites[i];
            if (e.near > reaches[r]) {
                beyond = true;
                continue;
            }
            f64 x = 0, y = 0;
            if (e.axis == 0) {
                if (LocateEdge(m, e.u, e.v, 1, 0, e.to, middle, lightSign, &x, &y)) {
                    across[nu++] = {x / 16.0 - refX, y / 16.0 - refY, e.u + 0.5};
                }
            } else if (LocateEdge(m, e.u, e.v, 0, 1, e.to, middle, lightSign, &x, &y)) {
                down[nv++] = {x / 16.0 - refX, y / 16.0 - refY, e.v + 0.5};
            }
        }
        // Image to module: u = a0 + a1 x + a2 y, v = b0 + b1 x + b2 y; inverted for the grid.
        f64 a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        i32 keptU = 0, keptV = 0;
        if (!FitRobust(across, nu, a, &keptU) || !FitRobust(down, nv, b, &keptV)) return 0;
        if (kept != nullptr) *kept = keptU + keptV;
        const f64 det = a[1] * b[2] - a[2] * b[1];
        if (!(std::fabs(det) > 1e-9)) return 0;
        // x = (b2 (u - a0) - a2 (v - b0)) / det, y = (a1 (v - b0) - b1 (u - a0)) / det.
        m.c[0] = 16.0 * b[2] / det;
        m.c[1] = -16.0 * a[2] / det;
        m.c[2] = 16.0 * ((-b[2] * a[0] + a[2] * b[0]) / det + refX);
        m.c[3] = -16.0 * b[1] / det;
        m.c[4] = 16.0 * a[1] / det;
        m.c[5] = 16.0 * ((-a[1] * b[0] + b[1] * a[0]) / det + refY);
        m.c[6] = 0;
        m.c[7] = 0;
        m.c[8] = 1;
    }
    // The largest move of a corner module, in modules of the new grid.
    const f64 pitch = std::sqrt(std::fabs(m.c[0] * m.c[4] - m.c[1] * m.c[3]));
    if (!(pitch > 1e-9)) return 0;
    f64 worst = 0;
    for (const i32 cu : {0, side - 1}) {
        for (const i32 cv : {0, side - 1}) {
            i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!MapPoint(*map, cu, cv, &x0, &y0) || !MapPoint(m, cu, cv, &x1, &y1)) return 0;
            worst = std::fmax(worst, std::hypot(x1 - x0, y1 - y0) / pitch);
        }
    }
    *map = m;
    if (moved != nullptr) *moved = worst;
    return 1;
}

// Micro QR's one finder fits the pitch before the timing patterns are taken, in two steps.
constexpr f64 kReachesMicro[3] = {5.0, 9.0, 1e9};

// A grid whose corner modules move less than a tenth of a module is not sampled again.
constexpr f64 kMinMove = 0.1;

i32 MQR_PlaceGridByEdges(const PERSPECTIVE *starts, i32 count, i32 side, PERSPECTIVE *out) {
    constexpr f64 kFinder[1][2] = {{3, 3}};
    QR_EDGE_MAP best{};
    i32 bestKept = -1;
    f64 bestMoved = 0;
    i32 from = -1;
    for (i32 i = 0; i < count; ++i) {
        if (starts[i].c[8] == 0) continue;
        QR_EDGE_MAP m{};
        for (i32 k = 0; k < 9; ++k) m.c[k] = static_cast<f64>(starts[i].c[k]) / static_cast<f64>(starts[i].c[8]);
        f64 moved = 0;
        i32 kept = 0;
        const i32 fitted = QR_FitGridToEdges(&m, side, KnownMicro, kFinder, 1, kReachesMicro, 3, &moved, &kept);
        if (fitted == 1 && kept > bestKept) {
            best = m;
            bestKept = kept;
            bestMoved = moved;
            from = i;
        }
    }
    if (from < 0 || bestMoved < kMinMove || !(std::fabs(best.c[8]) > 1e-12)) return 0;
    const f64 scale = static_cast<f64>(kQrPerspectiveScale) / best.c[8];
    PERSPECTIVE corrected{};
    for (i32 k = 0; k < 9; ++k) {
        const f64 c = best.c[k] * scale;
        if (!(std::fabs(c) < 9e15)) return 0;
        corrected.c[k] = static_cast<i64>(std::llround(c));
    }
    *out = corrected;
    return 1;
}

}  // namespace vexo
