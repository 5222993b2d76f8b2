#include "aztec_maxicode/maxi_finder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/params.h"
#include "locate/finder_services.h"

namespace vexo {

MAXI_FINDER_STATE g_maxiFinder = {};

namespace {

// One compared width pair: wa x S(ia, ja) against wb x S(ib, jb), S(i, j) = e[j] - e[i].
// centre: 1 or 2 when side a or b is the span of the light centre and the dark ring beside
// it, the other a ring pitch.
struct PatternPair {
    u16 wa;
    u8 ia;
    u8 ja;
    u16 wb;
    u8 ib;
    u8 jb;
    u8 centre = 0;
};

struct Pattern {
    u8 edges;
    u8 pairs;
    i16 tolerance;
    u8 centreA;  // centre = (e[centreA] + e[centreB]) >> 1
    u8 centreB;
    u8 doubled;  // size = (e[edges - 1] - e[0]) x (doubled ? 2 : 1)
    PatternPair p[7];
};

// The seven partial views of a bulls-eye along a row, e[0] rising. Types 1 and 5 see the
// light centre between e4 and e5, type 7 between e2 and e3, type 6 from its left edge;
// types 2 and 4 cross dark ring 1 above or below the centre; type 3 spans the centre and
// the outer edges of ring 1. Types 5 and 6 are half views, so their size is doubled.
constexpr Pattern kPatterns[8] = {
    {},
    {10, 7, 850, 4, 5, 0,
     {{1, 0, 2, 1, 1, 3}, {1, 2, 4, 1, 1, 3}, {169, 2, 4, 135, 3, 5, 2}, {1, 3, 5, 1, 4, 6}, {135, 4, 6, 169, 5, 7, 1},
      {1, 6, 8, 1, 5, 7}, {1, 7, 9, 1, 6, 8}}},
    {8, 5, 855, 3, 4, 0,
     {{100, 1, 3, 111, 0, 2}, {1, 2, 4, 2, 0, 2}, {1, 3, 5, 1, 2, 4}, {1, 3, 5, 2, 5, 7}, {100, 4, 6, 111, 5, 7}}},
    {10, 5, 855, 3, 6, 0,
     {{1, 1, 3, 1, 0, 2}, {1, 2, 6, 2, 1, 3}, {1, 3, 7, 1, 2, 6}, {1, 3, 7, 2, 6, 8}, {1, 7, 9, 1, 6, 8}}},
    {8, 5, 850, 3, 4, 0,
     {{1, 1, 3, 1, 0, 2}, {100, 2, 4, 227, 1, 3}, {1, 3, 5, 1, 2, 4}, {100, 3, 5, 227, 4, 6}, {1, 5, 7, 1, 4, 6}}},
    {6, 4, 850, 4, 5, 1, {{1, 1, 3, 1, 0, 2}, {1, 2, 4, 1, 1, 3}, {135, 3, 5, 169, 2, 4, 1}, {1, 0, 3, 1, 1, 4}}},
    {6, 4, 850, 0, 1, 1, {{169, 1, 3, 135, 0, 2, 2}, {1, 2, 4, 1, 1, 3}, {1, 3, 5, 1, 2, 4}, {1, 2, 5, 1, 1, 4}}},
    {6, 4, 850, 2, 3, 0, {{100, 1, 3, 327, 0, 2}, {1, 2, 4, 1, 1, 3}, {327, 3, 5, 100, 2, 4}, {1, 0, 3, 1, 1, 4}}},
};
static_assert(sizeof(kPatterns) / sizeof(kPatterns[0]) == 8);

// Directions of the eight-direction walk (W, NW, N, NE, E, SE, S, SW) and the four axes.
constexpr i8 kDirs[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
constexpr i8 kAxes[4][2] = {{1, 0}, {1, 1}, {0, 1}, {1, -1}};
static_assert(sizeof(kDirs) == 16 && sizeof(kAxes) == 8);

// The light centre and the dark ring beside it span 1.25 ring pitches on libzint's
// bulls-eyes, as the centre pairs above weigh them; printers make the centre up to three ring
// widths across (2.1 pitches), which those pairs refuse. A centre pair whose weighed
// comparison fails passes at the test's tolerance while its share of the pitch (x 1024) lies
// in this band: wider centres only, a narrower one is judged by the pair alone (the square
// core of a light-on-dark Aztec symbol has a share of 1).
constexpr i64 kCentreBandLow = 1280;
constexpr i64 kCentreBandHigh = 2560;
// The largest centre share (x 1024) the walks' weighed pair admits.
constexpr i32 kCentreWalkHigh = 1546;
// The least ratio (x 1024) of the smallest to the largest centre share over the directions.
constexpr i64 kCentreAgreement = 700;

constexpr i32 kWeakEdgeReach = 6;
constexpr i32 kWeakEdgeShare = 12;

constexpr i32 kDirW = 0;
constexpr i32 kDirN = 2;
constexpr i32 kWalkTolerance = 905;
constexpr i32 kConsistencyTolerance = 850;

i64 Abs64(i64 v) { return v < 0 ? -v : v; }

// 1 when the span of the light centre and its ring lies within the band of ring pitches.
i32 CentreInBand(i64 centre, i64 pitch) {
    if (centre <= 0 || pitch <= 0) return 0;
    return centre * 1024 >= kCentreBandLow * pitch && centre * 1024 <= kCentreBandHigh * pitch ? 1 : 0;
}

u8 PixelAt(const u8 *image, i32 x, i32 y) {
    return image[static_cast<i64>(y) * g_maxiFinder.stride + x];
}

bool InFrame(i32 x, i32 y) { return x >= 0 && y >= 0 && x < g_maxiFinder.width && y < g_maxiFinder.height; }

bool IsDark(const u8 *image, i32 x, i32 y, i32 threshold) { return PixelAt(image, x, y) < threshold; }

// The open box a walk stays in.
struct WalkBox {
    i32 x0;
    i32 x1;
    i32 y0;
    i32 y1;
};

WalkBox BoxOf(i32 cx, i32 cy, i32 s) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    WalkBox b{};
    b.x0 = cx - s > 0 ? cx - s : 0;
    b.x1 = cx + s < f.width - 1 ? cx + s : f.width - 1;
    b.y0 = cy - s > 0 ? cy - s : 0;
    b.y1 = cy + s < f.bottom ? cy + s : f.bottom - 1;
    if (b.y1 > f.height - 1) b.y1 = f.height - 1;
    return b;
}

// Where the walks of a ring start: every walk starts at the centre and stays in one box
// (BoxOf), so whether the centre lies in the frame, its pixel and the steps each direction
// may take are worked out once for them all. Steps along an axis: steps[d + 1] for the
// step d, at most width + height (the walks' bound).
struct WalkStart {
    bool inFrame;
    const u8 *at;
    i32 stepsX[3];
    i32 stepsY[3];
    i32 Steps(i32 dx, i32 dy) const { return std::min(stepsX[dx + 1], stepsY[dy + 1]); }
};

WalkStart StartOf(const u8 *image, i32 cx, i32 cy, i32 s) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    const WalkBox box = BoxOf(cx, cy, s);
    const i32 most = f.width + f.height;
    // every coordinate v + j d, j = 1..k, lies in (lo, hi)
    auto axis = [most](i32 v, i32 lo, i32 hi, i32 steps[3]) {
        const auto bound = [most](i32 k) { return k < 0 ? 0 : (k < most ? k : most); };
        steps[0] = bound(v <= hi ? v - lo - 1 : 0);
        steps[1] = v > lo && v < hi ? most : 0;
        steps[2] = bound(v >= lo ? hi - 1 - v : 0);
    };
    WalkStart w{};
    w.inFrame = InFrame(cx, cy);
    w.at = w.inFrame && image != nullptr ? image + static_cast<i64>(cy) * f.stride + cx : nullptr;
    axis(cx, box.x0, box.x1, w.stepsX);
    axis(cy, box.y0, box.y1, w.stepsY);
    return w;
}

// A walker from the centre along (kDx, kDy) in whole-pixel steps. Each stop is also placed
// between the last pixel of the other class and the first of the wanted one, where the
// grey crosses the threshold: a ring only two or three steps wide (a diagonal walk over
// rings of three or four pixels) is measured to a sixteenth of a step rather than to a
// whole one, and the width pairs then hold their tolerance.
// Compiled per direction: a stop's coordinate, its sign and the x/y moves are constants
// (the walks of a photo's failed hits make up most of what its stops cost).
template <i32 kDx, i32 kDy>
struct Walker {
    static_assert(kDx >= -1 && kDx <= 1 && kDy >= -1 && kDy <= 1 && (kDx != 0 || kDy != 0));
    i32 x;
    i32 y;
    i32 threshold;
    // Steps left in the box: a walk moves along its line, so the steps that keep it inside
    // fall by the steps taken.
    i32 left;
    // The pixel at (x, y) and a step's offset.
    const u8 *at;
    i64 stride;
    i32 edge16 = 0;  // the last stop's coordinate, 1/16 pixel

