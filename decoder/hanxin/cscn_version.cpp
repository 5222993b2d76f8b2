// Candidate versions of an arranged group. Small symbols (classes 1-3) are read: the function
// information beside the four finders is sampled for each version of the range under a
// perspective fitted to the reference cells. Larger symbols are judged by how well each
// version's node spacing explains the reference cells.
#include <cmath>

#include "core/pixel.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_finder.h"
#include "hanxin/cscn_tables.h"

namespace vexo {

namespace {

// Offsets in modules from each corner cell, x before y, ordered as the bits are read. Each row is
// the one above turned a quarter: (x, y) becomes (-y, x), so (1, 8) in the first row gives (-8, 1)
// in the second. The order matters as much as the places, since the samples are joined into bit
// strings by index.
constexpr i8 kRegions[4][kCscnFunctionBits][2] = {
    {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {8, 7}, {8, 6}, {8, 5}, {8, 4}, {8, 3},
     {8, 2}, {8, 1}, {8, 0}},
    {{-8, 0}, {-8, 1}, {-8, 2}, {-8, 3}, {-8, 4}, {-8, 5}, {-8, 6}, {-8, 7}, {-8, 8}, {-7, 8}, {-6, 8}, {-5, 8},
     {-4, 8}, {-3, 8}, {-2, 8}, {-1, 8}, {0, 8}},
    {{0, -8}, {-1, -8}, {-2, -8}, {-3, -8}, {-4, -8}, {-5, -8}, {-6, -8}, {-7, -8}, {-8, -8}, {-8, -7}, {-8, -6},
     {-8, -5}, {-8, -4}, {-8, -3}, {-8, -2}, {-8, -1}, {-8, 0}},
    {{8, 0}, {8, -1}, {8, -2}, {8, -3}, {8, -4}, {8, -5}, {8, -6}, {8, -7}, {8, -8}, {7, -8}, {6, -8}, {5, -8},
     {4, -8}, {3, -8}, {2, -8}, {1, -8}, {0, -8}},
};

constexpr i32 kPerspectiveScale = 1 << 20;
// Room for the widest search here: CSCN_EstimateVersionSmall tries at most 20 versions and
// ReadVersion adds at most two entries for each.
constexpr i32 kMaxCandidates = 40;
// Stands in for a point that cannot be sampled. A region made only of this grey has no contrast
// and thresholds to all zeros.
constexpr i32 kDefaultGrey = 128;

struct Candidate {
    i32 version;
    i32 level;
    i32 mask;
};

struct CandidateList {
    Candidate at[kMaxCandidates];
    i32 n = 0;
    // Entries outside the symbol's current version range are dropped, which also discards an unset
    // version 0 when the range starts at 1 or above. Duplicates are kept.
    void Add(const CSCN_SYMBOL *s, i32 v, i32 level, i32 mask) {
        if (v < s->minVersion || v > s->maxVersion || n >= kMaxCandidates) return;
        at[n++] = Candidate{v, level, mask};
    }
};

// The version taken: one candidate, its level and mask as the decoder's hints.
void Take(CSCN_SYMBOL *s, i32 v, i32 level, i32 mask) {
    // The range collapses to the one version, so code that later reads either the range or the
    // candidate array sees the same answer.
    s->minVersion = s->maxVersion = v;
    s->minSize = s->maxSize = CSCN_SizeOfVersion(v);
    s->functionInfoFound = 1;
    s->levelHint = level;
    s->maskHint = mask;
    s->candidateVersions[0] = static_cast<u8>(v);
    s->candidateCount = 1;
}

// The entry whose size lies nearest the size estimate (the first on a tie).
void TakeNearest(CSCN_SYMBOL *s, const CandidateList &list) {
    if (list.n <= 0) return;
    i32 best = 0;
    i32 bestDiff = 0x7FFFFFFF;
    for (i32 i = 0; i < list.n; ++i) {
        // With a size estimate of 50, entries of size 47 and 53 both differ by 3 and the earlier
        // one stays, because the test below is strict.
        i32 d = CSCN_SizeOfVersion(list.at[i].version) - s->size;
        d = d < 0 ? -d : d;
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    Take(s, list.at[best].version, list.at[best].level, list.at[best].mask);
}

i32 SampleAt16(f32 x, f32 y) {
    // Not finite or beyond the frame: the default, with no conversion to integer.
    if (!std::isfinite(x) || !std::isfinite(y)) return kDefaultGrey;
    // Coordinates are in sixteenths of a pixel, so the frame limits are scaled by 16 before
    // comparing. A NaN would pass the comparisons below, since each is false for it; the finite
    // check above has to come first.
    const f32 w = static_cast<f32>(g_image.width) * 16.0f, h = static_cast<f32>(g_image.height) * 16.0f;
    if (x < 0.0f || y < 0.0f || x >= w || y >= h) return kDefaultGrey;
    if (g_frame.sampleBilinear == nullptr) return kDefaultGrey;
    return g_frame.sampleBilinear(static_cast<i32>(x + 0.5f), static_cast<i32>(y + 0.5f), kDefaultGrey);
}

// The four regions sampled through a float perspective; corners in the fit's frame.
void SampleRegionsF(const PERSPECTIVE_F *t, const f32 corner[4][2], f32 scale, CSCN_FUNCTION_READ *r) {
    for (i32 k = 0; k < 4; ++k) {
        for (i32 i = 0; i < kCscnFunctionBits; ++i) {
            // The scale turns module offsets into units of the frame the perspective was fitted
            // in. With scale 2, an offset of 8 modules lies 16 units from the corner.
            const f32 x = corner[k][0] + kRegions[k][i][0] * scale, y = corner[k][1] + kRegions[k][i][1] * scale;
            f32 X = 0, Y = 0;
            const i32 g = Geo_MapPointPerspectiveF(t, &X, &Y, x, y) == 1 ? SampleAt16(X, Y) : kDefaultGrey;
            r->samples[k][i] = static_cast<u8>(g);
        }
        // The region counts as present even if some or all of its points fell back to the default
        // grey.
        r->present[k] = 1;
    }
}

// Integer counterpart of SampleRegionsF for a fit made in module coordinates: the corners are
// cells 0 and size - 1, so the offsets need no scaling.
void SampleRegionsInt(const PERSPECTIVE *t, i32 size, CSCN_FUNCTION_READ *r) {
    const i32 f = size - 1;
    const i32 corner[4][2] = {{0, 0}, {f, 0}, {f, f}, {0, f}};
    for (i32 k = 0; k < 4; ++k) {
        for (i32 i = 0; i < kCscnFunctionBits; ++i) {
            i32 X = 0, Y = 0;
            i32 g = kDefaultGrey;
            if (Geo_MapPointPerspective(t, corner[k][0] + kRegions[k][i][0], corner[k][1] + kRegions[k][i][1], &X, &Y) == 1 &&
                g_frame.sampleBilinear != nullptr)
                g = g_frame.sampleBilinear(X, Y, kDefaultGrey);
            r->samples[k][i] = static_cast<u8>(g);
        }
        r->present[k] = 1;
    }
}

// The common step after sampling version v: 1 when v was taken at once.
i32 ReadVersion(CSCN_SYMBOL *s, i32 v, CSCN_FUNCTION_READ *r, CandidateList *list) {
    if (CSCN_ReadFunctionRegions(r) == 0) return 0;
    // Only an error-corrected read that names the very version it was sampled for is taken at
    // once. If sampling for version 6 decodes as 7, the modules were probably placed with the
    // wrong pitch, so 7 is just noted as a candidate.
    if (r->errorCorrected == 1 && r->version1 == v) {
        Take(s, v, r->level1, r->mask1);
        return 1;
    }
    if (list != nullptr) {
        list->Add(s, r->version1, r->level1, r->mask1);
        list->Add(s, r->version2, r->level2, r->mask2);
    }
    return 0;
}

// The cells lie row by row, c + 1 to a row, so c must be the class the grid was arranged for. For
// c = 2, column 1 of row 2 is index 2 * 3 + 1 = 7.
const CSCN_REFERENCE_CELL &Cell(const CSCN_SYMBOL *s, i32 c, i32 u, i32 v) {
    return s->referenceCells[v * (c + 1) + u];
}

// Found cells of a class-c grid as fit pairs (source = column, row times `step`).
i32 GatherCells(const CSCN_SYMBOL *s, i32 c, i32 step, GEO_POINT *from, GEO_POINT *to) {
    // Both arrays need room for (c + 1) * (c + 1) points: 4, 9 and 16 for classes 1 to 3. Cells
    // not found are skipped, so an index in the output is not a grid index.
    i32 n = 0;
    for (i32 v = 0; v <= c; ++v)
        for (i32 u = 0; u <= c; ++u) {
            const CSCN_REFERENCE_CELL &cell = Cell(s, c, u, v);
            if (cell.imageFound == 0) continue;
            from[n] = GEO_POINT{cell.column * step, cell.row * step};
            to[n] = GEO_POINT{cell.imageX, cell.imageY};
            ++n;
        }
    return n;
}

// A perspective has eight unknowns and each pair gives two equations, hence the minimum of four.
i32 FitFloat(const GEO_POINT *from, const GEO_POINT *to, i32 n, PERSPECTIVE_F *out) {
    return n < 4 ? 0 : Geo_FitPerspectivePairsF(from, to, n, out);
}

// Exactly four points of which three share a grid column or row span no perspective.
bool FourInLine(const GEO_POINT *grid, i32 n) {
    if (n != 4) return false;
    for (i32 a = 0; a < 4; ++a) {
        // The count includes the point itself. For (0,0), (1,0), (2,0), (3,1) the first point
        // finds three with y = 0, so the set is rejected. Points sharing a diagonal are not
        // tested.
        i32 sameX = 0, sameY = 0;
        for (i32 b = 0; b < 4; ++b) {
            sameX += grid[b].x == grid[a].x ? 1 : 0;
            sameY += grid[b].y == grid[a].y ? 1 : 0;
        }
        if (sameX >= 3 || sameY >= 3) return true;
    }
    return false;
}

// Stops one below kCscnUnfittedScore, so a fitted version cannot be mistaken for an unfitted one.
// Comparing with kTop - b instead of adding first avoids overflow; b must not be negative.
i64 SaturatingAdd(i64 a, i64 b) {
    constexpr i64 kTop = kCscnUnfittedScore - 1;
    return a > kTop - b ? kTop : a + b;
}

}  // namespace

const i8 (*CSCN_FunctionRegion(i32 k))[2] { return k >= 0 && k < 4 ? kRegions[k] : nullptr; }

// Turns the greys into bits in place, then tries three reads from strongest to weakest: an
// error-corrected pair, two agreeing copies of the first half, two agreeing copies of the second
// half. Call it once per sampling, because the greys are gone afterwards.
i32 CSCN_ReadFunctionRegions(CSCN_FUNCTION_READ *r) {
    if (r == nullptr) return 0;
    r->version1 = r->version2 = 0;
    r->level1 = r->level2 = r->mask1 = r->mask2 = -1;
    r->errorCorrected = 0;
    for (i32 k = 0; k < 4; ++k) {
        if (r->present[k] == 0) continue;
        u8 lo = 255, hi = 0;
        for (u8 g : r->samples[k]) {
            lo = g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
        // The threshold is the midpoint of the region's own extremes, so uneven lighting between
        // corners matters less. Greys 40 to 200 give 120; a sample equal to the threshold becomes
        // 0 in either pass, and the pass decides whether dark or light counts as 1.
        const i32 K = (static_cast<i32>(lo) + hi) >> 1;
        for (u8 &g : r->samples[k]) g = static_cast<u8>(g_cscnCurrentPass == 1 ? (g < K ? 1 : 0) : (g > K ? 1 : 0));
    }
    // Regions 0 and 2 supply the first half of the bits, 1 and 3 the second. All four combinations
    // are tried, so one bad region of each kind still leaves a usable pair: with 0 and 3 spoiled,
    // {2, 1} remains.
    constexpr i32 kPairs[4][2] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
    for (const auto &p : kPairs) {
        if (r->present[p[0]] == 0 || r->present[p[1]] == 0) continue;
        u8 bits[2 * kCscnFunctionBits];
        for (i32 i = 0; i < kCscnFunctionBits; ++i) {
            bits[i] = r->samples[p[0]][i];
            bits[kCscnFunctionBits + i] = r->samples[p[1]][i];
        }
        i32 v = 0, mask = -1, level = -1;
        // The outputs here come as version, mask, level, while CSCN_ReadFunctionBits below takes
        // version, level, mask.
        if (CSCN_ReadFunctionInfo(bits, 2 * kCscnFunctionBits, &v, &mask, &level) == 1) {
            r->version1 = v;
            r->level1 = level;
            r->mask1 = mask;
            r->errorCorrected = 1;
            return 1;
        }
    }
    auto equal = [&](i32 a, i32 b) {
        if (r->present[a] == 0 || r->present[b] == 0) return false;
        for (i32 i = 0; i < kCscnFunctionBits; ++i)
            if (r->samples[a][i] != r->samples[b][i]) return false;
        return true;
    };
    // Without error correction, agreement between the two copies is the evidence. errorCorrected
    // stays 0, so ReadVersion lists the result instead of taking it.
    if (equal(0, 2)) {
        i32 v = 0, level = -1, mask = -1;
        if (CSCN_ReadFunctionBits(r->samples[0], kCscnFunctionBits, &v, &level, &mask) == 1) {
            r->version1 = v;
            r->level1 = level;
            r->mask1 = mask;
            return 1;
        }
    }
    if (equal(1, 3)) {
        i32 a = 0, b = 0;
        // The first 11 bits give a code that can stand for two versions. Level and mask stay -1,
        // as this half alone does not supply them here.
        if (CSCN_LookupVersionCode(CSCN_BitsToInt(r->samples[1], 11), &a, &b) == 1) {
            r->version1 = a;
            r->version2 = b;
            return 1;
        }
    }
    return 0;
}

void CSCN_EstimateVersionSmall(CSCN_SYMBOL *s) {
    if (s == nullptr || s->maxClass != 1 || s->gridFound != 1) return;
    const i32 lo = s->minVersion < 1 ? 1 : s->minVersion;
    i32 hi = s->maxVersion < lo ? lo : s->maxVersion;
    // Twenty versions at most, which keeps the candidate list within kMaxCandidates.
    if (hi > lo + 19) hi = lo + 19;
    if (hi > kCscnMaxVersion) hi = kCscnMaxVersion;
    if (lo > kCscnMaxVersion) return;
    s->minSize = CSCN_SizeOfVersion(lo);
    s->maxSize = CSCN_SizeOfVersion(hi);
    // The corner cells are fitted once, as a square with the side of the largest version. Each
    // version then differs only in its module pitch, f / (size - 1), so no refit is needed inside
    // the loop.
    const i32 f = CSCN_SizeOfVersion(hi) - 1;
    GEO_POINT from[4], to[4];
    const i32 n = GatherCells(s, 1, f, from, to);
    PERSPECTIVE_F t{};
    if (n < 4 || FitFloat(from, to, n, &t) == 0) return;
    const f32 ff = static_cast<f32>(f);
    const f32 corner[4][2] = {{0, 0}, {ff, 0}, {ff, ff}, {0, ff}};
    CandidateList list;
    for (i32 v = lo; v <= hi; ++v) {
        CSCN_FUNCTION_READ r{};
        SampleRegionsF(&t, corner, ff / static_cast<f32>(CSCN_SizeOfVersion(v) - 1), &r);
        if (ReadVersion(s, v, &r, &list) == 1) return;
    }
    TakeNearest(s, list);
}

void CSCN_EstimateVersionClass2(CSCN_SYMBOL *s) {
    if (s == nullptr || s->maxClass != 2 || s->gridFound != 1 || s->maxVersion >= 11 || s->minVersion <= 3) return;
    GEO_POINT from[9], to[9];
    // The 3 by 3 nodes are put at 0, 20 and 40 whatever the version, so one fit serves the whole
    // range. A module is then 20 divided by the modules between nodes: 20 / 15 for size 31.
    const i32 n = GatherCells(s, 2, 20, from, to);
    PERSPECTIVE_F t{};
    if (FitFloat(from, to, n, &t) == 0) return;
    const f32 corner[4][2] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    CandidateList list;
    for (i32 v = s->minVersion; v <= s->maxVersion; ++v) {
        CSCN_FUNCTION_READ r{};
        SampleRegionsF(&t, corner, 20.0f / static_cast<f32>((CSCN_SizeOfVersion(v) - 1) / 2), &r);
        if (ReadVersion(s, v, &r, &list) == 1) return;
    }
    if (s->minVersion > 5 || s->maxVersion < 5) return;
    // Version 5 again with its own node places.
    for (i32 i = 0; i < n; ++i) {
        // Dividing by 20 recovers the grid indices exactly, since GatherCells multiplied by it.
        // The middle node moves to (14, 16) instead of (15, 15), and the outer ones go to 0 or 30.
        // Units are now modules, hence the scale of 1 below.
        const i32 col = from[i].x / 20, row = from[i].y / 20;
        from[i] = GEO_POINT{col == 1 ? 14 : 15 * col, row == 1 ? 16 : 15 * row};
    }
    PERSPECTIVE_F t5{};
    if (FitFloat(from, to, n, &t5) == 1) {
        const f32 corner5[4][2] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
        CSCN_FUNCTION_READ r{};
        SampleRegionsF(&t5, corner5, 1.0f, &r);
        if (ReadVersion(s, 5, &r, &list) == 1) return;
    }
    TakeNearest(s, list);
}

// Sums, over the finders, the squared distance between where the fit puts a known module and where
// two of the finder's fitted lines cross, times the symbol size. Lower is better. A finder that is
// invalid, has no crossing or cannot be mapped adds nothing.
i64 CSCN_FinderCornerScore(const CSCN_SYMBOL *s, const PERSPECTIVE *t, i32 size) {
    const i32 at[4][2] = {{2, 2}, {size - 3, 2}, {size - 3, size - 3}, {4, size - 5}};
    i64 score = 0;
    for (i32 k = 0; k < 4; ++k) {
        const CSCN_FINDER &f = s->corners[k];
        if (f.valid == 0) continue;
        GEO_POINT p{};
        if (Geo_IntersectLineFits(&f.lines[2], &f.lines[5], &p) == 0) continue;
        i32 X = 0, Y = 0;
        if (Geo_MapPointPerspective(t, at[k][0], at[k][1], &X, &Y) == 0) continue;
        const i64 dx = static_cast<i64>(X) - p.x, dy = static_cast<i64>(Y) - p.y;
        // Each square is below 2^62; the product with the size may pass 64 bits.
        const u64 d2 = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
        const u64 top = static_cast<u64>(kCscnUnfittedScore - 1);
        // The division tests for overflow before the multiplication is done, so a huge distance
        // becomes the top value instead of wrapping to a small, attractive score.
        const u64 term = d2 > top / static_cast<u64>(size) ? top : d2 * static_cast<u64>(size);
        score = SaturatingAdd(score, static_cast<i64>(term > top ? top : term));
    }
    return score;
}

void CSCN_EstimateVersionClass3(CSCN_SYMBOL *s) {
    if (s == nullptr || s->maxClass != 3 || s->gridFound != 1) return;
    const i32 lo = s->minVersion < 11 ? 11 : s->minVersion;
    const i32 hi = s->maxVersion > 21 ? 21 : s->maxVersion;
    GEO_POINT grid[16], to[16], from[16];
    // A step of 1 keeps plain grid indices, because node places differ between versions and are
    // worked out anew in the loop.
    const i32 n = GatherCells(s, 3, 1, grid, to);
    if (n < 4 || FourInLine(grid, n)) return;
    // Eleven entries for versions 11 to 21, indexed by v - 11; the clamps on lo and hi keep the
    // index in range.
    i64 score[11];
    PERSPECTIVE fits[11];
    CandidateList list;
    for (i32 v = lo; v <= hi; ++v) {
        const i32 i = v - 11;
        score[i] = kCscnUnfittedScore;
        const i32 size = CSCN_SizeOfVersion(v);
        bool placed = true;
        for (i32 j = 0; j < n && placed; ++j)
            placed = CSCN_GridNodePosition(CSCN_BlockRemainder(v), CSCN_BlockSize(v), size, v, CSCN_VersionGroup(v),
                                           grid[j].x, grid[j].y, &from[j].x, &from[j].y) == 1;
        if (!placed || CSCN_FitCellPerspective(from, to, n, &fits[i]) == 0) continue;
        // Zero marks a version that has a fit; its real score is computed further down, and only
        // if no function information was read. Versions without a fit keep kCscnUnfittedScore.
        score[i] = 0;
        CSCN_FUNCTION_READ r{};
        SampleRegionsInt(&fits[i], size, &r);
        if (ReadVersion(s, v, &r, &list) == 1) return;
    }
    if (list.n > 0) {
        TakeNearest(s, list);
        return;
    }
    if (hi < lo) return;
    for (i32 v = lo; v <= hi; ++v)
        if (score[v - 11] == 0) score[v - 11] = CSCN_FinderCornerScore(s, &fits[v - 11], CSCN_SizeOfVersion(v));
    s->functionInfoFound = 0;
    s->levelHint = s->maskHint = -1;
    if (hi == lo) {
        s->candidateVersions[0] = static_cast<u8>(lo);
        s->candidateCount = 1;
        return;
    }
    // The two smallest scores; on equal scores the later version.
    i32 first = -1, second = -1;
    // Scores 50, 20, 20 for versions 11, 12, 13 make 13 first and 12 second. They are stored as
    // 12, 13: ascending by version, not by score.
    for (i32 v = lo; v <= hi; ++v)
        if (first < 0 || score[v - 11] <= score[first - 11]) first = v;
    for (i32 v = lo; v <= hi; ++v)
        if (v != first && (second < 0 || score[v - 11] <= score[second - 11])) second = v;
    s->candidateVersions[0] = static_cast<u8>(first < second ? first : second);
    s->candidateVersions[1] = static_cast<u8>(first < second ? second : first);
    s->candidateCount = 2;
}

i32 g_cscnOneVersionRanges = 0;

void CSCN_EstimateVersionLarge(CSCN_SYMBOL *s) {
    if (s == nullptr || s->gridFound != 1 || s->maxClass < 4 || s->maxClass > 11) return;
    const i32 lo = s->minVersion < 1 ? 1 : s->minVersion;
    const i32 hi = s->maxVersion > kCscnMaxVersion ? kCscnMaxVersion : s->maxVersion;
    // A range of one version is left without a candidate, as the estimate has nothing to rank.
    if (hi <= lo) {
        if (hi == lo) ++g_cscnOneVersionRanges;
        return;
    }
    const i32 c = s->maxClass;
    const i32 count = hi - lo + 1;
    // Squared prediction errors summed over the lines, indexed by v - lo.
    f64 score[kCscnMaxVersion] = {};
    i32 ts[kCscnGridSide], xs[kCscnGridSide], ys[kCscnGridSide];
    // Lines of cells: rows (observed first cell u = 0 predicted from u = c..1), then columns
    // (observed last cell v = c predicted from v = 0..c - 1).
    for (i32 family = 0; family < 2; ++family) {
        for (i32 line = 0; line <= c; ++line) {
            const CSCN_REFERENCE_CELL &target = family == 0 ? Cell(s, c, 0, line) : Cell(s, c, line, c);
            const CSCN_REFERENCE_CELL &next = family == 0 ? Cell(s, c, 1, line) : Cell(s, c, line, c - 1);
            // The target's neighbour must be found too, so that the prediction does not reach
            // across a wider gap.
            if (target.imageFound == 0 || next.imageFound == 0) continue;
            i32 n = 0;
            i32 index[kCscnGridSide];
            for (i32 i = 0; i < c; ++i) {
                const CSCN_REFERENCE_CELL &cell = family == 0 ? Cell(s, c, c - i, line) : Cell(s, c, line, i);
                if (cell.imageFound == 0) continue;
                // The position along the line is kept, not just the count, so a missing cell
                // leaves its gap: cells 0, 1 and 3 are fitted at 0, m and 3m.
                index[n] = i;
                xs[n] = cell.imageX;
                ys[n] = cell.imageY;
                ++n;
            }
            // A quadratic needs three points.
            if (n < 3) continue;
            f64 cx[3] = {}, cy[3] = {};
            i32 fitted = -1;
            bool ok = false;
            for (i32 v = lo; v <= hi; ++v) {
                const i32 m = CSCN_BlockSize(v), r = CSCN_BlockRemainder(v);
                // The fit depends on the version only through its block size, so neighbouring
                // versions with the same m reuse it, including a failed result.
                if (m != fitted) {
                    fitted = m;
                    for (i32 j = 0; j < n; ++j) ts[j] = index[j] * m;
                    QUADRATIC_FIT fx{xs, ts, n, 1, cx, {}};
                    QUADRATIC_FIT fy{ys, ts, n, 1, cy, {}};
                    ok = Geo_FitQuadratic(&fx) == 1 && Geo_FitQuadratic(&fy) == 1;
                }
                if (!ok) continue;
                // The last gap is r - 1 modules instead of m, which is what separates versions of
                // equal block size. With m = 10, r = 8 and c = 5 the target is expected at 8 + 40
                // - 1 = 47.
                const f64 t = r + static_cast<f64>(m) * (c - 1) - 1;
                const f64 dx = cx[0] * t * t + cx[1] * t + cx[2] - target.imageX;
                const f64 dy = cy[0] * t * t + cy[1] * t + cy[2] - target.imageY;
                // The error is weighted by the block size before squaring, so a miss of 2 with m =
                // 10 adds 400.
                score[v - lo] += (m * dx) * (m * dx) + (m * dy) * (m * dy);
            }
        }
    }
    i32 order[kCscnMaxVersion];
    for (i32 i = 0; i < count; ++i) order[i] = i;
    const i32 take = count < 3 ? count : 3;
    // Three passes bring the three smallest to the front; only a strictly smaller one moves.
    for (i32 p = 0; p < take; ++p)
        for (i32 i = count - 1; i > p; --i)
            if (score[order[i]] < score[order[i - 1]]) {
                const i32 t = order[i];
                order[i] = order[i - 1];
                order[i - 1] = t;
            }
    // Best score first, unlike class 3. Scores 9, 4, 7, 4 give lo + 1, lo + 3, lo + 2; equal
    // scores keep the lower version ahead.
    for (i32 i = 0; i < take; ++i) s->candidateVersions[i] = static_cast<u8>(lo + order[i]);
    s->candidateCount = static_cast<u8>(take);
}

// Needs a found grid and a settled class. A result of 1 means an estimator was called, not that it
// found a version: each can return early and leave the candidates as they were.
i32 CSCN_EstimateVersion(CSCN_SYMBOL *s) {
    if (s == nullptr || s->gridFound != 1 || s->minClass != s->maxClass) return 0;
    const i32 c = s->maxClass;
    if (c <= 1) CSCN_EstimateVersionSmall(s);
    else if (c == 2) CSCN_EstimateVersionClass2(s);
    else if (c == 3) CSCN_EstimateVersionClass3(s);
    else CSCN_EstimateVersionLarge(s);
    return 1;
}

i32 CSCN_FitCellPerspective(const GEO_POINT *from, const GEO_POINT *to, i32 n, PERSPECTIVE *out) {
    return n < 4 ? 0 : Geo_FitPerspectivePairs(from, to, n, kPerspectiveScale, out);
}

}  // namespace vexo
