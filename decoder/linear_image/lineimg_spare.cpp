/*
 * Holds small steps around the linear reader: most check their arguments or a count and then hand
 * over to another routine of the module, while a few do their own work on regions, stretches and
 * byte lines. The driver steps act on shared globals for output, state, regions and edge input, so
 * their answers depend on what ran before. LineImg_RecountStretches yields the common stretches
 * that LineImg_AverageWithinStretches takes, and both count positions from the middle line's
 * mapStart as 0.
 */
#include "linear_image/lineimg_spare.h"

#include <cstring>

#include "core/pixel.h"
#include "linear/line_driver.h"
#include "linear/line_edge_input.h"
#include "linear_image/lineimg_components.h"
#include "linear_image/lineimg_edges.h"
#include "linear_image/lineimg_profile.h"
#include "linear_image/lineimg_regions.h"
#include "linear_image/lineimg_thresholds.h"
#include "toolkit/profile.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

// The decoded flag is not touched, so LineImg_IsDecoded answers the same before and after.
void LineImg_ResetPartList() {
    LINEIMG_OUTPUT &o = g_lineImgOutput;
    o.partCount = 0;
    for (i32 k = 0; k < kLineImgPartCap; ++k) o.kinds[k] = o.ids[k] = o.lengths[k] = 0;
    std::memset(o.aimChars, 0, sizeof(o.aimChars));
}

int LineImg_DecodeRegionWhileRoom(LINEIMG_RUN *run) {
    if (run == nullptr || run->count >= run->limit) return 0;
    return LineImg_DecodeRegion(run);
}

// Each call runs the region search again; it does not merely look at the last result.
int LineImg_FoundRegions() { return LineImg_FindRegions() == 1 && g_lineImgRegions.count > 0 ? 1 : 0; }

// With 3 regions and nextRegion at 0, three calls answer 1 and the fourth answers 0, leaving
// nextRegion at 3.
int LineImg_NextRegion() {
    if (g_lineImgState.nextRegion >= g_lineImgRegions.count) return 0;
    ++g_lineImgState.nextRegion;
    return 1;
}

i32 LineImg_IsDecoded() { return g_lineImgOutput.decoded; }
i32 LineImg_GetComponentMode() { return g_lineImgState.componentMode; }
void LineImg_ResetLineDecoders() { Line_Reset(); }
void LineImg_SetSampleCount(u16 count) { g_lineEdgeInput.sampleCount = count; }

// The volatile counter makes each turn a real read and write, so the loop cannot be optimised
// away.
i32 LineImg_BusyWait(i32 count) {
    volatile i32 turns = 0;
    while (turns < count) turns = turns + 1;
    return turns;
}

// Without a cut, second is not written, so a caller must not read it on the strength of the answer
// 1.
i32 LineImg_CutRegionIfAsked(REGION_QUAD *region, const REGION_QUAD *box, REGION_QUAD *second, i32 cut) {
    return cut != 0 ? LineImg_CutRegion(region, box, second) : 1;
}

void LineImg_QuadCentre(const REGION_QUAD *quad, GEO_POINT *out) {
    if (quad == nullptr || out == nullptr) return;
    // The sums are 64 bits wide because four 32-bit coordinates can overflow an i32. The shift
    // rounds downwards: a sum of 41 gives 10, a sum of -1 gives -1.
    i64 x = 0, y = 0;
    for (const POINT_I32 &c : quad->c) x += c.x, y += c.y;
    *out = GEO_POINT{static_cast<i32>(x >> 2), static_cast<i32>(y >> 2)};
}