    // A walk from the ring's centre; the caller has seen the centre in the frame.
    Walker(const WalkStart &start, i32 cx, i32 cy, i32 grey)
        : x(cx), y(cy), threshold(grey), left(start.Steps(kDx, kDy)), at(start.at),
          stride(static_cast<i64>(g_maxiFinder.stride) * kDy + kDx) {}

    // Moves to the first pixel of the wanted class, the current one included; false when
    // a step would leave the box. The box bounds the steps.
    bool To(bool dark) {
        // Every step stays strictly inside the box (which lies in the frame), so the steps
        // left are counted once and the pixels read along a pointer: the walks read most of
        // what a photo's failed hits cost. A walk ends at its first failed stop.
        // The loop counts the steps left down and keeps no previous grey: a stop past the
        // first pixel reads the one before it again, once.
        const u8 *p = at;
        i32 rest = left;
        i32 g = *p;
        while ((g < threshold) != dark) {
            if (--rest < 0) {
                x += left * kDx;
                y += left * kDy;
                left = 0;
                at = p;
                return false;
            }
            p += stride;
            g = *p;
        }
        const i32 n = left - rest;
        x += n * kDx;
        y += n * kDy;
        left = rest;
        at = p;
        edge16 = Coord() * 16;
        if (n > 0) edge16 -= Step() * (16 - Crossing16(p[-stride], g, dark));
        return true;
    }
    // Coordinate recorded along the walk: y for vertical walks, x otherwise.
    i32 Coord() const { return kDx == 0 ? y : x; }
    static constexpr i32 Step() { return kDx == 0 ? kDy : kDx; }
    // Where, in 1/16 of the step from the pixel of grey a to the next of grey b, the grey
    // passes threshold - 1/2, the border between the classes; a lies in the other class, b
    // in the wanted one. The signs of both terms follow from the classes, and the border
    // lies within the step: no zero test and no clamp to 16 are needed.
    i32 Crossing16(i32 a, i32 b, bool dark) const {
        const i32 num = dark ? 2 * (a - threshold) + 1 : 2 * (threshold - a) - 1;
        const i32 den = dark ? 2 * (a - b) : 2 * (b - a);
        return (16 * num + den / 2) / den;
    }
};

// Runs the class sequence from (x, y) and records each stop (1/16 pixel); false when a
// stop is missing. The classes are known when compiled: each stop's walk tests its pixels
// against its own class.
template <bool... kClasses, typename W>
bool WalkStopsOf(W &w, i32 *stops) {
    i32 k = 0;
    return ((w.To(kClasses) ? (stops[k++] = w.edge16, true) : false) && ...);
}

// A ring value in 1/256 square pixel, held in 32 bits.
i32 ClampValue(i64 v) {
    constexpr i64 kMax = 0x7FFFFFFF;
    return static_cast<i32>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
}

// Whole pixels from 1/16 pixel, to the nearest.
i32 Whole(i64 v16) { return static_cast<i32>(v16 >= 0 ? (v16 + 8) >> 4 : -((-v16 + 8) >> 4)); }

void SetBit(i32 slot) { g_maxiFinder.used[slot >> 5] |= 1u << (slot & 31); }
void ClearBit(i32 slot) { g_maxiFinder.used[slot >> 5] &= ~(1u << (slot & 31)); }
bool BitSet(i32 slot) { return (g_maxiFinder.used[slot >> 5] >> (slot & 31) & 1u) != 0; }

// 1 when (x, y) lies strictly within reach + radius of a kept candidate.
bool NearCandidate(i32 x, i32 y, i32 reach) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    for (i32 k = 0; k < f.count && k < kMaxiCandidates; ++k) {
        const i64 dx = static_cast<i64>(x) - f.table[k].x;
        const i64 dy = static_cast<i64>(y) - f.table[k].y;
        const i64 r = static_cast<i64>(reach) + f.table[k].radius;
        if (dx * dx + dy * dy < r * r) return true;
    }
    return false;
}

void StoreHit(i32 x, i32 y, i32 size, i32 reach, i32 type, bool *full) {
    MAXI_FINDER_STATE &f = g_maxiFinder;
    if (*full) return;
    i32 slot = f.nextFree;
    if (slot < 0 || slot >= kMaxiHitSlots || BitSet(slot)) {
        slot = -1;
        for (i32 k = 0; k < kMaxiHitSlots; ++k) {
            const i32 s = (f.nextFree + k + kMaxiHitSlots) % kMaxiHitSlots;
            if (!BitSet(s)) {
                slot = s;
                break;
            }
        }
        if (slot < 0) {
            *full = true;
            return;
        }
    }
    f.hits[slot] = MAXI_ROW_HIT{x, y, size, reach, static_cast<u8>(type)};
    SetBit(slot);
    f.nextFree = -1;
    for (i32 k = 1; k <= kMaxiHitSlots; ++k) {
        const i32 s = (slot + k) % kMaxiHitSlots;
        if (!BitSet(s)) {
            f.nextFree = s;
            break;
        }
    }
    if (f.nextFree < 0) *full = true;
}

