// QR finder: the per-region store, the hit ring and the row search.
#include "qr/qr_finder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/params.h"
#include "core/pixel.h"

namespace vexo {

QR_FINDER_STORE g_qrFinder;

namespace {

// Edge items of a line as far as the line's own counts allow.
i32 LineEdgeCount(const EDGE_LINE *line) {
    if (line == nullptr || line->edges == nullptr) return 0;
    i32 n = line->edgeCount;
    if (n > line->capacity) n = line->capacity;
    return n < 0 ? 0 : n;
}

bool ItemFalling(const EDGE_ITEM &item) { return (item.flags & kEdgeFalling) != 0; }
i32 ItemPosition(const EDGE_ITEM &item) { return static_cast<u16>(item.position); }
i32 ItemStep(const EDGE_ITEM &item) { return item.flags & 0xFF; }

i32 Abs(i32 v) { return v < 0 ? -v : v; }
// Differences of edge positions are taken modulo 65536.
i32 Diff16(i32 a, i32 b) { return static_cast<u16>(a - b); }
i32 Signed16(i32 v) { return static_cast<i16>(v); }

// Edge i of a window falls when it has the polarity of the window's first edge.
bool EdgeFalls(int firstFalling, int i) { return ((i & 1) == 0) == (firstFalling != 0); }

void AdvanceRingIndex(u16 *index) {
    if (++*index < kQrHitRingSize) return;
    *index = 0;
    g_qrFinder.wrapClear ^= 1;
}

// First item at or after position lo, none before index `from` (every item before it lies
// before lo); items ascend along the line. From a later index the next few items are looked
// at first: a window's next edge is a few items on in the previous row.
i32 FirstItemFrom(const EDGE_ITEM *items, i32 count, i32 lo, i32 from = 0) {
    i32 a = from;
    if (from > 0) {
        for (const i32 stop = from + 4 < count ? from + 4 : count; a < stop; ++a)
            if (ItemPosition(items[a]) >= lo) return a;
    }
    i32 b = count;
    while (a < b) {
        const i32 mid = a + (b - a) / 2;
        if (ItemPosition(items[mid]) < lo) {
            a = mid + 1;
        } else {
            b = mid;
        }
    }
    return a;
}

// Sensor noise on ink or paper passes the framework's fixed thresholds (a step of 6) and
// splits a run of the pattern in two. Such an edge is small beside the symbol's own edges
// around it: one whose step is under a quarter of the largest step within 48 pixels is
// noise, wherever the image's contrast lies.
constexpr i32 kQrNoiseReach = 48 * 16;

// Windows wider than this (50 px) have the edge straight above near the end of the search.
constexpr i32 kQrStraightAboveWidth = 800;

// Half the line a window's cross-check reads: patterns up to some 120 px wide.
constexpr i32 kQrCrossReach = 128;

bool IsNoiseEdge(const EDGE_ITEM *items, i32 count, i32 j) {
    const i32 step = ItemStep(items[j]);
    const i32 at = ItemPosition(items[j]);
    for (i32 k = j - 1; k >= 0 && Diff16(at, ItemPosition(items[k])) <= kQrNoiseReach; --k) {
        if (4 * step < ItemStep(items[k])) return true;
    }
    for (i32 k = j + 1; k < count && Diff16(ItemPosition(items[k]), at) <= kQrNoiseReach; ++k) {
        if (4 * step < ItemStep(items[k])) return true;
    }
    return false;
}

// Largest steps by buckets of 16 pixels along the line (bucket b at index b + 3, three
// empty ones on either side). The largest step within kQrNoiseReach of an edge in bucket b
// is at least the largest of buckets b - 2 .. b + 2 (wholly within reach) and at most the
// largest of b - 3 .. b + 3 (covering the reach): only an edge between the two bounds has
// its neighbours looked at one by one. A row costs one pass and a look at seven buckets an
// edge, however dense its edges.
constexpr i32 kQrBucketShift = 8;
constexpr i32 kQrBucketPad = 3;
constexpr i32 kQrBucketCount = (65536 >> kQrBucketShift) + 2 * kQrBucketPad;
static_assert(kQrNoiseReach == kQrBucketPad << kQrBucketShift);

// Room past the last bucket for a whole block of window lanes.
constexpr i32 kQrBucketLanes = 16;
constexpr i32 kQrBucketRoom = kQrBucketCount + 2 * kQrBucketLanes;

struct StepBuckets {
    u8 peak[kQrBucketRoom];
    u8 inner[kQrBucketRoom];  // the largest of buckets b - 2 .. b + 2
    u8 outer[kQrBucketRoom];  // the largest of buckets b - 3 .. b + 3
    i32 rowPeak;
};

using U8x16 = u8 __attribute__((vector_size(16)));

U8x16 LoadLanes(const u8 *p) {
    U8x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

U8x16 MaxLanes(U8x16 a, U8x16 b) { return a > b ? a : b; }

void FillStepBuckets(const EDGE_ITEM *items, i32 count, StepBuckets *b) {
    // Items ascend along the line: only the buckets they span and their neighbours are read.
    // The windows are taken sixteen buckets a step over the span; the lanes past it read
    // cleared buckets and are never looked at.
    const i32 lo = ItemPosition(items[0]) >> kQrBucketShift;
    const i32 hi = ItemPosition(items[count - 1]) >> kQrBucketShift;
    const i32 first = lo <= hi ? lo : 0;
    const i32 last = lo <= hi ? hi : (65535 >> kQrBucketShift);
    std::memset(b->peak + first, 0, static_cast<size_t>(last - first + 2 * kQrBucketPad + 1 + kQrBucketLanes));
    for (i32 j = 0; j < count; ++j) {
        const i32 step = ItemStep(items[j]);
        u8 &slot = b->peak[(ItemPosition(items[j]) >> kQrBucketShift) + kQrBucketPad];
        if (step > slot) slot = static_cast<u8>(step);
    }
    // The row's largest step is the largest of its buckets: the lanes' inner windows cover
    // them all (and cleared buckets past them).
    U8x16 row{};
    for (i32 k = first + kQrBucketPad; k <= last + kQrBucketPad; k += kQrBucketLanes) {
        const u8 *p = b->peak + k;
        const U8x16 inner = MaxLanes(MaxLanes(MaxLanes(LoadLanes(p - 2), LoadLanes(p - 1)),
                                              MaxLanes(LoadLanes(p), LoadLanes(p + 1))),
                                     LoadLanes(p + 2));
        const U8x16 outer = MaxLanes(inner, MaxLanes(LoadLanes(p - 3), LoadLanes(p + 3)));
        std::memcpy(b->inner + k, &inner, sizeof inner);
        std::memcpy(b->outer + k, &outer, sizeof outer);
        row = MaxLanes(row, inner);
    }
    row = MaxLanes(row, __builtin_shufflevector(row, row, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    row = MaxLanes(row, __builtin_shufflevector(row, row, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
    row = MaxLanes(row, __builtin_shufflevector(row, row, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
    row = MaxLanes(row, __builtin_shufflevector(row, row, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0));
    b->rowPeak = row[0];
}

bool IsNoiseEdgeBucketed(const EDGE_ITEM *items, i32 count, i32 j, const StepBuckets &b) {
    const i32 limit = 4 * ItemStep(items[j]);
    if (limit >= b.rowPeak) return false;
    const i32 k = (ItemPosition(items[j]) >> kQrBucketShift) + kQrBucketPad;
    if (limit < b.inner[k]) return true;
    if (limit >= b.outer[k]) return false;
    return IsNoiseEdge(items, count, j);
}

// The previous line's item of the given polarity nearest to target with lo <= p < hi (ties:
// the first), among those whose step is at least a quarter of the largest there: noise
// beside the pattern's own edge is passed over. -1 when none.
// `first`: the first item at or after lo.
i32 NearestItemFrom(const EDGE_ITEM *items, i32 count, i32 first, bool falling, i32 target, i32 hi) {
    i32 largest = 0;
    i32 best = -1;
    i32 bestDistance = 0;
    // The nearest of all is the answer when its own step passes; only otherwise are the
    // passing ones looked at again.
    for (i32 j = first; j < count; ++j) {
        const i32 p = ItemPosition(items[j]);
        if (p >= hi) break;
        if (ItemFalling(items[j]) != falling) continue;
        if (ItemStep(items[j]) > largest) largest = ItemStep(items[j]);
        const i32 d = Abs(p - target);
        if (best < 0 || d < bestDistance) {
            best = j;
            bestDistance = d;
        }
    }
    if (best < 0 || 4 * ItemStep(items[best]) >= largest) return best;
    best = -1;
    for (i32 j = first; j < count; ++j) {
        const i32 p = ItemPosition(items[j]);
        if (p >= hi) break;
        if (ItemFalling(items[j]) != falling || 4 * ItemStep(items[j]) < largest) continue;
        const i32 d = Abs(p - target);
        if (best < 0 || d < bestDistance) {
            best = j;
            bestDistance = d;
        }
    }
    return best;
}

i32 NearestItem(const EDGE_ITEM *items, i32 count, bool falling, i32 target, i32 lo, i32 hi) {
    return NearestItemFrom(items, count, FirstItemFrom(items, count, lo), falling, target, hi);
}

void DropMatch(int i, i32 index[6], u16 matches[6], i32 distances[6]) {
    index[i] = -1;
    matches[i] = 0;
    distances[i] = 255;
}

// One previous-line item serves at most one edge: the nearer one keeps it (the later one on
// equal distances).
void ResolveSharedMatches(i32 index[6], u16 matches[6], i32 distances[6]) {
    for (int i = 0; i < 6; ++i) {
        for (int j = i + 2; j < 6; j += 2) {
            if (index[i] < 0 || index[i] != index[j]) continue;
            if (distances[i] < distances[j]) {
                DropMatch(j, index, matches, distances);
            } else {
                DropMatch(i, index, matches, distances);
            }
        }
    }
}

// Matches must increase along the window; of an out-of-order pair the farther one goes.
void EnforceIncreasing(i32 index[6], u16 matches[6], i32 distances[6]) {
    int prev = -1;
    for (int i = 0; i < 6; ++i) {
        if (index[i] < 0) continue;
        if (prev >= 0 && matches[i] < matches[prev]) {
            if (distances[prev] > distances[i]) {
                DropMatch(prev, index, matches, distances);
                prev = i;
            } else {
                DropMatch(i, index, matches, distances);
            }
            continue;
        }
        prev = i;
    }
}

// Unmatched edges look again around themselves, between their matched neighbours.
void RematchOrphans(const u16 e[6], int firstFalling, const EDGE_ITEM *items, i32 count, i32 index[6],
                    u16 matches[6], i32 distances[6]) {
    for (int i = 0; i < 6; ++i) {
        if (index[i] >= 0) continue;
        i32 lo = e[i] - 128;
        i32 hi = e[i] + 129;
        for (int l = i - 1; l >= 0; --l) {
            if (index[l] < 0) continue;
            if (matches[l] + 1 > lo) lo = matches[l] + 1;
            break;
        }
        for (int r = i + 1; r < 6; ++r) {
            if (index[r] < 0) continue;
            if (matches[r] < hi) hi = matches[r];
            break;
        }
        const i32 j = NearestItem(items, count, EdgeFalls(firstFalling, i), e[i], lo, hi);
        if (j < 0) continue;
        index[i] = j;
        matches[i] = static_cast<u16>(ItemPosition(items[j]));
        distances[i] = Abs(matches[i] - e[i]);
    }
}

// Extent of a group of deltas.
void DeltaRange(const i32 *d, int n, i32 *lo, i32 *hi) {
    *lo = d[0];
    *hi = d[0];
    for (int i = 1; i < n; ++i) {
        if (d[i] < *lo) *lo = d[i];
        if (d[i] > *hi) *hi = d[i];
    }
}

// The light (dark-on-light) or dark (light-on-dark) level of runs 1 and 3 of a window.
u8 WindowGrey(const EDGE_LINE *line, const u16 e[6], bool inverse) {
    const i32 s = line->base;
    const i32 n = line->sampleCount;
    if (n <= 0) return 0;
    i32 i1 = (e[1] + e[2] - 2 * s + 16) >> 5;
    i32 i3 = (e[3] + e[4] - 2 * s + 16) >> 5;
    i1 = i1 < 0 ? 0 : (i1 >= n ? n - 1 : i1);
    i3 = i3 < 0 ? 0 : (i3 >= n ? n - 1 : i3);
    const u8 a = line->samples[i1];
    const u8 b = line->samples[i3];
    if (inverse) return a < b ? a : b;
    return a > b ? a : b;
}

// Sub-pixel crossing (1/16 pixel) of level t between samples a at index k and b at k + 1.
i32 Crossing16(i32 k, i32 a, i32 b, i32 t) {
    const i32 d = b - a;
    return d == 0 ? 16 * k + 8 : 16 * k + (16 * (t - a) + d / 2) / d;
}

// Edges of the runs a line crosses from sample `from` out, in one direction: the ends of
// the centre run, the next background run and the next foreground run. 1 with the three
// positions in 1/16 sample.
bool RunEdges(const u8 *v, i32 n, i32 from, i32 step, i32 t, bool inverse, i32 out[3]) {
    auto fore = [&](i32 k) { return inverse ? v[k] >= t : v[k] < t; };
    i32 k = from;
    for (i32 run = 0; run < 3; ++run) {
        const bool want = run != 1;
        while (k + step >= 0 && k + step < n && fore(k + step) == want) k += step;
        if (k + step < 0 || k + step >= n) return false;
        const i32 lo = step > 0 ? k : k - 1;
        out[run] = Crossing16(lo, v[lo], v[lo + 1], t);
        k += step;
    }
    return true;
}

// Reads the column (vertical) or row through pixel (x, y), reach pixels each way: 1 when
// (x, y) lies in the middle half of a foreground run that reads 1:1:3:1:1 with its
// neighbours; *mid16 receives the middle of that run along the line (image, 1/16 pixel).
bool CrossRead(i32 x, i32 y, i32 reach, bool vertical, bool inverse, i32 *mid16) {
    const i32 w = g_image.width, h = g_image.height;
    if (g_image.data == nullptr || x < 0 || x >= w || y < 0 || y >= h || reach > kQrCrossReach) return false;
    const i32 at0 = vertical ? y : x, size = vertical ? h : w;
    const i32 first = at0 - reach < 0 ? 0 : at0 - reach, last = at0 + reach >= size ? size - 1 : at0 + reach;
    u8 v[2 * kQrCrossReach + 1];
    const i32 n = last - first + 1;
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < n; ++k) {
        const i32 px = vertical ? x : first + k, py = vertical ? first + k : y;
        v[k] = g_image.data[static_cast<i64>(py) * w + px];
        lo = v[k] < lo ? v[k] : lo;
        hi = v[k] > hi ? v[k] : hi;
    }
    const i32 t = (lo + hi + 1) >> 1;
    const i32 at = at0 - first;
    if (hi - lo < 16 || (inverse ? v[at] < t : v[at] >= t)) return false;
    i32 before[3], after[3];
    if (!RunEdges(v, n, at, -1, t, inverse, before) || !RunEdges(v, n, at, 1, t, inverse, after)) return false;
    const u16 c[6] = {static_cast<u16>(before[2]), static_cast<u16>(before[1]), static_cast<u16>(before[0]),
                      static_cast<u16>(after[0]),  static_cast<u16>(after[1]),  static_cast<u16>(after[2])};
    if (QR_RatioTest(c) == 0) return false;
    // A line near the end of the centre run would give the rays a centre off the pattern's.
    const i32 mid = (before[0] + after[0] + 1) >> 1;
    if (4 * Abs(16 * at - mid) > after[0] - before[0]) return false;
    *mid16 = 16 * first + mid;
    return true;
}

// A window whose previous row does not confirm it (a pattern turned near 45 degrees, or of
// modules under the row step, where the row above crosses another part of it) is confirmed
// by the column through its centre reading 1:1:3:1:1 as well; the row through the column's
// centre then gives the centre for the rays (x16, y16).
bool CrossConfirms(const EDGE_LINE *line, const u16 e[6], bool inverse, i32 *x16, i32 *y16) {
    const i32 x = (*x16 + 8) >> 4, y = (line->linePosition16 + 8) >> 4;
    const i32 reach = (Diff16(e[5], e[0]) >> 4) + 2;
    i32 midY = 0, midX = 0;
    if (!CrossRead(x, y, reach, true, inverse, &midY)) return false;
    *y16 = midY;
    if (CrossRead(x, (midY + 8) >> 4, reach, false, inverse, &midX)) *x16 = midX;
    return true;
}

// The window's centre on its row.
i32 WindowCentre(const u16 e[6]) { return (e[0] + e[1] + e[4] + e[5] + 2 * e[2] + 2 * e[3] + 4) >> 3; }

void FillHit(const EDGE_LINE *line, const u16 e[6], bool inverse, i32 x16, i32 y16, QR_FINDER_HIT *hit) {
    hit->x = static_cast<u16>(x16);
    hit->y = static_cast<u16>(y16);
    hit->readyRow = static_cast<u16>(hit->y + 2 * Diff16(e[5], e[0]));
    hit->inverse = inverse ? 1 : 0;
    hit->grey = WindowGrey(line, e, inverse);
}

void QueueHit(const EDGE_LINE *line, const u16 e[6], bool inverse, i32 x16, i32 y16) {
    FillHit(line, e, inverse, x16, y16, &g_qrFinder.ring[g_qrFinder.writeIndex]);
    AdvanceRingIndex(&g_qrFinder.writeIndex);
}

// A hit of the second checks waits for the end of the region. Such a hit often comes a row
// before the row pair's hit of the same pattern, and the pattern its rays fit (from another
// starting pixel) would take the row pair's place.
void QueueLateHit(const EDGE_LINE *line, const u16 e[6], bool inverse, i32 x16, i32 y16) {
    if (g_qrFinder.lateCount >= kQrLateHits) return;
    FillHit(line, e, inverse, x16, y16, &g_qrFinder.lateHits[g_qrFinder.lateCount++]);
}

// Sides under 15 px: modules under 2.5 px, as the rings that only exact fits pass.
constexpr i64 kSmallPatternSide16 = 15 * 16;

bool SmallModulePattern(const QR_FINDER_PATTERN &p) {
    for (i32 k = 0; k < 4; ++k) {
        const i64 dx = static_cast<i64>(p.corners[(k + 1) & 3].x) - p.corners[k].x;
        const i64 dy = static_cast<i64>(p.corners[(k + 1) & 3].y) - p.corners[k].y;
        if (dx * dx + dy * dy >= kSmallPatternSide16 * kSmallPatternSide16) return false;
    }
    return true;
}

// Patterns that only exact side fits passed (small rings, 2 px modules far from the image
// origin) join after the late hits, and only where the region has no other pattern or one
// of small modules itself: beside larger ones (a far finder under keystone at 3 px) they
// changed the grouping of distorted symbols that read without them. One that lies on
// another pattern is left.
void AddExactOnlyPatterns() {
    QR_FINDER_STORE &f = g_qrFinder;
    const i32 count = f.exactOnlyCount;
    f.exactOnlyCount = 0;
    // One plain pattern of small modules is the symbol's own finder at 2 px a module whose
    // other two pass only exactly (far from the origin, or turned): none allowed lost them.
    if (f.patternCount > 1 || (f.patternCount == 1 && !SmallModulePattern(f.patterns[0]))) return;
    for (i32 k = 0; k < count && f.patternCount < kQrMaxPatterns; ++k) {
        const QR_FINDER_PATTERN &e = f.exactOnly[k];
        bool covered = false;
        for (i32 j = 0; j < f.patternCount && !covered; ++j) {
            const QR_FINDER_PATTERN &p = f.patterns[j];
            covered = e.centreX > p.minX && e.centreX < p.maxX && e.centreY > p.minY && e.centreY < p.maxY;
        }
        if (!covered) f.patterns[f.patternCount++] = e;
    }
}

// Only where the row pairs gave fewer than two patterns: a pattern they miss on a symbol
// whose other two they give (a far corner under keystone) fits corners too poor for the
// three-pattern grid, where the two patterns alone read.
void VerifyLateHits() {
    QR_FINDER_STORE &f = g_qrFinder;
    const i32 count = f.lateCount;
    f.lateCount = 0;
    if (f.patternCount >= 2) return;
    // The duplicate test looks at every pattern again: late hits come from every row.
    f.scanStart = 0;
    for (i32 k = 0; k < count && f.patternCount < kQrMaxPatterns; ++k) {
        if (QR_VerifyHit(&f.lateHits[k], &f.patterns[f.patternCount]) != 0) ++f.patternCount;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Store and ring

void QR_FinderResetStore() {
    g_qrFinder.readIndex = 0;
    g_qrFinder.writeIndex = 0;
    g_qrFinder.wrapClear = 1;
    g_qrFinder.lateCount = 0;
    g_qrFinder.exactOnlyCount = 0;
    g_qrFinder.patternCount = 0;
    g_qrFinder.scanStart = 0;
    g_qrFinder.candidateCursor = 0;
    g_qrFinder.imageCentre = {g_image.width / 2, g_image.height / 2};
}

int QR_HitRingEmpty() {
    return g_qrFinder.readIndex == g_qrFinder.writeIndex && g_qrFinder.wrapClear != 0 ? 1 : 0;
}

int QR_HitRingFull() {
    return g_qrFinder.readIndex == g_qrFinder.writeIndex && g_qrFinder.wrapClear == 0 ? 1 : 0;
}

i32 QR_FinderProcessRow(const EDGE_LINE *previous, const EDGE_LINE *current) {
    if (current == nullptr || current->samples == nullptr) return g_qrFinder.patternCount;
    // The first row of a pass has no previous row to match: nothing is queued yet (the ring
    // is reset per region), and without matches only a pattern narrower than about 19 px
    // could pass the pair check. The row is skipped; the next row matches against it, so
    // only a small pattern that no later row crosses is lost.
    if (previous == nullptr || previous->samples == nullptr) return g_qrFinder.patternCount;
    if (QR_HitRingEmpty() == 0) QR_VerifyQueuedHits(current->linePosition);
    if (QR_HitRingFull() == 0) QR_SearchRow(previous, current);
    return g_qrFinder.patternCount;
}

void QR_VerifyQueuedHits(i32 row) {
    const i32 limit = static_cast<u16>(16 * row);
    while (QR_HitRingEmpty() == 0 && g_qrFinder.ring[g_qrFinder.readIndex].readyRow <= limit) {
        if (g_qrFinder.patternCount < kQrMaxPatterns) {
            QR_FINDER_PATTERN *slot = &g_qrFinder.patterns[g_qrFinder.patternCount];
            if (QR_VerifyHit(&g_qrFinder.ring[g_qrFinder.readIndex], slot) != 0) ++g_qrFinder.patternCount;
        }
        AdvanceRingIndex(&g_qrFinder.readIndex);
    }
    if (row == kQrVerifyAllRows && QR_HitRingEmpty() != 0) {
        VerifyLateHits();
        AddExactOnlyPatterns();
    }
}

// ---------------------------------------------------------------------------------------
// Row search

i32 QR_CollectAlternatingEdges(const EDGE_ITEM *items, i32 count, u16 *positions, i32 *firstRising) {
    if (items == nullptr || positions == nullptr || count <= 0) return 0;
    i32 n = 0;
    bool lastFalling = false;
    i32 lastStep = 0;
    StepBuckets buckets;
    FillStepBuckets(items, count, &buckets);
    for (i32 j = 0; j < count; ++j) {
        const bool falling = ItemFalling(items[j]);
        const i32 step = ItemStep(items[j]);
        if (IsNoiseEdgeBucketed(items, count, j, buckets)) continue;
        if (n > 0 && falling == lastFalling) {
            if (step > lastStep) {
                positions[n - 1] = static_cast<u16>(ItemPosition(items[j]));
                lastStep = step;
            }
            continue;
        }
        if (n >= kQrMaxRowEdges) break;
        if (n == 0 && firstRising != nullptr) *firstRising = falling ? 0 : 1;
        positions[n++] = static_cast<u16>(ItemPosition(items[j]));
        lastFalling = falling;
        lastStep = step;
    }
    return n;
}

int QR_RatioTest(const u16 e[6]) {
    const i32 c = Diff16(e[5], e[0]);
    const i32 h = Diff16(e[2], e[0]);
    const i32 g = Diff16(e[5], e[3]);
    const i32 m = Diff16(e[4], e[2]);
    const i32 k = Diff16(e[3], e[1]);
    const i32 centre = Diff16(e[3], e[2]);
    // The centre run first: it refuses the most windows of a textured row. A window too
    // wide for any pattern is rare.
    if (5 * centre < c || 4 * h < c || 4 * g < c) return 0;
    if (c > kQrMaxPatternWidth) return 0;
    if (25 * Abs(g - h) > 4 * c) return 0;
    if (25 * Abs(Signed16(e[1] + e[4] - e[2] - e[3])) > 2 * c) return 0;
    if (2 * k > 5 * h || 2 * m > 5 * h || 2 * m > 5 * g || 2 * k > 5 * g) return 0;
    if (c <= 800) {
        if (4 * h > 5 * m || 4 * g > 5 * k || 4 * h > 5 * k || 4 * g > 5 * m) return 0;
    } else {
        if (2 * m < 3 * h || 2 * k < 3 * h || 2 * m < 3 * g || 2 * k < 3 * g) return 0;
    }
    const i32 d = Abs(Signed16(e[1] + e[4] - e[0] - e[5])) + Abs(Signed16(e[2] + e[3] - e[0] - e[5])) +
                  Abs(Signed16(e[1] + e[4] - e[2] - e[3])) + Abs(Signed16(e[0] + e[5] - e[1] - e[4])) +
                  Abs(Signed16(g - h)) + Abs(Signed16(m - 2 * g)) + Abs(Signed16(k - 2 * h));
    return d <= c && d <= 400 ? 1 : 0;
}

u32 QR_RatioCandidates(const u16 *positions) {
#if defined(__SSE2__)
    // Eight windows a step in 16-bit lanes; the multiples saturate, which keeps every
    // comparison with a width that fits a lane.
    const auto at = [positions](i32 k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(positions + k)); };
    const __m128i e0 = at(0), e2 = at(2), e3 = at(3), e5 = at(5);
    const __m128i c = _mm_sub_epi16(e5, e0);
    const __m128i h = _mm_sub_epi16(e2, e0);
    const __m128i g = _mm_sub_epi16(e5, e3);
    const __m128i centre = _mm_sub_epi16(e3, e2);
    const auto times4 = [](__m128i v) {
        const __m128i twice = _mm_adds_epu16(v, v);
        return _mm_adds_epu16(twice, twice);
    };
    // c > v (unsigned) where c - v does not saturate to 0.
    const __m128i over = _mm_or_si128(
        _mm_or_si128(_mm_subs_epu16(c, _mm_adds_epu16(times4(centre), centre)), _mm_subs_epu16(c, times4(h))),
        _mm_or_si128(_mm_subs_epu16(c, times4(g)), _mm_subs_epu16(c, _mm_set1_epi16(kQrMaxPatternWidth))));
    const __m128i pass = _mm_cmpeq_epi16(over, _mm_setzero_si128());
    return static_cast<u32>(_mm_movemask_epi8(_mm_packs_epi16(pass, _mm_setzero_si128())));
#else
    u32 bits = 0;
    for (i32 k = 0; k < 8; ++k) {
        const u16 *e = positions + k;
        const i32 c = Diff16(e[5], e[0]);
        if (5 * Diff16(e[3], e[2]) >= c && 4 * Diff16(e[2], e[0]) >= c && 4 * Diff16(e[5], e[3]) >= c &&
            c <= kQrMaxPatternWidth)
            bits |= 1u << k;
    }
    return bits;
#endif
}

void QR_MatchPreviousRow(const u16 e[6], int firstFalling, const EDGE_ITEM *items, i32 count, u16 matches[6],
                         i32 distances[6]) {
    QR_MatchPreviousRowAt(e, firstFalling, items, count, matches, distances, 1);
}

// Flattened: its nearest-edge look-ups cost more in their calls than inlined.
[[gnu::flatten]]
void QR_MatchPreviousRowAt(const u16 e[6], int firstFalling, const EDGE_ITEM *items, i32 count, u16 matches[6],
                           i32 distances[6], int towardsCentre) {
    i32 index[6];
    const i32 centre = (e[0] + e[5] + 1) >> 1;
    // The edges' searches start where the last one's did when they reach no lower.
    i32 from = 0, lastLo = 0;
    for (int i = 0; i < 6; ++i) {
        const i32 expected = towardsCentre != 0 ? (centre + 3 * e[i] + 2) >> 2 : e[i];
        if (items == nullptr) {
            index[i] = -1;
        } else {
            const i32 lo = expected - 128;
            from = FirstItemFrom(items, count, lo, i > 0 && lo >= lastLo ? from : 0);
            lastLo = lo;
            index[i] = NearestItemFrom(items, count, from, EdgeFalls(firstFalling, i), expected, expected + 128);
        }
        if (index[i] < 0) {
            matches[i] = 0;
            distances[i] = 255;
        } else {
            matches[i] = static_cast<u16>(ItemPosition(items[index[i]]));
            distances[i] = Abs(matches[i] - e[i]);
        }
    }
    if (items == nullptr) return;
    ResolveSharedMatches(index, matches, distances);
    EnforceIncreasing(index, matches, distances);
    RematchOrphans(e, firstFalling, items, count, index, matches, distances);
}

int QR_CheckRowPair(const u16 e[6], const u16 matches[6]) {
    const i32 c = Diff16(e[5], e[0]);
    if (c <= 300) return 1;
    if (matches[0] == 0 || matches[1] == 0 || matches[4] == 0 || matches[5] == 0) return 0;
    if (c > 500) {
        if (matches[2] == 0 || matches[3] == 0) return 0;
        if (QR_RatioTest(matches) != 0) return 1;
        if (c > 1300) return 0;
    }
    i32 delta[6];
    for (int i = 0; i < 6; ++i) delta[i] = matches[i] == 0 ? 255 : matches[i] - e[i];
    const int side = c <= 500 ? 2 : 3;
    i32 leftLo, leftHi, rightLo, rightHi;
    DeltaRange(delta, side, &leftLo, &leftHi);
    DeltaRange(delta + 6 - side, side, &rightLo, &rightHi);
    return (rightHi - rightLo) + (leftHi - leftLo) <= 80 && rightLo - leftHi < 26 ? 1 : 0;
}

// Flattened: the ratio test and the match with the previous row, called at every window,
// cost more in their calls than inlined.
[[gnu::flatten]] void QR_SearchRow(const EDGE_LINE *previous, const EDGE_LINE *current) {
    const u32 word = g_params.flagsWord[kSymQr];
    const bool darkOnLight = (word & kFlag2DDarkOnLight) != 0;
    const bool lightOnDark = (word & kFlag2DLightOnDark) != 0;
    if (!darkOnLight && !lightOnDark) return;
    if (current == nullptr || current->samples == nullptr) return;
    // Room for the candidate lanes past the last window (cleared: they are never taken).
    u16 positions[kQrMaxRowEdges + 16];
    i32 firstRising = 0;
    const i32 n = QR_CollectAlternatingEdges(current->edges, LineEdgeCount(current), positions, &firstRising);
    if (n < 6) return;
    std::memset(positions + n, 0, 16 * sizeof(u16));
    const EDGE_ITEM *prevItems = previous != nullptr ? previous->edges : nullptr;
    const i32 prevCount = LineEdgeCount(previous);
    // Windows eight at a time: those of a polarity searched for that the ratio test's first
    // tests leave (bit k is window base + k; even windows fall when the first edge does).
    const bool evenFalls = firstRising == 0;
    const u32 polarities = ((evenFalls ? darkOnLight : lightOnDark) ? 0x55u : 0u) |
                           ((evenFalls ? lightOnDark : darkOnLight) ? 0xAAu : 0u);
    for (i32 base = 0; base + 6 <= n; base += 8) {
        u32 windows = QR_RatioCandidates(positions + base) & polarities;
        if (n - 6 - base < 7) windows &= (2u << (n - 6 - base)) - 1;
        for (; windows != 0; windows &= windows - 1) {
            const i32 i = base + __builtin_ctz(windows);
            const int falling = EdgeFalls(firstRising == 0 ? 1 : 0, static_cast<int>(i)) ? 1 : 0;
            const u16 *e = positions + i;
            if (QR_RatioTest(e) == 0) continue;
            u16 matches[6];
            i32 distances[6];
            QR_MatchPreviousRow(e, falling, prevItems, prevCount, matches, distances);
            i32 x16 = WindowCentre(e), y16 = current->linePosition16;
            if (QR_CheckRowPair(e, matches) == 0) {
                // The expected edges lie an eighth of the width in from the sides and the search
                // reaches 8 px: on a pattern wider than some 64 px (8 px modules turned) the
                // edge straight above is out of reach and a noise edge is matched in its place.
                // On a wide window the match straight above is tried before the window is given up.
                bool pair = false;
                if (Diff16(e[5], e[0]) > kQrStraightAboveWidth) {
                    QR_MatchPreviousRowAt(e, falling, prevItems, prevCount, matches, distances, 0);
                    pair = QR_CheckRowPair(e, matches) != 0;
                }
                if (!pair && !CrossConfirms(current, e, falling == 0, &x16, &y16)) continue;
                QueueLateHit(current, e, falling == 0, x16, y16);
                continue;
            }
            QueueHit(current, e, falling == 0, x16, y16);
            if (QR_HitRingFull() != 0) return;
        }
    }
}

}  // namespace vexo