int LineImg_FindComponentAreaOlder(const REGION_QUAD *q, REGION_QUAD *area) {
    const u8 *image = Pix_GetImagePointer();
    if (q == nullptr || area == nullptr || image == nullptr) return 0;
    u8 samples[kComponentSamples];
    i32 edges[kComponentEdges];
    GEO_POINT l{}, r{};
    Geo_QuadSideMidpointsDiv(q, &l, &r);
    i32 n = Geo_SampleLine(image, &l, &r, samples, kComponentSamples);
    i32 minStep = 6;
    // The thresholds come from the middle line once and serve every outer line too, so that the
    // edge counts can be compared.
    const i32 ratio = LineImg_EstimateEdgeThresholds(samples, n, 6, 102, &minStep, 0);
    // With 41 edges half is 20, and the walk stops at the first line showing 19 or fewer. With 0
    // or 1 edges half is 0, so a line without edges does not stop it.
    const i32 half = Prof_FindFallingEdges(samples, n, ratio, minStep, edges, kComponentEdges / 2) / 2;
    GEO_POINT a{}, b{};
    for (i32 d = kComponentStep; d <= kComponentReach; d += kComponentStep) {
        // Each step is measured from the corner itself, not from the previous point, so rounding
        // does not build up along the walk.
        Geo_StepTowards(&q->c[0], &q->c[2], &a, -d);
        Geo_StepTowards(&q->c[1], &q->c[3], &b, -d);
        n = Geo_SampleLine(image, &a, &b, samples, kComponentSamples);
        if (Prof_FindFallingEdges(samples, n, ratio, minStep, edges, kComponentEdges) < half) break;
    }
    *area = REGION_QUAD{{a, b, q->c[0], q->c[1]}};
    return 1;
}

namespace {

// Both ends belong to the span. The 64-bit fields leave room for the products formed when
// positions are carried to the middle line.
struct Span {
    i64 from, to;
};

// Sorts spans by their start and merges those that overlap or touch; the new count.
i32 MergeSpans(Span *s, i32 n) {
    for (i32 i = 1; i < n; ++i) {
        for (i32 j = i; j > 0 && s[j].from < s[j - 1].from; --j) {
            const Span t = s[j];
            s[j] = s[j - 1];
            s[j - 1] = t;
        }
    }
    i32 kept = 0;
    // Merging in place works because kept never passes i. Spans 3..7 and 7..9 become 3..9, while
    // 3..7 and 8..9 stay apart; a span nested in the previous one does not shorten it.
    for (i32 i = 0; i < n; ++i) {
        if (kept > 0 && s[i].from <= s[kept - 1].to) {
            if (s[i].to > s[kept - 1].to) s[kept - 1].to = s[i].to;
        } else {
            s[kept++] = s[i];
        }
    }
    return kept;
}

// The parts of a (n spans) that lie in b (m spans), both merged; at most kAccStretchCap.
i32 IntersectSpans(const Span *a, i32 n, const Span *b, i32 m, Span *out) {
    i32 k = 0;
    for (i32 i = 0; i < n; ++i) {
        for (i32 j = 0; j < m && k < kAccStretchCap; ++j) {
            const i64 from = a[i].from > b[j].from ? a[i].from : b[j].from;
            const i64 to = a[i].to < b[j].to ? a[i].to : b[j].to;
            // A single shared point counts as a span. out is filled while a and b are still being
            // read, so it must be a separate array.
            if (from <= to) out[k++] = {from, to};
        }
    }
    return k;
}

}  // namespace