// Queues every view found on the row's alternating edges.
void QueueRowHits(const i32 *e, i32 m, i32 row) {
    bool full = false;
    for (i32 i = 0; i < m && !full; i += 2) {
        i32 centre = 0;
        i32 size = 0;
        const i32 type = Maxi_ClassifyEdgeRun(e + i, m - i, &centre, &size);
        if (type == 0) continue;
        const i32 x = centre >> 4;
        const i32 reach = ((size >> 5) * 7) / 5;
        if (NearCandidate(x, row, reach)) continue;
        StoreHit(x, row, size >> 4, reach, type, &full);
    }
}

// One pass over the slots; the checked pass drops hits near a candidate and leaves those
// whose reach passes the limit for the rows to come.
// Flattened: the ring walks of every hit, eight a light centre, cost more in their calls
// than inlined.
[[gnu::flatten]] void VerifySlots(const u8 *image, i32 limit, bool checked) {
    MAXI_FINDER_STATE &f = g_maxiFinder;
    // The slots in use, in order, read from the bit words (two passes a row over 512 slots
    // otherwise): a slot's verification clears its own bit only.
    for (i32 w = 0; w < kMaxiHitSlots / 32 && f.count < kMaxiCandidates; ++w) {
        for (u32 bits = f.used[w]; bits != 0 && f.count < kMaxiCandidates; bits &= bits - 1) {
            const i32 s = w * 32 + __builtin_ctz(bits);
            const MAXI_ROW_HIT &h = f.hits[s];
            if (checked) {
                const i32 reach = ((h.size >> 1) * 7) / 5;
                if (NearCandidate(h.x, h.y, reach)) {
                    ClearBit(s);
                    continue;
                }
                if (h.y + h.reach >= limit) continue;
            }
            Maxi_VerifyHit(image, s);
        }
    }
}

// Ring proportions along a line survive any tilt of the label, so a bulls-eye's centre and
// ring span the same share of the ring pitch in every direction walked. A periodic texture or
// the light ring of a light-on-dark bulls-eye, walked from a point inside it, gives a wide
// span across and a narrow one down.
bool CentreRatiosAgree() {
    i32 lo = 0;
    i32 hi = 0;
    for (const i32 r : g_maxiFinder.centreRatio) {
        if (r <= 0) continue;
        if (lo == 0 || r < lo) lo = r;
        if (r > hi) hi = r;
    }
    return static_cast<i64>(lo) * 1024 >= static_cast<i64>(kCentreAgreement) * hi;
}

// A light centre wider than the walks' pairs admit (a share above 1.51 of the pitch) must be
// light all through, as a printed one is: the core of a small Aztec symbol blurred by the
// lens shows its dark centre module as a grey dip inside a wide light run, with rings like a
// MaxiCode bulls-eye around it. The darkest pixel about the centre must lie in the upper
// quarter between the threshold and the brightest of the row's light run.
bool WideCentreIsFlat(const u8 *image, i32 cx, i32 cy, i32 threshold) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    i32 widest = 0;
    for (const i32 r : f.centreRatio) widest = r > widest ? r : widest;
    if (widest <= kCentreWalkHigh) return true;
    if (cx < 1 || cy < 1 || cx + 1 >= f.width || cy + 1 >= f.height) return false;
    i32 a = cx;
    i32 b = cx;
    while (a > 0 && !IsDark(image, a - 1, cy, threshold)) --a;
    while (b + 1 < f.width && !IsDark(image, b + 1, cy, threshold)) ++b;
    i32 brightest = 0;
    for (i32 x = a; x <= b; ++x) brightest = PixelAt(image, x, cy) > brightest ? PixelAt(image, x, cy) : brightest;
    i32 darkest = 255;
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) darkest = PixelAt(image, cx + dx, cy + dy) < darkest ? PixelAt(image, cx + dx, cy + dy) : darkest;
    return 4 * (darkest - threshold) >= 3 * (brightest - threshold);
}

// The walks from a start the ring's caller works out: StartOf(image, *cx, *cy, *size), which
// only a walk that passes changes. Each direction's walk is compiled apart.
template <i32 direction>
i32 WalkLightCentreIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                      i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value);
template <i32 axis>
i32 WalkDarkMiddleIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                     i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value);
template <i32 axis>
i32 WalkSmallCentreIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                      i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value);

// Calls f.operator()<K>() for the K in [0, N) equal to k; 0 for any other k.
template <i32 N, typename F>
i32 WithIndex(i32 k, F &&f) {
    i32 r = 0;
    [&]<i32... K>(std::integer_sequence<i32, K...>) {
        static_cast<void>(((k == K ? (r = f.template operator()<K>(), true) : false) || ...));
    }(std::make_integer_sequence<i32, N>{});
    return r;
}

enum class RingKind { kLightCentre, kDarkMiddle, kSmallCentre };

template <RingKind kKind, i32 k>
i32 RingWalkOf(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold, i32 *scoreSum,
               i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    if constexpr (kKind == RingKind::kLightCentre) {
        return WalkLightCentreIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    } else if constexpr (kKind == RingKind::kDarkMiddle) {
        return WalkDarkMiddleIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    } else {
        return WalkSmallCentreIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    }
}

// Walks directions 0..kCount-1 (eight from a light centre, four axes otherwise); more than
// maxFailed failed walks, or values inconsistent over the ring, fail. The walks stop as soon
// as the outcome is known: too many failed, or (light centre) two centre shares that differ.
template <RingKind kKind, i32 kCount>
bool WalkRing(i32 maxFailed, const u8 *image, i32 *cx, i32 *cy, i32 *s, i32 threshold, i32 *scoreSum, i32 *walked,
              GEO_POINT points[kMaxiRingPoints]) {
    i32 values[kMaxiRingPoints] = {};
    i32 failed = 0;
    // The walks' start, worked out again only after a walk that passed (a walk that fails
    // leaves the centre and size as they were): most of a photo's walks fail.
    WalkStart start = StartOf(image, *cx, *cy, *s);
    // false: the ring has failed
    const auto walkOne = [&]<i32 k>() {
        if (RingWalkOf<kKind, k>(start, image, cx, cy, s, threshold, scoreSum, kWalkTolerance, points, &values[k]) !=
            0) {
            start = StartOf(image, *cx, *cy, *s);
            ++*walked;
            if (kKind == RingKind::kLightCentre && !CentreRatiosAgree()) return false;
        } else if (++failed > maxFailed) {
            return false;
        }
        return true;
    };
    const bool walkedAll = [&]<i32... K>(std::integer_sequence<i32, K...>) {
        return (walkOne.template operator()<K>() && ...);
    }(std::make_integer_sequence<i32, kCount>{});
    if (!walkedAll) return false;
    return Maxi_RingConsistency(values, points, *cx, *cy, kCount, kConsistencyTolerance) != 0;
}

