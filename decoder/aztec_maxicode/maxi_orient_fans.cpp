/*
 * Casts rays from the bulls-eye centre over its left half, pairs the dark points found on them
 * with those on the opposite side and hands the pairs to the classification. Maxi_FindOrientation
 * drives this: both fans are cast and cleaned, then Maxi_FitOrientationPattern gets the first try,
 * and only when it fails are pairs built, analysed and resolved into axes. The points of a fan
 * stand in one flat list divided by per-ray counts, so unwanted points are marked invalid, not
 * removed, until Maxi_PairModulePoints packs the lists.
 */
#include <cstdint>

#include "aztec_maxicode/maxi_orient.h"
#include "aztec_maxicode/maxi_refine.h"
#include "core/pixel.h"
#include "datamatrix/dm_locate.h"

namespace vexo {

namespace {

constexpr GEO_POINT kInvalid{-1, -1};
// Ring pitches above this (1/16 pixel) reach past any frame: twelve of them span more than
// 4,096 pixels.
constexpr i32 kMaxPitch = 16 * 341;

bool Valid(const GEO_POINT &p) { return !(p.x == -1 && p.y == -1); }

i32 Abs32(i32 v) { return v < 0 ? -v : v; }
i64 Abs64(i64 v) { return v < 0 ? -v : v; }
// Both caps keep the later casts to i32 in range; up to 2^24 a float also still holds every whole
// number.
constexpr double kMaxSteps = 1 << 24;
constexpr float kMaxAlong = 1 << 24;

// Offset of each ray's first point, walking the per-ray counts; -1 when a count would lead
// past the list.
i32 NextOffset(i32 offset, i32 count) {
    // Subtracting instead of adding keeps a huge count from overflowing the sum.
    if (offset < 0 || count < 0 || count > kMaxiFanEntries - offset) return -1;
    return offset + count;
}

// rayCount has to start at 0, because Maxi_CastRayFan adds to it and uses it as the offset for its
// next side.
void BindFan(MAXI_FAN_LISTS *lists, MAXI_RAY_FAN *fan) {
    *fan = MAXI_RAY_FAN{lists->forward,        lists->opposite,        lists->forwardCounts, lists->oppositeCounts,
                        lists->forwardPitches, lists->oppositePitches, 0,                    0,
                        0};
}

}  // namespace

MAXI_ORIENT_SCRATCH *Maxi_OrientScratch(i32 scratchOffset) {
    if (scratchOffset < 0) return nullptr;
    // The sum is formed in 64 bits, so an offset near the i32 limit cannot wrap round.
    u8 *work = Pix_WorkMemory(static_cast<i64>(scratchOffset) + kMaxiScratchBytes);
    if (work == nullptr) return nullptr;
    u8 *at = work + scratchOffset;
    if (reinterpret_cast<uintptr_t>(at) % alignof(MAXI_ORIENT_SCRATCH) != 0) return nullptr;
    return reinterpret_cast<MAXI_ORIENT_SCRATCH *>(at);
}

// Half a pitch in whole pixels is pitch / 32, so pitch 64 gives steps of 2, and a box height of 48
// gives 25 targets at offsets 0 to 48. The height limits the horizontal side too, which fits
// because the boxes passed in are square. The corner c[0] can be aimed at from both sides;
// near-equal pairs are merged later.
i32 Maxi_FanTargets(const REGION_QUAD *box, i32 pitch, i32 downward, i32 end, GEO_POINT *targets) {
    if (box == nullptr || targets == nullptr) return 0;
    const POINT_I32 &tl = box->c[0];
    const POINT_I32 &bl = box->c[2];
    const i32 h = Abs32(tl.y - bl.y);
    const float f = static_cast<float>(pitch) * 0.03125f;
    const POINT_I32 start = end != 0 ? tl : bl;
    targets[0] = GEO_POINT{start.x, start.y};
    i32 n = 1;
    float along = 0.0f;
    for (i32 k = 1; n < kMaxiFanTargets; ++k) {
        along += f;
        if (along > kMaxAlong) break;
        const i32 l = static_cast<i32>(along + 0.5f);
        // The first step is taken even past the box, so a side gets at least two targets unless
        // the length cap steps in.
        if (k > 1 && l > h) break;
        if (end != 0) {
            targets[n++] = GEO_POINT{start.x + l, start.y};
        } else {
            targets[n++] = GEO_POINT{start.x, downward != 0 ? start.y + l : start.y - l};
        }
    }
    return n;
}

i32 Maxi_CastRayList(const GEO_POINT *centre, const GEO_POINT *targets, i32 count, GEO_POINT *points, i32 *pitches,
                     i32 *rays, i32 *counts, i32 capacity) {
    if (rays != nullptr) *rays = 0;
    if (centre == nullptr || targets == nullptr || points == nullptr || pitches == nullptr || rays == nullptr ||
        counts == nullptr) {
        return 0;
    }
    const GEO_POINT from{centre->x >> 4, centre->y >> 4};
    i32 kept = 0;
    i32 total = 0;
    for (i32 t = 0; t < count && kept < capacity; ++t) {
        GEO_POINT found[kMaxiRayModules];
        i32 n = 0;
        const i32 pitch = Maxi_MeasureRay(&from, &targets[t], 1, found, &n, kMaxiRayModules, 0);
        // A pitch of 15 or less is under one pixel. Such a ray is skipped and the next one tried,
        // whereas a full list ends the loop.
        if (pitch <= 15 || n < 1) continue;
        // With capacity 64 and 62 points written, a ray with two points ends the list, so the
        // total stays at 63 or less.
        if (total + n >= capacity) break;
        for (i32 k = 0; k < n; ++k) points[total + k] = found[k];
        pitches[kept] = pitch;
        counts[kept] = n;
        ++kept;
        total += n;
    }
    *rays = kept;
    return total;
}

i32 Maxi_CastRayFan(const GEO_POINT *centre, i32 pitch, const REGION_QUAD *box, i32 downward, GEO_POINT *points,
                    i32 *pitches, i32 *counts, i32 *rays, i32 capacity) {
    if (centre == nullptr || box == nullptr || points == nullptr || pitches == nullptr || counts == nullptr ||
        rays == nullptr) {
        return 0;
    }
    GEO_POINT targets[kMaxiFanTargets];
    i32 written = 0;
    for (i32 end = 0; end <= 1; ++end) {
        const i32 n = Maxi_FanTargets(box, pitch, downward, end, targets);
        // Each kept ray holds at least one point, so the rays never outrun the points.
        i32 kept = 0;
        // The second side goes on where the first stopped: points by written, pitches and counts
        // by *rays, and only the capacity left over is offered.
        written += Maxi_CastRayList(centre, targets, n, points + written, pitches + *rays, &kept, counts + *rays,
                                    capacity - written);
        *rays += kept;
    }
    return written;
}

i32 Maxi_CastOppositeRay(const GEO_POINT *point, const GEO_POINT *centre, GEO_POINT *points, i32 *pitch) {
    if (point == nullptr || centre == nullptr || points == nullptr || pitch == nullptr) return 0;
    const i64 dx = Abs64(static_cast<i64>(point->x) - centre->x);
    const i64 dy = Abs64(static_cast<i64>(point->y) - centre->y);
    const double l = static_cast<double>(dx > dy ? dx : dy);
    // Points come from the frame; the bound only keeps far ones from overflowing.
    const double steps = 2.6 * l < kMaxSteps ? 2.6 * l : kMaxSteps;
    GEO_POINT q{};
    // The steps count from the point, not from the centre: at distance 400 they are 1040, of which
    // 400 reach the centre and 640 go beyond it.
    DM_PointAlongSegment(*point, *centre, static_cast<i32>(steps), &q);
    const GEO_POINT from{centre->x >> 4, centre->y >> 4};
    const GEO_POINT to{q.x >> 4, q.y >> 4};
    i32 n = 0;
    *pitch = Maxi_MeasureRay(&from, &to, 1, points, &n, kMaxiRayModules, 0);
    return *pitch > 15 ? n : 0;
}

i32 Maxi_CastOppositeRays(const GEO_POINT *centre, const GEO_POINT *forward, const i32 *forwardCounts, i32 rays,
                          GEO_POINT *opposite, i32 *pitches, i32 *counts, i32 capacity) {
    if (centre == nullptr || forward == nullptr || forwardCounts == nullptr || opposite == nullptr ||
        pitches == nullptr || counts == nullptr) {
        return 0;
    }
    i32 total = 0;
    i32 at = 0;
    for (i32 r = 0; r < rays && r < kMaxiFanEntries; ++r) {
        const i32 next = NextOffset(at, forwardCounts[r]);
        counts[r] = 0;
        pitches[r] = 0;
        if (next < 0 || forwardCounts[r] < 1) {
            // A count that does not fit moves the offset to the end of the list, so each later ray
            // that claims points fails too and gets count 0.
            at = next < 0 ? kMaxiFanEntries : next;
            continue;
        }
        GEO_POINT found[kMaxiRayModules];
        i32 pitch = 0;
        const i32 n = Maxi_CastOppositeRay(&forward[at], centre, found, &pitch);
        pitches[r] = pitch;
        at = next;
        // A ray whose points do not fit adds none: its forward points are dropped as unpaired.
        if (n > capacity - total) continue;
        for (i32 k = 0; k < n; ++k) opposite[total + k] = found[k];
        counts[r] = n;
        total += n;
    }
    return total;
}

void Maxi_DropLightPoints(GEO_POINT *points, i32 count) {
    if (points == nullptr) return;
    const i32 t = g_maxiGrid.threshold;
    for (i32 k = 0; k < count; ++k) {
        // The frame test comes first, so no pixel is read for a point outside. A grey equal to the
        // threshold counts as light.
        if (Maxi_PointInFrame16(&points[k]) == 0 || Maxi_PixelAt16(&points[k]) >= t) points[k] = kInvalid;
    }
}

// Has to run after Maxi_DropLightPoints on both lists, as it judges a ray by the valid points it
// has left. One per side is enough; a ray whose opposite count is 0 loses its forward points here.
void Maxi_DropUnpairedRays(const i32 *forwardCounts, const i32 *oppositeCounts, GEO_POINT *forward,
                           GEO_POINT *opposite, i32 rays) {
    if (forwardCounts == nullptr || oppositeCounts == nullptr || forward == nullptr || opposite == nullptr) return;
    i32 f = 0;
    i32 o = 0;
    for (i32 r = 0; r < rays && r < kMaxiFanEntries; ++r) {
        const i32 nf = NextOffset(f, forwardCounts[r]);
        const i32 no = NextOffset(o, oppositeCounts[r]);
        if (nf < 0 || no < 0) return;
        bool anyForward = false;
        bool anyOpposite = false;
        for (i32 k = f; k < nf; ++k) anyForward = anyForward || Valid(forward[k]);
        for (i32 k = o; k < no; ++k) anyOpposite = anyOpposite || Valid(opposite[k]);
        if (!(anyForward && anyOpposite)) {
            for (i32 k = f; k < nf; ++k) forward[k] = kInvalid;
            for (i32 k = o; k < no; ++k) opposite[k] = kInvalid;
        }
        f = nf;
        o = no;
    }
}

namespace {

// The last valid point of entries from .. to - 1, or the invalid point.
GEO_POINT LastValid(const GEO_POINT *list, i32 from, i32 to) {
    GEO_POINT last = kInvalid;
    for (i32 k = from; k < to; ++k)
        if (Valid(list[k])) last = list[k];
    return last;
}

bool Near48(const GEO_POINT &p, const GEO_POINT &q) { return Abs32(p.x - q.x) <= 48 && Abs32(p.y - q.y) <= 48; }

GEO_POINT Mid(const GEO_POINT &p, const GEO_POINT &q) { return GEO_POINT{(p.x + q.x) / 2, (p.y + q.y) / 2}; }

}  // namespace

// Collects the pairs in the scratch first and only then writes them back, so no unread entry of
// the fan is overwritten. Afterwards the per-ray counts no longer divide the point lists.
i32 Maxi_PairModulePoints(MAXI_RAY_FAN *fan, i32 scratchOffset) {
    MAXI_ORIENT_SCRATCH *scratch = Maxi_OrientScratch(scratchOffset);
    if (fan == nullptr || scratch == nullptr) return 0;
    MAXI_RAY_PAIR *pairs = scratch->analysis.pairs;
    i32 n = 0;
    i32 f = 0;
    i32 o = 0;
    for (i32 r = 0; r < fan->rayCount && r < kMaxiFanEntries; ++r) {
        const i32 nf = NextOffset(f, fan->forwardCounts[r]);
        const i32 no = NextOffset(o, fan->oppositeCounts[r]);
        if (nf < 0 || no < 0) break;
        const GEO_POINT pf = LastValid(fan->forward, f, nf);
        const GEO_POINT po = LastValid(fan->opposite, o, no);
        f = nf;
        o = no;
        if (!Valid(pf) || !Valid(po)) continue;
        MAXI_RAY_PAIR &p = pairs[n++];
        p = MAXI_RAY_PAIR{pf, po, fan->forwardPitches[r], fan->oppositePitches[r], 1};
        Maxi_DarkCentroid(&pf, p.forwardPitch, &p.forward);
        Maxi_DarkCentroid(&po, p.oppositePitch, &p.opposite);
    }
    // Neighbours within three pixels on both sides become one pair. The absorbed pair is marked
    // invalid and skipped in the next step, so a pair takes in one neighbour at most: four close
    // pairs in a row become two.
    for (i32 k = 1; k < n; ++k) {
        MAXI_RAY_PAIR &a = pairs[k - 1];
        MAXI_RAY_PAIR &b = pairs[k];
        if (a.valid == 0 || b.valid == 0) continue;
        if (!Near48(a.forward, b.forward) || !Near48(a.opposite, b.opposite)) continue;
        a.forward = Mid(a.forward, b.forward);
        a.opposite = Mid(a.opposite, b.opposite);
        b.valid = 0;
    }
    i32 kept = 0;
    for (i32 k = 0; k < n; ++k) {
        if (pairs[k].valid == 0) continue;
        fan->forward[kept] = pairs[k].forward;
        fan->opposite[kept] = pairs[k].opposite;
        fan->forwardPitches[kept] = pairs[k].forwardPitch;
        fan->oppositePitches[kept] = pairs[k].oppositePitch;
        ++kept;
    }
    fan->forwardTotal = kept;
    fan->oppositeTotal = kept;
    return 1;
}

i32 Maxi_FindOrientation(i32 pitch, const GEO_POINT *centre, i32 scratchOffset) {
    MAXI_ORIENT_SCRATCH *scratch = Maxi_OrientScratch(scratchOffset);
    if (centre == nullptr || scratch == nullptr || g_image.data == nullptr) return 0;
    if (pitch <= 0 || pitch > kMaxPitch) return 0;
    const i32 cx = centre->x >> 4;
    const i32 cy = centre->y >> 4;
    // Twelve pitches in whole pixels, rounded: pitch 64 gives 48, pitch 50 gives 38.
    const i32 e = (12 * pitch + 8) / 16;
    // In both boxes c[0] is the far corner and c[2] the point level with the centre. The lower box
    // is the upper one mirrored, and k serves as the downward flag.
    const REGION_QUAD boxes[2] = {{{{cx - e, cy - e}, {cx, cy - e}, {cx - e, cy}, {cx, cy}}},
                                  {{{cx - e, cy + e}, {cx, cy + e}, {cx - e, cy}, {cx, cy}}}};
    MAXI_RAY_FAN fans[2];
    for (i32 k = 0; k < 2; ++k) {
        MAXI_RAY_FAN &fan = fans[k];
        BindFan(&scratch->fans[k], &fan);
        fan.forwardTotal = Maxi_CastRayFan(centre, pitch, &boxes[k], k, fan.forward, fan.forwardPitches,
                                           fan.forwardCounts, &fan.rayCount, kMaxiFanEntries);
        fan.oppositeTotal = Maxi_CastOppositeRays(centre, fan.forward, fan.forwardCounts, fan.rayCount, fan.opposite,
                                                  fan.oppositePitches, fan.oppositeCounts, kMaxiFanEntries);
    }
    Maxi_DropLightPoints(fans[0].forward, fans[0].forwardTotal);
    Maxi_DropLightPoints(fans[1].forward, fans[1].forwardTotal);
    Maxi_DropLightPoints(fans[0].opposite, fans[0].oppositeTotal);
    Maxi_DropLightPoints(fans[1].opposite, fans[1].oppositeTotal);
    for (MAXI_RAY_FAN &fan : fans) {
        Maxi_DropUnpairedRays(fan.forwardCounts, fan.oppositeCounts, fan.forward, fan.opposite, fan.rayCount);
    }
    // The pattern fitted whole places the points first: at 3-5 px per module a ray's module
    // points and pitch are a pixel off, and the points the axes give, though on their
    // modules, lead the ring walk astray more often than the fit's; real bulls-eyes also
    // stand in other proportions to the grid than the ring pitch says. The fans and axes
    // remain for a bulls-eye whose pattern does not stand apart.
    if (Maxi_FitOrientationPattern(pitch, centre) != 0) return 1;
    MAXI_AXIS class1[kMaxiAxes];
    MAXI_AXIS class2[kMaxiAxes];
    i32 count1 = 0;
    i32 count2 = 0;
    // Each fan is paired and analysed before the next, because the pair list and the side records
    // share one scratch area. At most three axes of each class per fan are appended, so six places
    // suffice.
    for (MAXI_RAY_FAN &fan : fans) {
        Maxi_PairModulePoints(&fan, scratchOffset);
        i32 n1 = 0;
        i32 n2 = 0;
        Maxi_AnalysePairs(&fan, centre, scratchOffset, class1 + count1, class2 + count2, &n1, &n2, kMaxiAxesPerFan);
        count1 += n1;
        count2 += n2;
    }
    // Both fans aim a ray along the row through the centre, so the same axis can turn up in each;
    // such copies are merged before pairing.
    return Maxi_ResolveAxes(class1, class2, count1, count2, centre);
}

}  // namespace vexo