// Rewrites the stretches and interval counts of acc as it goes. On an early 0 the lines already
// handled keep their merged form and the later ones stay as they were.
i32 LineImg_RecountStretches(LINEIMG_ACCUMULATOR *acc, u16 common[kAccStretchCap][2]) {
    if (acc == nullptr || common == nullptr || acc->lineCount <= 0 || acc->first < 0 ||
        acc->first + acc->lineCount > kAccLines)
        return 0;
    const i64 span = static_cast<i64>(acc->lines[kAccMiddle].mapEnd) - acc->lines[kAccMiddle].mapStart;
    Span shared[kAccStretchCap];
    // -1 differs from 0 here: the first line's spans are taken whole, whereas 0 means that nothing
    // is common any more.
    i32 sharedCount = -1;  // none taken yet
    for (i32 m = acc->first; m < acc->first + acc->lineCount; ++m) {
        LINEIMG_ACC_LINE &line = acc->lines[m];
        const i32 n = line.intervals < kAccStretchCap ? line.intervals : kAccStretchCap;
        Span own[kAccStretchCap];
        for (i32 k = 0; k < n; ++k) own[k] = {line.stretches[k][0], line.stretches[k][1]};
        const i32 merged = MergeSpans(own, n);
        for (i32 k = 0; k < merged; ++k) {
            // Merging only picks among existing bounds, so the values fit the 16 bits they came
            // from.
            line.stretches[k][0] = static_cast<u16>(own[k].from);
            line.stretches[k][1] = static_cast<u16>(own[k].to);
        }
        line.intervals = static_cast<u8>(merged);
        const i64 lineSpan = static_cast<i64>(line.mapEnd) - line.mapStart;
        if (lineSpan == 0 || span == 0) return 0;
        // Into the middle line's positions.
        for (i32 k = 0; k < merged; ++k) {
            // With a middle map 200 long and a line map from 100 to 200, the stretch 120..150
            // becomes 40..100.
            i64 a = (own[k].from - line.mapStart) * span / lineSpan;
            i64 b = (own[k].to - line.mapStart) * span / lineSpan;
            // A map that runs backwards swaps the two ends, and the later steps need from <= to.
            own[k] = {a < b ? a : b, a < b ? b : a};
        }
        // A second merge is needed because truncation can make spans meet and a reversed map turns
        // their order round. Scaled by a half, 0..4 and 5..8 become 0..2 and 2..4, hence 0..4.
        const i32 carried = MergeSpans(own, merged);
        if (sharedCount < 0) {
            for (i32 k = 0; k < carried; ++k) shared[k] = own[k];
            sharedCount = carried;
        } else {
            Span next[kAccStretchCap];
            // The intersection fills next before MergeSpans runs on it, as arguments are evaluated
            // before the call.
            sharedCount = MergeSpans(next, IntersectSpans(shared, sharedCount, own, carried, next));
            for (i32 k = 0; k < sharedCount; ++k) shared[k] = next[k];
        }
        if (sharedCount == 0) return 0;
    }
    i32 kept = 0;
    for (i32 k = 0; k < sharedCount; ++k) {
        // Spans wholly outside the 16-bit range are dropped and the others clipped to it, so the
        // answer can be smaller than sharedCount.
        if (shared[k].to < 0 || shared[k].from > 0xFFFF) continue;
        common[kept][0] = static_cast<u16>(shared[k].from < 0 ? 0 : shared[k].from);
        common[kept][1] = static_cast<u16>(shared[k].to > 0xFFFF ? 0xFFFF : shared[k].to);
        ++kept;
    }
    return kept;
}

i32 LineImg_AverageWithinStretches(const LINEIMG_ACCUMULATOR *acc, i32 first, i32 end, i32 step, i32 length,
                                   const u16 common[kAccStretchCap][2], i32 commonCount, u16 *out, u8 *counts,
                                   i32 *max, i32 *min) {
    if (acc == nullptr || common == nullptr || out == nullptr || counts == nullptr || max == nullptr ||
        min == nullptr || length <= 0 || first < 0 || end > kAccLines)
        return 0;
    if (LineImg_AverageProfiles(acc->lines, first, end, step, length, out, counts, max, min) == 0) return 0;
    // The extremes from the averaging cover the whole length, so they are started afresh and taken
    // from the kept entries alone. If none is kept they stay at 0 and 0xFFFF.
    const i64 span = static_cast<i64>(acc->lines[kAccMiddle].mapEnd) - acc->lines[kAccMiddle].mapStart;
    *max = 0;
    *min = 0xFFFF;
    bool any = false;
    for (i32 u = 0; u < length; ++u) {
        // With a span of 200 and a length of 100, entry 30 lies at position 60.
        const i64 at = span * u / length;
        bool inside = false;
        for (i32 k = 0; k < commonCount && k < kAccStretchCap && !inside; ++k)
            inside = at >= common[k][0] && at <= common[k][1];
        // Only the value is blanked; counts keeps what the averaging wrote for this entry.
        if (!inside) out[u] = kAccNoValue;
        if (out[u] == kAccNoValue) continue;
        *max = out[u] > *max ? out[u] : *max;
        *min = out[u] < *min ? out[u] : *min;
        any = true;
    }
    return any ? 1 : 0;
}

namespace {

// Whether the run's two results share their internal id, by a small tally of the ids.
bool SameId(const LINEIMG_RUN *run) {
    if (run == nullptr || run->count != 2) return false;
    i32 ids[kLineImgResultCap] = {}, counts[kLineImgResultCap] = {}, kinds = 0;
    for (i32 r = 0; r < run->count; ++r) {
        i32 k = 0;
        while (k < kinds && ids[k] != run->id[r]) ++k;
        if (k == kinds) ids[kinds++] = run->id[r];
        ++counts[k];
    }
    // The first slot belongs to the first result's id, so it reaches 2 only when the second result
    // has that id too.
    return counts[0] == 2;
}

}  // namespace