// Type 2 (a row across ring 1): a short dark column run moves to whichever of the rows a
// ninth of the size above and below crosses less dark, a long one is read as type 4.
i32 ResolveTypeTwo(const u8 *image, const MAXI_ROW_HIT &h, i32 threshold, i32 *cy) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    const i32 r = Maxi_ColumnRunTest(image, h.x, h.y, threshold, 1);
    if (r != 1) return r == 2 ? 4 : 0;
    const i32 y1 = h.y + h.size / 9 < f.bottom ? h.y + h.size / 9 : f.bottom;
    const i32 y2 = h.y - h.size / 9 > f.top ? h.y - h.size / 9 : f.top;
    const i32 run1 = Maxi_RowRunLength(image, h.x, y1, threshold);
    const i32 run2 = Maxi_RowRunLength(image, h.x, y2, threshold);
    *cy = run1 < run2 ? y1 : y2;
    return 1;
}

}  // namespace

// Everything is cleared but the hit slots: a slot is read only where its used bit says a hit
// was stored in it, and clearing their 10 KB at every region's reset was most of the reset.
static_assert(std::is_trivially_copyable_v<MAXI_FINDER_STATE> && std::is_standard_layout_v<MAXI_FINDER_STATE>);
static_assert(offsetof(MAXI_FINDER_STATE, used) ==
              offsetof(MAXI_FINDER_STATE, hits) + sizeof(MAXI_FINDER_STATE::hits));

void Maxi_FinderReset(REGION_QUAD *region, REGION_QUAD *) {
    u8 *const bytes = reinterpret_cast<u8 *>(&g_maxiFinder);
    std::memset(bytes, 0, offsetof(MAXI_FINDER_STATE, hits));
    constexpr size_t kAfterHits = offsetof(MAXI_FINDER_STATE, used);
    std::memset(bytes + kAfterHits, 0, sizeof(MAXI_FINDER_STATE) - kAfterHits);
    g_maxiFinder.bandLow = 1;
    g_maxiFinder.bandHigh = 0;  // no region: no row is searched
    if (region == nullptr) return;
    const i32 top = region->c[0].y;
    const i32 bottom = region->c[2].y;
    const i32 c = static_cast<i32>((static_cast<i64>(top) + bottom) >> 1);
    const i32 q = static_cast<i32>((static_cast<i64>(bottom) - top) / 4);
    g_maxiFinder.bandLow = c - q;
    g_maxiFinder.bandHigh = c + q;
}

int Maxi_FinderRowWanted() { return Par_Enabled(kSymMaxiCode) ? 1 : 0; }

void Maxi_SetSearchBounds(const FINDER_LINE *line) {
    MAXI_FINDER_STATE &f = g_maxiFinder;
    f.top = 0;
    f.left = 0;
    f.right = line->width - 1;
    f.bottom = line->limit - 1;
    f.width = line->width;
    f.height = line->height;
    f.stride = line->stride > 0 ? line->stride : line->width;
}

i32 Maxi_ReduceEdges(const EDGE_LINE *line, i32 *out, i32 capacity) {
    if (line == nullptr || line->edges == nullptr || out == nullptr || capacity <= 0) return 0;
    i32 n = line->edgeCount;
    if (n > line->capacity) n = line->capacity;
    if (n > kFinderLineEdges) n = kFinderLineEdges;
    const EDGE_ITEM *edges = line->edges;
    auto step = [edges](i32 k) { return static_cast<i32>(edges[k].flags & 0xFF); };
    // Sensor noise on a flat run of ink or paper of a large module gives pairs of edges a
    // few grey levels high, which would split the run and every view across it: an edge
    // under a twelfth of the strongest within six places either side is passed over (the
    // blurred edges of 2 px rings keep a fifth or more).
    i32 rowMost = 0;
    for (i32 j = 0; j < n; ++j) rowMost = step(j) > rowMost ? step(j) : rowMost;
    auto weak = [&](i32 k) {
        if (step(k) * kWeakEdgeShare >= rowMost) return false;
        i32 most = 0;
        for (i32 j = k - kWeakEdgeReach; j <= k + kWeakEdgeReach; ++j) {
            if (j >= 0 && j < n && step(j) > most) most = step(j);
        }
        return step(k) * kWeakEdgeShare < most;
    };
    i32 k = 0;
    while (k < n && ((edges[k].flags & kEdgeFalling) != 0 || weak(k))) ++k;
    i32 m = 0;
    while (k < n && m < capacity) {
        const u16 dir = edges[k].flags & kEdgeFalling;
        i32 best = k;
        i32 bestStep = step(k);
        // Each edge's direction tested once: one of the run's direction may become its
        // strongest, a weak one of the other is passed over, any other ends the run.
        for (++k; k < n; ++k) {
            if ((edges[k].flags & kEdgeFalling) == dir) {
                if (step(k) > bestStep) {
                    best = k;
                    bestStep = step(k);
                }
            } else if (!weak(k)) {
                break;
            }
        }
        out[m++] = edges[best].position;
    }
    return m;
}

namespace {

// The shorter of a width pair at least g / 1024 of the longer, g = tolerance - (1024 -
// tolerance) / 2.
[[gnu::always_inline]] inline bool WidthPairHolds(i64 lo, i64 hi, i32 tolerance) {
    const i64 g = tolerance - ((1024 - tolerance) >> 1);
    return lo * 1024 >= g * hi;
}

[[gnu::always_inline]] inline i32 WidthRatio(i64 lo, i64 hi) {
    return hi == 0 ? 0 : static_cast<i32>(lo * 1024 / hi);
}

// Maxi_WidthPair with the ratio worked out only for a pair that passes: the row views'
// pattern tests fail most pairs, whose ratio nothing reads.
[[gnu::always_inline]] inline bool WidthPairPasses(i64 a, i64 b, i32 tolerance, i32 *ratio) {
    const i64 lo = a < b ? a : b;
    const i64 hi = a < b ? b : a;
    if (!WidthPairHolds(lo, hi, tolerance)) return false;
    *ratio = WidthRatio(lo, hi);
    return true;
}

// Pair 1 of Maxi_RingRatioTest, which has no fallback: false makes that test fail.
bool InnerRingPairHolds(const i32 a[6], i32 tolerance) {
    const i64 p0 = Abs64(static_cast<i64>(a[4]) - a[2]);
    const i64 p1 = Abs64(static_cast<i64>(a[3]) - a[1]);
    i32 ratio = 0;
    return (p0 > p1 ? p0 : p1) != 0 && WidthPairPasses(p0, p1, tolerance, &ratio);
}

}  // namespace

