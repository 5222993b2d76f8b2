#include "linear_image/lineimg_spare.h"

#include <cstring>

#include "core/pixel.h"
#include "linear/line_edge_input.h"
#include "linear_image/lineimg_components.h"
#include "linear_image/lineimg_edges.h"
#include "linear_image/lineimg_regions.h"
#include "linear_image/lineimg_thresholds.h"
#include "toolkit/profile.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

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

int LineImg_FoundRegions() { return LineImg_FindRegions() == 1 && g_lineImgRegions.count > 0 ? 1 : 0; }

int LineImg_NextRegion() {
    if (g_lineImgState.nextRegion >= g_lineImgRegions.count) return 0;
    ++g_lineImgState.nextRegion;
    return 1;
}

i32 LineImg_CutRegionIfAsked(REGION_QUAD *region, const REGION_QUAD *box, REGION_QUAD *second, i32 cut) {
    return cut != 0 ? LineImg_CutRegion(region, box, second) : 1;
}

void LineImg_QuadCentre(const REGION_QUAD *quad, GEO_POINT *out) {
    if (quad == nullptr || out == nullptr) return;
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
    const i32 ratio = LineImg_EstimateEdgeThresholds(samples, n, 6, 102, &minStep, 0);
    const i32 half = Prof_FindFallingEdges(samples, n, ratio, minStep, edges, kComponentEdges / 2) / 2;
    GEO_POINT a{}, b{};
    for (i32 d = kComponentStep; d <= kComponentReach; d += kComponentStep) {
        Geo_StepTowards(&q->c[0], &q->c[2], &a, -d);
        Geo_StepTowards(&q->c[1], &q->c[3], &b, -d);
        n = Geo_SampleLine(image, &a, &b, samples, kComponentSamples);
        if (Prof_FindFallingEdges(samples, n, ratio, minStep, edges, kComponentEdges) < half) break;
    }
    *area = REGION_QUAD{{a, b, q->c[0], q->c[1]}};
    return 1;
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
    return counts[0] == 2;
}

}  // namespace

int LineImg_JoinTwoSameId(LINEIMG_RUN *run) { return SameId(run) ? LineImg_TryJoinTwo(run) : 0; }

int LineImg_JoinFallbackSameId(LINEIMG_RUN *run) { return SameId(run) ? LineImg_TryJoinFallback(run) : 0; }

int LineImg_SameOrientationOfTwo(const LINEIMG_RUN *run) {
    if (run == nullptr || run->count != 2) return 0;
    return LineImg_SameOrientation(run->quad, run->orientation);
}

int LineImg_SameBytes(const u8 *a, i32 lengthA, const u8 *b, i32 lengthB) {
    if (a == nullptr || b == nullptr || lengthA != lengthB || lengthA < 0) return 0;
    return std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0 ? 1 : 0;
}

i32 LineImg_WriteWidths16(const u16 *edges, i32 count, LINEIMG_LINE_RECORD *record) {
    if (edges == nullptr || count < 2 || count % 2 != 0 || count > kLineEdgeRoom) return 0;
    for (i32 k = 1; k < count; ++k)
        if (edges[k] <= edges[k - 1]) return 0;
    i32 starts[kLineEdgeRoom / 2], ends[kLineEdgeRoom / 2];
    const i32 m = count / 2;
    for (i32 k = 0; k < m; ++k) {
        starts[k] = edges[2 * k];
        ends[k] = edges[2 * k + 1];
    }
    return LineImg_WriteWidths(starts, ends, m, record);
}

void LineImg_Smooth121(u8 *line, i32 n) {
    if (line == nullptr || n < 3) return;
    i32 before = line[0];
    for (i32 k = 1; k + 1 < n; ++k) {
        const i32 here = line[k];
        line[k] = static_cast<u8>((before + 2 * here + line[k + 1]) >> 2);
        before = here;
    }
}

i32 LineImg_CopyBytes(u8 *dst, i32 capacity, const u8 *src, i32 n) {
    if (dst == nullptr || src == nullptr || n < 0 || n > capacity) return 0;
    std::memmove(dst, src, static_cast<size_t>(n));
    return n;
}

}  // namespace vexo