// SameId also refuses a null run and a count other than 2, so the join is not entered in those
// cases.
int LineImg_JoinTwoSameId(LINEIMG_RUN *run) { return SameId(run) ? LineImg_TryJoinTwo(run) : 0; }

int LineImg_JoinFallbackSameId(LINEIMG_RUN *run) { return SameId(run) ? LineImg_TryJoinFallback(run) : 0; }

int LineImg_SameOrientationOfTwo(const LINEIMG_RUN *run) {
    if (run == nullptr || run->count != 2) return 0;
    return LineImg_SameOrientation(run->quad, run->orientation);
}

// Two empty texts count as equal when both pointers are set.
int LineImg_SameBytes(const u8 *a, i32 lengthA, const u8 *b, i32 lengthB) {
    if (a == nullptr || b == nullptr || lengthA != lengthB || lengthA < 0) return 0;
    return std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0 ? 1 : 0;
}

i32 LineImg_WriteWidths16(const u16 *edges, i32 count, LINEIMG_LINE_RECORD *record) {
    // The upper limit keeps the two half-size arrays below from overflowing.
    if (edges == nullptr || count < 2 || count % 2 != 0 || count > kLineEdgeRoom) return 0;
    for (i32 k = 1; k < count; ++k)
        if (edges[k] <= edges[k - 1]) return 0;
    i32 starts[kLineEdgeRoom / 2], ends[kLineEdgeRoom / 2];
    const i32 m = count / 2;
    // Edges 10, 14, 20, 23 split into starts 10, 20 and ends 14, 23. The strict increase checked
    // above makes each bar and gap at least 1 wide.
    for (i32 k = 0; k < m; ++k) {
        starts[k] = edges[2 * k];
        ends[k] = edges[2 * k + 1];
    }
    return LineImg_WriteWidths(starts, ends, m, record);
}

void LineImg_Smooth121(u8 *line, i32 n) {
    if (line == nullptr || n < 3) return;
    // Keeps the unsmoothed left neighbour, since line[k - 1] is already overwritten. From 0, 100,
    // 0, 0 the inner samples become 50 and 25; reading back the smoothed 50 would give 12 for the
    // second.
    i32 before = line[0];
    for (i32 k = 1; k + 1 < n; ++k) {
        const i32 here = line[k];
        line[k] = static_cast<u8>((before + 2 * here + line[k + 1]) >> 2);
        before = here;
    }
}

// memmove lets the two ranges overlap. Copying 0 bytes answers 0, the same as a refusal.
i32 LineImg_CopyBytes(u8 *dst, i32 capacity, const u8 *src, i32 n) {
    if (dst == nullptr || src == nullptr || n < 0 || n > capacity) return 0;
    std::memmove(dst, src, static_cast<size_t>(n));
    return n;
}

// The minimum of bars that the alternation keeps a line for.
constexpr i32 kGuardMinEdges = 8;

i32 LineImg_IntersectEdgesGuarded(i32 *posA, i32 *stepA, i32 countA, i32 *posB, i32 *stepB, i32 countB) {
    if (countA <= 0 || countB <= 0) return 0;
    return LineImg_IntersectEdges(posA, stepA, countA, posB, stepB, countB);
}

i32 LineImg_AlternateEdgesGuarded(i32 *risePos, i32 *riseStep, i32 riseCount, i32 *fallPos, i32 *fallStep,
                                  i32 fallCount) {
    // This also catches zero and negative counts; 8 edges on both sides is the smallest case
    // passed on.
    if (riseCount < kGuardMinEdges || fallCount < kGuardMinEdges) return 0;
    return LineImg_AlternateEdges(risePos, riseStep, riseCount, fallPos, fallStep, fallCount);
}

i32 LineImg_CountByteTransitionsGuarded(const u8 *span, i32 length, i32 max, i32 min) {
    if (span == nullptr || length <= 0) return 0;
    return LineImg_CountByteTransitions(span, length, max, min);
}

i32 LineImg_CountProfileTransitionsGuarded(const u16 *span, i32 length, i32 max, i32 min) {
    if (span == nullptr || length <= 0) return 0;
    return LineImg_CountProfileTransitions(span, length, max, min);
}

}  // namespace vexo