i32 Maxi_WidthPair(i64 a, i64 b, i32 tolerance, i32 *ratio) {
    const i64 lo = a < b ? a : b;
    const i64 hi = a < b ? b : a;
    *ratio = WidthRatio(lo, hi);
    return WidthPairHolds(lo, hi, tolerance) ? 1 : 0;
}

namespace {

// One pair of a type's test, its weights and edge indices constants; adds the pair's ratio
// to the sum when it passes.
template <i32 Type, std::size_t K>
[[gnu::always_inline]] inline bool PairPasses(const i32 *e, i32 tolerance, i64 &sum) {
    constexpr PatternPair q = kPatterns[Type].p[K];
    const i64 a = static_cast<i64>(q.wa) * (static_cast<i64>(e[q.ja]) - e[q.ia]);
    const i64 b = static_cast<i64>(q.wb) * (static_cast<i64>(e[q.jb]) - e[q.ib]);
    i32 ratio = 0;
    if (!WidthPairPasses(a, b, tolerance, &ratio)) {
        if constexpr (q.centre == 0) {
            return false;
        } else {
            const i64 centre = q.centre == 1 ? a / q.wa : b / q.wb;
            const i64 pitch = q.centre == 1 ? b / q.wb : a / q.wa;
            if (CentreInBand(centre, pitch) == 0) return false;
            ratio = tolerance;
        }
    }
    sum += ratio;
    return true;
}

template <i32 Type, std::size_t... K>
[[gnu::always_inline]] inline bool PairsPass(const i32 *e, i32 tolerance, i64 &sum, std::index_sequence<K...>) {
    return (PairPasses<Type, K>(e, tolerance, sum) && ...);
}

// One type's test with its pattern known when compiled: the pair loop unrolled, the weights
// and edge indices constants (the row views test every window against up to seven types).
// Every pair inlined: called, the pairs of the half views cost more in their calls than in
// their tests.
template <i32 Type>
[[gnu::always_inline]] inline i32 PatternTestOf(const i32 *e, i32 tolerance, i32 *score) {
    constexpr const Pattern &p = kPatterns[Type];
    i64 sum = 0;
    if (!PairsPass<Type>(e, tolerance, sum, std::make_index_sequence<kPatterns[Type].pairs>{}) ||
        sum <= static_cast<i64>(p.pairs) * tolerance)
        return 0;
    if (score != nullptr) *score = static_cast<i32>(sum / p.pairs);
    return 1;
}

}  // namespace

i32 Maxi_PatternTest(i32 type, const i32 *e, i32 tolerance, i32 *score) {
    if (e == nullptr) return 0;
    switch (type) {
        case 1: return PatternTestOf<1>(e, tolerance, score);
        case 2: return PatternTestOf<2>(e, tolerance, score);
        case 3: return PatternTestOf<3>(e, tolerance, score);
        case 4: return PatternTestOf<4>(e, tolerance, score);
        case 5: return PatternTestOf<5>(e, tolerance, score);
        case 6: return PatternTestOf<6>(e, tolerance, score);
        case 7: return PatternTestOf<7>(e, tolerance, score);
        default: return 0;
    }
}

namespace {

// The types whose first pair is e2 - e0 against e3 - e1, unweighted and no centre pair, and
// the loosest of their tolerances.
constexpr bool SharesFirstPair(i32 type) { return type == 1 || type == 3 || type == 4 || type == 5; }
constexpr i32 kSharedFirstTolerance = 850;
constexpr bool FirstPairShared() {
    for (i32 t = 1; t < 8; ++t) {
        if (!SharesFirstPair(t)) continue;
        const PatternPair &q = kPatterns[t].p[0];
        const bool spans = (q.ia == 0 && q.ja == 2 && q.ib == 1 && q.jb == 3) ||
                           (q.ia == 1 && q.ja == 3 && q.ib == 0 && q.jb == 2);
        if (!spans || q.wa != 1 || q.wb != 1 || q.centre != 0) return false;
        if (kPatterns[t].tolerance < kSharedFirstTolerance) return false;
    }
    return true;
}
static_assert(FirstPairShared());

}  // namespace

namespace {

// One view tried on a window, its pattern and tolerance compiled in; the window's centre
// and size when it passes (the score is not kept).
template <i32 Type>
[[gnu::always_inline]] inline bool ViewFits(const i32 *edges, bool spansAlike, i32 *centre, i32 *size) {
    constexpr const Pattern &p = kPatterns[Type];
    if constexpr (SharesFirstPair(Type)) {
        if (!spansAlike) return false;
    }
    if (PatternTestOf<Type>(edges, p.tolerance, nullptr) == 0) return false;
    *centre = static_cast<i32>((static_cast<i64>(edges[p.centreA]) + edges[p.centreB]) >> 1);
    const i64 span = static_cast<i64>(edges[p.edges - 1]) - edges[0];
    *size = static_cast<i32>(p.doubled != 0 ? 2 * span : span);
    return true;
}

// The views in order, the first that fits answered: each order compiled as a sequence of
// its views (the row views try every window), not a loop over a table.
template <i32... Types>
[[gnu::always_inline]] inline i32 FirstViewOf(const i32 *edges, bool spansAlike, i32 *centre, i32 *size) {
    i32 type = 0;
    static_cast<void>(((ViewFits<Types>(edges, spansAlike, centre, size) ? (type = Types, true) : false) || ...));
    return type;
}

}  // namespace

i32 Maxi_ClassifyEdgeRun(const i32 *edges, i32 n, i32 *centre, i32 *size) {
    if (edges == nullptr || centre == nullptr || size == nullptr || n < 6) return 0;
    // Types 1, 3, 4 and 5 weigh e2 - e0 against e3 - e1 first, each at a tolerance of 850
    // or stricter: a window whose two spans fail that fails all four, tested once.
    const i64 outer = static_cast<i64>(edges[2]) - edges[0];
    const i64 inner = static_cast<i64>(edges[3]) - edges[1];
    const bool spansAlike = WidthPairHolds(std::min(outer, inner), std::max(outer, inner), kSharedFirstTolerance);
    // Types tried for the number of edges left: the reliable full views first.
    if (n >= 10) return FirstViewOf<1, 2, 3, 4, 5, 6, 7>(edges, spansAlike, centre, size);
    if (n >= 8) return FirstViewOf<2, 4, 5, 6, 7>(edges, spansAlike, centre, size);
    return FirstViewOf<5, 6, 7>(edges, spansAlike, centre, size);
}

namespace {

using U8x16 = u8 __attribute__((vector_size(16)));
constexpr i32 kRowLanes = 16;

U8x16 RowLanes(const u8 *p) {
    U8x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The least of the sixteen lanes, folded in halves.
u8 LeastLane(U8x16 v) {
    const auto least = [](U8x16 a, U8x16 b) { return a < b ? a : b; };
    v = least(v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    v = least(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
    v = least(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
    v = least(v, __builtin_shufflevector(v, v, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0));
    return v[0];
}

}  // namespace

i32 Maxi_HitThreshold(const u8 *image, i32 x, i32 y, i32 reach) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    if (image == nullptr || y < 0 || y >= f.height) return 0;
    const i32 start = x - reach > 0 ? x - reach : 0;
    i32 n = f.right - start < 2 * reach ? f.right - start : 2 * reach;
    if (start + n > f.width) n = f.width - start;
    if (n <= 0) return 0;
    const u8 *row = image + static_cast<i64>(y) * g_maxiFinder.stride + start;
    u8 lo = 255;
    u8 hi = 0;
    if (n >= kRowLanes) {
        // Sixteen bytes a step, the window's last sixteen bytes one step that overlaps the
        // one before: a byte read twice changes neither extreme, and the byte-wise tail the
        // compiler's loop kept cost more than the lanes.
        U8x16 l = RowLanes(row + n - kRowLanes);
        U8x16 h = l;
        for (i32 k = 0; k + kRowLanes < n; k += kRowLanes) {
            const U8x16 v = RowLanes(row + k);
            l = v < l ? v : l;
            h = v > h ? v : h;
        }
        lo = LeastLane(l);
        // the largest lane, as the least of the complements
        hi = LeastLane(~h);
        hi = static_cast<u8>(~hi);
    } else {
        for (i32 k = 0; k < n; ++k) {
            lo = row[k] < lo ? row[k] : lo;
            hi = row[k] > hi ? row[k] : hi;
        }
    }
    return hi - lo > 7 ? (hi + lo) >> 1 : 0;
}

i32 Maxi_CentreVertically(const u8 *image, i32 *x, i32 *y, i32 threshold, i32 dark) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    if (image == nullptr || x == nullptr || y == nullptr || *y <= f.top) return 0;
    if (!InFrame(*x, *y)) return 0;
    const bool want = dark != 0;
    if (IsDark(image, *x, *y, threshold) != want) return *y < f.bottom ? 1 : 0;
    // The column read along a pointer, against one lower bound, each class's walk compiled
    // apart: every hit pays this walk.
    const i64 stride = f.stride;
    const u8 *const at = image + static_cast<i64>(*y) * stride + *x;
    const i32 end = f.bottom < f.height ? f.bottom : f.height;
    i32 up = *y - 1;
    i32 down = *y + 1;
    const auto ends = [&]<bool kDark>() {
        for (const u8 *p = at - stride;; --up, p -= stride) {
            if (up <= f.top) return false;
            if ((*p < threshold) != kDark) break;
        }
        for (const u8 *p = at + stride;; ++down, p += stride) {
            if (down >= end) return false;
            if ((*p < threshold) != kDark) break;
        }
        return true;
    };
    if (!(want ? ends.template operator()<true>() : ends.template operator()<false>())) return 0;
    *y += ((down - *y) - (*y - up)) / 2;
    return 1;
}

i32 Maxi_ColumnRunTest(const u8 *image, i32 x, i32 y, i32 threshold, i32 dark) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    if (image == nullptr || !InFrame(x, y) || y <= f.top || y >= f.bottom) return 0;
    const bool want = dark != 0;
    const i32 bottom = f.bottom < f.height ? f.bottom : f.height - 1;
    // Ends of the run of one class through row r, up (step -1) or down (+1): the first row
    // of the other class, or -1 when a bound is reached first.
    auto end = [&](i32 r, i32 step, bool cls) {
        for (;; r += step) {
            if (r <= f.top || r >= bottom) return -1;
            if (IsDark(image, x, r, threshold) != cls) return r;
        }
    };
    i32 d = 0;
    i32 up = y;
    i32 down = y;
    if (IsDark(image, x, y, threshold) == want) {
        up = end(y, -1, want);
        down = end(y, 1, want);
        if (up < 0 || down < 0) return 0;
        d = down - up - 1;
    }
    const i32 above = end(up, -1, !want);
    const i32 below = end(down, 1, !want);
    if (above < 0 || below < 0) return 0;
    // A light pixel is one light run, not counted twice.
    const i32 l = (up - above) + (below - down) - (d == 0 ? 1 : 0);
    return static_cast<i64>(d) * 2 <= static_cast<i64>(d) + l ? 1 : 2;
}

i32 Maxi_RowRunLength(const u8 *image, i32 x, i32 y, i32 threshold) {
    const MAXI_FINDER_STATE &f = g_maxiFinder;
    if (image == nullptr || !InFrame(x, y)) return 0;
    const i32 v = PixelAt(image, x, y);
    if (v == threshold) return 0;
    const bool below = v < threshold;
    auto same = [&](i32 xx) {
        const i32 g = PixelAt(image, xx, y);
        return below ? g < threshold : g > threshold;
    };
    i32 a = x;
    while (a - 1 >= f.left && same(a - 1)) --a;
    i32 b = x;
    while (b + 1 <= f.right && b + 1 < f.width && same(b + 1)) ++b;
    return b - a + 1;
}

i32 Maxi_RingRatioTest(const i32 a[6], i32 *scoreSum, i32 tolerance) {
    const i64 pairs[4][2] = {
        {Abs64(135 * (static_cast<i64>(a[2]) - a[0])), Abs64(169 * (static_cast<i64>(a[3]) - a[1]))},
        {Abs64(static_cast<i64>(a[4]) - a[2]), Abs64(static_cast<i64>(a[3]) - a[1])},
        {Abs64(static_cast<i64>(a[4]) - a[2]), Abs64(static_cast<i64>(a[5]) - a[3])},
        {Abs64(134 * (static_cast<i64>(a[2]) - a[0])), Abs64(169 * (static_cast<i64>(a[5]) - a[3]))},
    };
    i64 sum = 0;
    for (i32 k = 0; k < 4; ++k) {
        const i64 *p = pairs[k];
        if ((p[0] > p[1] ? p[0] : p[1]) == 0) return 0;
        i32 ratio = 0;
        if (!WidthPairPasses(p[0], p[1], tolerance, &ratio)) {
            // Pairs 0 and 3 weigh the centre and its ring against a pitch: printed centres
            // pass within the band.
            if (k == 1 || k == 2 || CentreInBand(p[0] / (k == 0 ? 135 : 134), p[1] / 169) == 0) return 0;
            ratio = tolerance;
        }
        sum += ratio;
    }
    if (sum <= 4 * static_cast<i64>(tolerance)) return 0;
    if (scoreSum != nullptr) *scoreSum += static_cast<i32>(sum / 4);
    return 1;
}

namespace {

template <i32 direction>
i32 WalkLightCentreIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                      i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    static_assert(direction >= 0 && direction <= 7);
    if (image == nullptr) return 0;
    constexpr i32 dx = kDirs[direction][0];
    constexpr i32 dy = kDirs[direction][1];
    i32 a[6] = {};
    // A walk that fails leaves no ratio.
    g_maxiFinder.centreRatio[direction] = 0;
    if (!start.inFrame) return 0;
    Walker<dx, dy> along(start, *cx, *cy, threshold);
    // The ring test's pair of the first ring's two widths (stops 2 to 4 against 1 to 3) must
    // hold whatever the rest, and on a photo's failed hits most walks that get that far fail
    // it: it is tried after four stops, before the fifth stop's walk and the walk back.
    if (!WalkStopsOf<true, false, true, false>(along, a + 1) || !InnerRingPairHolds(a, tolerance)) return 0;
    if (!WalkStopsOf<true>(along, a + 5)) return 0;
    Walker<-dx, -dy> against(start, *cx, *cy, threshold);
    if (!WalkStopsOf<true>(against, a)) return 0;
    if (a[0] == a[1] || Maxi_RingRatioTest(a, scoreSum, tolerance) == 0) return 0;
    const i64 pitch = Abs64(static_cast<i64>(a[3]) - a[1]);
    g_maxiFinder.centreRatio[direction] =
        pitch == 0 ? 0 : static_cast<i32>(Abs64(static_cast<i64>(a[2]) - a[0]) * 1024 / pitch);
    points[direction] = GEO_POINT{along.x, along.y};
    i64 c = 16 * static_cast<i64>(dx == 0 ? *cy : *cx);
    if constexpr (direction == kDirW || direction == kDirN) {
        c = (static_cast<i64>(a[1]) + a[0] + 1) >> 1;
        (direction == kDirW ? *cx : *cy) = Whole(c);
        *size = 2 * Whole(c > a[5] ? c - a[5] : a[5] - c);
    }
    auto sq = [c](i32 v) { return (static_cast<i64>(v) - c) * (static_cast<i64>(v) - c); };
    i64 v = (sq(a[5]) - sq(a[1]) + sq(a[4]) - sq(a[2])) / 15;
    if constexpr ((direction & 1) != 0) v *= 2;
    *value = ClampValue(v);
    return 1;
}

}  // namespace

i32 Maxi_WalkLightCentre(const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 direction, i32 threshold, i32 *scoreSum,
                         i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    const WalkStart start = StartOf(image, *cx, *cy, *size);
    return WithIndex<8>(direction, [&]<i32 k>() {
        return WalkLightCentreIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    });
}

namespace {

template <i32 axis>
i32 WalkDarkMiddleIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                     i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    static_assert(axis >= 0 && axis <= 3);
    if (image == nullptr) return 0;
    constexpr i32 dx = kAxes[axis][0];
    constexpr i32 dy = kAxes[axis][1];
    if (!start.inFrame) return 0;
    i32 back[4] = {};
    Walker<-dx, -dy> against(start, *cx, *cy, threshold);
    if (!WalkStopsOf<false, true, false, true>(against, back)) return 0;
    i32 fwd[4] = {};
    Walker<dx, dy> along(start, *cx, *cy, threshold);
    if (!WalkStopsOf<false, true, false, true>(along, fwd)) return 0;
    const i32 b[8] = {back[3], back[2], back[1], back[0], fwd[0], fwd[1], fwd[2], fwd[3]};
    if (b[3] == b[4]) return 0;
    i32 score = 0;
    if (Maxi_PatternTest(4, b, tolerance, &score) == 0) return 0;
    if (scoreSum != nullptr) *scoreSum += score;
    points[axis] = GEO_POINT{against.x, against.y};
    points[axis + 4] = GEO_POINT{along.x, along.y};
    if constexpr (axis == 0 || axis == 2) {
        (axis == 0 ? *cx : *cy) = Whole((static_cast<i64>(b[3]) + b[4] + 1) >> 1);
        *size = 2 * Whole(static_cast<i64>(b[7]) - b[0]);
    }
    auto d = [&b](i32 i, i32 j) { return static_cast<i64>(b[j]) - b[i]; };
    i64 v = (d(1, 3) * d(3, 6) + d(0, 2) * d(2, 7) + d(0, 3) * d(3, 7) + d(0, 5) * d(5, 7) + d(1, 4) * d(4, 6) +
             d(0, 4) * d(4, 7)) /
            41;
    if constexpr ((axis & 1) != 0) v *= 2;
    *value = ClampValue(v);
    return 1;
}

}  // namespace

i32 Maxi_WalkDarkMiddle(const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 axis, i32 threshold, i32 *scoreSum,
                        i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    const WalkStart start = StartOf(image, *cx, *cy, *size);
    return WithIndex<4>(axis, [&]<i32 k>() {
        return WalkDarkMiddleIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    });
}

namespace {

template <i32 axis>
i32 WalkSmallCentreIn(const WalkStart &start, const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 threshold,
                      i32 *scoreSum, i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    static_assert(axis >= 0 && axis <= 3);
    if (image == nullptr) return 0;
    constexpr i32 dx = kAxes[axis][0];
    constexpr i32 dy = kAxes[axis][1];
    if (!start.inFrame) return 0;
    i32 back[3] = {};
    Walker<-dx, -dy> against(start, *cx, *cy, threshold);
    if (!WalkStopsOf<true, false, true>(against, back)) return 0;
    i32 fwd[3] = {};
    Walker<dx, dy> along(start, *cx, *cy, threshold);
    if (!WalkStopsOf<true, false, true>(along, fwd)) return 0;
    const i32 c[6] = {back[2], back[1], back[0], fwd[0], fwd[1], fwd[2]};
    if (c[3] == c[2]) return 0;
    i32 score = 0;
    if (Maxi_PatternTest(7, c, tolerance, &score) == 0) return 0;
    if (scoreSum != nullptr) *scoreSum += score;
    points[axis] = GEO_POINT{against.x, against.y};
    points[axis + 4] = GEO_POINT{along.x, along.y};
    if constexpr (axis == 0 || axis == 2) {
        (axis == 0 ? *cx : *cy) = Whole((static_cast<i64>(c[3]) + c[2] + 1) >> 1);
        *size = 2 * Whole(static_cast<i64>(c[5]) - c[0]);
    }
    i64 v = 2 * ((static_cast<i64>(c[3]) - c[0]) * (static_cast<i64>(c[5]) - c[3]) +
                 (static_cast<i64>(c[2]) - c[0]) * (static_cast<i64>(c[5]) - c[2])) /
            27;
    if constexpr ((axis & 1) != 0) v *= 2;
    *value = ClampValue(v);
    return 1;
}

}  // namespace

i32 Maxi_WalkSmallCentre(const u8 *image, i32 *cx, i32 *cy, i32 *size, i32 axis, i32 threshold, i32 *scoreSum,
                         i32 tolerance, GEO_POINT points[kMaxiRingPoints], i32 *value) {
    const WalkStart start = StartOf(image, *cx, *cy, *size);
    return WithIndex<4>(axis, [&]<i32 k>() {
        return WalkSmallCentreIn<k>(start, image, cx, cy, size, threshold, scoreSum, tolerance, points, value);
    });
}

i32 Maxi_RingConsistency(const i32 *values, const GEO_POINT *points, i32 cx, i32 cy, i32 count, i32 tolerance) {
    if (values == nullptr || points == nullptr) return 0;
    i64 q[kMaxiRingPoints] = {};
    i32 n = 0;
    i64 sum = 0;
    for (i32 j = 0; j < count && j < kMaxiRingPoints; ++j) {
        if (values[j] == 0) continue;
        const i64 d = (j == 2 || j == 6) ? static_cast<i64>(cy) - points[j].y : static_cast<i64>(cx) - points[j].x;
        i64 v = d == 0 ? 0 : static_cast<i64>(values[j]) * 65536 / (d * d);
        if ((j & 1) != 0) v /= 2;
        q[n++] = v;
        sum += v;
    }
    if (n == 0) return 0;
    const i64 m = sum / n;
    i64 dev = 0;
    for (i32 k = 0; k < n; ++k) {
        if (q[k] != 0) dev += Abs64(q[k] - m);
    }
    dev /= n;
    return static_cast<i64>(tolerance) * m < (m - dev) * 1024 ? 1 : 0;
}

i32 Maxi_RingShapeTest(const GEO_POINT points[kMaxiRingPoints]) {
    if (points == nullptr) return 0;
    i32 missing[kMaxiRingPoints] = {};
    i32 n = 0;
    for (i32 k = 0; k < kMaxiRingPoints; ++k) {
        if (points[k].x == 0 && points[k].y == 0) missing[n++] = k;
    }
    if (n > 3) return 0;
    if (n >= 2 && !(missing[1] == missing[0] + 1 || (missing[0] == 0 && missing[1] == 7))) return 0;
    if (n == 3 && missing[2] != missing[1] + 1) return 0;
    auto present = [&](i32 k) { return points[k].x != 0 || points[k].y != 0; };
    for (i32 i = 1; i <= kMaxiRingPoints; ++i) {
        const i32 p = i - 1;
        const i32 q = i % kMaxiRingPoints;
        const i32 r = (i + 1) % kMaxiRingPoints;
        if (!present(p) || !present(q) || !present(r)) continue;
        if (Maxi_CosineAt(points[q], points[r], points[p]) < -989) return 0;
    }
    return 1;
}

namespace {

i64 IntSqrt(i64 v) {
    if (v <= 0) return 0;
    i64 r = static_cast<i64>(__builtin_sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

i64 Dist2(GEO_POINT a, GEO_POINT b) {
    const i64 dx = static_cast<i64>(b.x) - a.x;
    const i64 dy = static_cast<i64>(b.y) - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

i32 Maxi_CosineAt(GEO_POINT a, GEO_POINT b, GEO_POINT c) {
    const i64 dab = Dist2(a, b);
    const i64 dac = Dist2(a, c);
    // Points are pixels of one frame, so the product stays far below 2^63.
    const i64 l = IntSqrt(dab * dac);
    const i64 f = IntSqrt(dab);
    if (l * f <= 0) return 0;
    return static_cast<i32>((dab + dac - Dist2(b, c)) * 512 / l);
}

void Maxi_SortBullseyes(MAXI_BULLSEYE *table, i32 count) {
    if (table == nullptr) return;
    if (count > kMaxiCandidates) count = kMaxiCandidates;
    for (i32 i = 1; i < count; ++i) {
        const MAXI_BULLSEYE b = table[i];
        i32 j = i;
        for (; j > 0 && table[j - 1].score < b.score; --j) table[j] = table[j - 1];
        table[j] = b;
    }
}

i32 Maxi_VerifyHit(const u8 *image, i32 slot) {
    MAXI_FINDER_STATE &f = g_maxiFinder;
    if (image == nullptr || slot < 0 || slot >= kMaxiHitSlots) return 0;
    ClearBit(slot);
    if (f.count >= kMaxiCandidates) return 0;
    const MAXI_ROW_HIT h = f.hits[slot];
    // A flat window makes every pixel light, and every walk fails on it.
    const i32 threshold = Maxi_HitThreshold(image, h.x, h.y, h.reach);
    if (threshold == 0) return 0;
    i32 cx = h.x;
    i32 cy = h.y;
    i32 s = h.size;
    i32 type = h.type;
    if (type == 2) {
        type = ResolveTypeTwo(image, h, threshold, &cy);
        if (type == 0) return 0;
    }
    if (Maxi_CentreVertically(image, &cx, &cy, threshold, type == 4 ? 1 : 0) == 0) return 0;
    GEO_POINT points[kMaxiRingPoints] = {};
    i32 scoreSum = 0;
    i32 walked = 0;
    i32 kind = 0;
    bool ok = false;
    if (type == 4) {
        kind = 1;
        ok = WalkRing<RingKind::kDarkMiddle, 4>(1, image, &cx, &cy, &s, threshold, &scoreSum, &walked, points);
    } else if (type == 7) {
        kind = 2;
        ok = WalkRing<RingKind::kSmallCentre, 4>(1, image, &cx, &cy, &s, threshold, &scoreSum, &walked, points);
    } else {
        for (i32 &r : f.centreRatio) r = 0;
        ok = WalkRing<RingKind::kLightCentre, 8>(3, image, &cx, &cy, &s, threshold, &scoreSum, &walked, points);
    }
    if (!ok || walked == 0 || Maxi_RingShapeTest(points) == 0) return 0;
    if (kind == 0 && !WideCentreIsFlat(image, cx, cy, threshold)) return 0;
    f.table[f.count++] = MAXI_BULLSEYE{cx, cy, s >> 1, scoreSum / walked, 1, kind};
    return 1;
}

void Maxi_FinderRowLine(FINDER_LINE *line) {
    if (line == nullptr || line->current == nullptr || line->pixels == nullptr) return;
    if (Loc_OtherFinderSucceeded(kFinderIdMaxiCode) != 0) return;
    MAXI_FINDER_STATE &f = g_maxiFinder;
    const i32 row = line->current->linePosition;
    if (row < f.bandLow || row > f.bandHigh) return;
    Maxi_SetSearchBounds(line);
    i32 e[kMaxiRowEdges];
    const i32 m = Maxi_ReduceEdges(line->current, e, kMaxiRowEdges);
    QueueRowHits(e, m, row);
    if (f.count <= 3) {
        VerifySlots(line->pixels, line->limit, true);
        if (f.count < kMaxiCandidates && line->height - 3 <= line->limit) VerifySlots(line->pixels, line->limit, false);
    }
    Maxi_SortBullseyes(f.table, f.count);
    if (f.count > 0) g_finderState.success[kFinderIdMaxiCode] = 1;
}

}  // namespace vexo
