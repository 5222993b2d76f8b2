// Data Matrix module driver: options, candidates from the L-finder, ranking, per-candidate
// decoding with its re-sampling, the best status, the result store and the accessors.
#include "datamatrix/dm_driver.h"

#include <cmath>
#include <cstring>

#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "datamatrix/dm_ecc200.h"
#include "datamatrix/dm_finder.h"
#include "datamatrix/dm_locate.h"
#include "toolkit/geometry_points.h"
#include "toolkit/matrix.h"
#include "toolkit/quad.h"

namespace vexo {

DM_OPTIONS g_dmOptions;
DM_RESULT g_dmResult;
DM_SA_INFO g_dmSaInfo;
DM_IMAGE g_dmImage;
const DM_STAGES *g_dmStages = &kDmStages;

namespace {

i32 g_dmBestStatus = kDmStatusStart;

// Candidates for the wider-reach try at the end of a frame (RetryWiderReach).
struct REACH_LATER {
    DM_PREPARED_CANDIDATE cands[kDmMaxRanked];
    i32 n;
};
REACH_LATER g_reachLater;

// Candidates of this frame whose chain failed before the data layer. The regions of a frame
// overlap and their finders hand out the same L again (a photo: up to 8 of 13 chains, each up
// to a few million instructions); locating and sampling read only the frame's pixels and the
// candidate, so the same L fails the same way and its failure is taken as it was. One that
// reached the data layer is decoded again: the block cache may complete it then.
struct FailedCandidate {
    DM_PREPARED_CANDIDATE given;  // as handed to the chain
    DM_PREPARED_CANDIDATE left;   // as the chain left it (arms repaired)
    i32 status;
    bool unsizedMoved;
};
constexpr i32 kFailedKept = 48;
struct FAILED_CANDIDATES {
    u32 serial;
    const u8 *image;
    i32 width, height;
    i32 n;
    FailedCandidate c[kFailedKept];
};
FAILED_CANDIDATES g_failed;
u32 g_dataLayerCalls = 0;

constexpr u32 kReadModeMask = kFlag2DCountMask;
constexpr u32 kReadModeMulti = 2;
constexpr i32 kBinariseMargin = 12;
constexpr i32 kMaxClassPasses = 4;  // the longest class chain: 6, 4, 2, 1
constexpr i32 kDmMaxOuterLs = 2;
constexpr i32 kShortArmReach = 5;  // px: the timing-side searches' least reach on a retry
constexpr i32 kRetrySameL = 2;     // px: a rescan's L this near one tried (every point) is not tried again
constexpr i32 kRetryMendable = 2;  // segment ends the other neighbour would mend, for a rescan
constexpr i32 kSideSamples = 2048; // samples of an open side's line at most
constexpr i32 kSwingFloor = 12;    // grey levels: the least swing counted along an open side
constexpr i32 kTimingSwings = 3;   // swings an open side shows on some line, for a candidate

u32 ConfigWord() { return g_params.flagsWord[kSymDataMatrix]; }
i32 Bit(u32 word, u32 mask) { return (word & mask) != 0 ? 1 : 0; }

GEO_POINT Add(GEO_POINT a, GEO_POINT b) { return GEO_POINT{a.x + b.x, a.y + b.y}; }
GEO_POINT Sub(GEO_POINT a, GEO_POINT b) { return GEO_POINT{a.x - b.x, a.y - b.y}; }

i32 Distance(GEO_POINT a, GEO_POINT b) { return Geo_DistanceInt(a.x, a.y, b.x, b.y); }

i64 SquaredLength(GEO_POINT a, GEO_POINT b) {
    const i64 dx = static_cast<i64>(a.x) - b.x;
    const i64 dy = static_cast<i64>(a.y) - b.y;
    return dx * dx + dy * dy;
}

i32 IntSqrt(i64 v) { return v <= 0 ? 0 : static_cast<i32>(std::sqrt(static_cast<double>(v))); }

// The single-symbol path's region-of-interest test: the candidate's centre in the ROI quad.
bool CentreInRoi(const DM_PREPARED_CANDIDATE &c) {
    const GEO_POINT centre = DM_CandidateCentre(c.armEnd1, c.corner, c.armEnd2, c.fourthCorner);
    const REGION_QUAD quad{{c.armEnd1, c.fourthCorner, c.corner, c.armEnd2}};
    return Geo_InRoi(&quad, &centre, 0) != 0;
}

// An L whose first (left) arm is the longer by more than 5 : 3 has no layout: the left side
// of every rectangle is its short one. It is what a rectangle printed mirrored shows, whose
// L is the upright one reflected across its diagonal: read across that diagonal (the arm
// ends exchanged), it is the upright rectangle, sampled in its reading orientation.
void ReadAcrossDiagonal(DM_PREPARED_CANDIDATE *p) {
    const GEO_POINT end1 = p->armEnd1;
    p->armEnd1 = p->armEnd2;
    p->armEnd2 = end1;
    const i32 arm1 = p->arm1Length;
    p->arm1Length = p->arm2Length;
    p->arm2Length = arm1;
    p->mirrored = 1;
    p->valid = 1;
}

// The timing-side searches reach a sixth of an arm beyond its end: too little where short
// arms end a module or two short (see DM_DecodeCandidateWith).
bool ShortArmed(const DM_PREPARED_CANDIDATE &c) {
    return (c.arm1Length < c.arm2Length ? c.arm1Length : c.arm2Length) < 6 * kShortArmReach;
}

i32 ChainWithWiderReach(const DM_STAGES *stages, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo);

bool SameCandidate(const DM_PREPARED_CANDIDATE &a, const DM_PREPARED_CANDIDATE &b) {
    const auto same = [](GEO_POINT p, GEO_POINT q) { return p.x == q.x && p.y == q.y; };
    return a.valid == b.valid && a.darkOnLight == b.darkOnLight && same(a.corner, b.corner) &&
           same(a.armEnd1, b.armEnd1) && same(a.armEnd2, b.armEnd2) && same(a.fourthCorner, b.fourthCorner) &&
           a.arm1Length == b.arm1Length && a.arm2Length == b.arm2Length && a.longerArm == b.longerArm &&
           a.contrastHint == b.contrastHint && a.mirrored == b.mirrored;
}

// The failures kept hold for the installed frame and the module's own stages only.
bool FailuresApply(const DM_STAGES *stages) {
    if (stages != &kDmStages || g_dmLocateCalls != &kDmLocateCalls) return false;
    if (g_failed.serial != g_state.imageSerial || g_failed.image != g_image.data || g_failed.width != g_image.width ||
        g_failed.height != g_image.height) {
        g_failed.serial = g_state.imageSerial;
        g_failed.image = g_image.data;
        g_failed.width = g_image.width;
        g_failed.height = g_image.height;
        g_failed.n = 0;
    }
    return true;
}

const FailedCandidate *KnownFailure(const DM_PREPARED_CANDIDATE &c) {
    for (i32 k = 0; k < g_failed.n; ++k)
        if (SameCandidate(g_failed.c[k].given, c)) return &g_failed.c[k];
    return nullptr;
}

i32 DecodeSingle(const DM_STAGES *stages, DM_CANDIDATE *cands, i32 n) {
    DM_PREPARED_CANDIDATE ranked[kDmMaxRanked] = {};
    const i32 m = DM_RankCandidates(cands, n, ranked);
    const bool keep = FailuresApply(stages);
    for (i32 i = 0; i < m; ++i) {
        if (g_dmOptions.multiSymbol == 0 && g_state.extraGeometryStep == 1 && !CentreInRoi(ranked[i])) continue;
        const FailedCandidate *known = keep ? KnownFailure(ranked[i]) : nullptr;
        i32 s = 0;
        bool unsizedMoved = false;
        if (known != nullptr) {
            s = known->status;
            unsizedMoved = known->unsizedMoved;
            ranked[i] = known->left;
        } else {
            DM_GEOMETRY geometry{};
            const u32 unsized = DM_UnsizedCounts();
            const u32 dataCalls = g_dataLayerCalls;
            const DM_PREPARED_CANDIDATE given = ranked[i];
            s = DM_DecodeCandidateWith(stages, &ranked[i], &geometry);
            unsizedMoved = DM_UnsizedCounts() != unsized;
            if (keep && s != 0 && g_dataLayerCalls == dataCalls && g_failed.n < kFailedKept)
                g_failed.c[g_failed.n++] = FailedCandidate{given, ranked[i], s, unsizedMoved};
        }
        if (s == kDmStatusNoCandidate && unsizedMoved && ShortArmed(ranked[i]) && g_reachLater.n < kDmMaxRanked)
            g_reachLater.cands[g_reachLater.n++] = ranked[i];
        if (s == 0) {
            DM_KeepBestStatus(0);
            DM_StoreResult();
            return 0;
        }
        DM_KeepBestStatus(s);
    }
    return g_dmBestStatus;
}

// At 2-3 px a module turned 30 degrees through blur an arm's edge moves about 2.3 px from one
// scanned line to the next and meets an inner module edge of its polarity nearer than its
// own next edge; their contrasts differ, no pair is made and the arm breaks into pieces too
// short for an L. Offering the other neighbour on every scan moves other frames' Ls. When
// no L of the region read and the scan saw segments end where the other neighbour would
// have gone on straight, at least one such end per two segments kept, the region is scanned
// once more with it offered, and the Ls that differ from those tried are decoded. Last, so
// that every read of the first scan stays.
i32 RetryOtherNeighbour(const DM_STAGES *stages, const DM_CANDIDATE *tried, i32 triedCount, i32 status) {
    // Broken arms leave few segments, and ends the other neighbour would mend beside them
    // (2 per 1-3 kept); a textured region keeps hundreds with a tenth of that.
    const i32 mendable = g_dmFinder.extendable;
    if (stages->getDM != DM_GetDM || mendable < kRetryMendable || 2 * mendable < g_dmFinder.windowStart ||
        DM_RescanOtherNeighbour() == 0)
        return status;
    DM_CANDIDATE fresh[kDmMaxFetched] = {};
    const i32 n = DM_FetchLCandidates(stages, fresh, kDmMaxFetched);
    const auto near = [](GEO_POINT a, GEO_POINT b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) <= kRetrySameL * kRetrySameL;
    };
    i32 m = 0;
    for (i32 i = 0; i < n; ++i) {
        bool seen = false;
        for (i32 j = 0; j < triedCount && !seen; ++j) {
            const DM_CANDIDATE &t = tried[j];
            seen = t.darkOnLight == fresh[i].darkOnLight && near(t.corner, fresh[i].corner) &&
                   near(t.armEnd1, fresh[i].armEnd1) && near(t.armEnd2, fresh[i].armEnd2);
        }
        if (!seen) fresh[m++] = fresh[i];
    }
    if (m == 0) return status;
    const i32 best = g_dmBestStatus;
    DM_ClearSaInfo();
    if (DecodeSingle(stages, fresh, m) == 0) return 0;
    g_dmBestStatus = best;
    return status;
}

// std::llround without the library call (half away from zero): exact where |x| < 2^52, as
// frame positions in 16.16 fixed point are; x - trunc(x) is exact there.
i64 RoundHalfAway(double x) {
    i64 t = static_cast<i64>(x);
    const double r = x - static_cast<double>(t);
    if (r >= 0.5) ++t;
    if (r <= -0.5) --t;
    return t;
}

// Swings of the grey along the line p + d u .. q + d u (nearest pixels, those off the frame
// left out) of at least a third of the line's range, and at least kSwingFloor: the reversals
// after the first (so a line across one edge gives none, dark, light, dark one), counted up to
// kTimingSwings.
i32 SwingsAlong(GEO_POINT p, GEO_POINT q, double ux, double uy, double d) {
    const double x0 = p.x + ux * d, y0 = p.y + uy * d, dx = q.x - p.x, dy = q.y - p.y;
    const i32 span = static_cast<i32>(std::fabs(dx) > std::fabs(dy) ? std::fabs(dx) : std::fabs(dy));
    const i32 n = span < kSideSamples ? span : kSideSamples - 1;
    if (n < 4) return 0;
    // 16.16 fixed point, half a pixel added: the shift rounds to the nearest pixel.
    const i64 sx = RoundHalfAway(dx * 65536.0 / n), sy = RoundHalfAway(dy * 65536.0 / n);
    i64 fx = RoundHalfAway(x0 * 65536.0) + 32768, fy = RoundHalfAway(y0 * 65536.0) + 32768;
    const u8 *image = g_image.data;
    const i64 w = g_image.width, h = g_image.height;
    u8 v[kSideSamples];
    i32 m = 0, lo = 255, hi = 0;
    // The points move one way along each axis: with both ends in the frame every point is.
    const auto in = [w, h](i64 px, i64 py) { return px >= 0 && py >= 0 && (px >> 16) < w && (py >> 16) < h; };
    if (in(fx, fy) && in(fx + n * sx, fy + n * sy)) {
        for (i32 k = 0; k <= n; ++k, fx += sx, fy += sy) {
            const u8 g = image[(fy >> 16) * w + (fx >> 16)];
            v[m++] = g;
            lo = g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
    } else {
        for (i32 k = 0; k <= n; ++k, fx += sx, fy += sy) {
            const u32 x = static_cast<u32>(fx >> 16), y = static_cast<u32>(fy >> 16);
            if (fx < 0 || fy < 0 || x >= w || y >= h) continue;
            const u8 g = image[static_cast<i64>(y) * w + x];
            v[m++] = g;
            lo = g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
    }
    if (m < 2) return 0;
    const i32 t = (hi - lo) / 3 > kSwingFloor ? (hi - lo) / 3 : kSwingFloor;
    if (hi - lo <= t) return 0;
    // Until the first move of t from the extremes so far, then a rise or a fall at a time: each
    // follows its extreme until the grey turns back by t, a swing.
    i32 k = 1, mx = v[0], mn = v[0], ext = 0;
    bool up = false;
    for (; k < m; ++k) {
        const i32 g = v[k];
        mx = g > mx ? g : mx;
        mn = g < mn ? g : mn;
        if (g < mx - t || g > mn + t) {
            up = !(g < mx - t);
            ext = g;
            break;
        }
    }
    i32 swings = 0;
    for (++k; k < m; ++k) {
        if (up) {
            for (; k < m && v[k] >= ext - t; ++k) ext = v[k] > ext ? v[k] : ext;
        } else {
            for (; k < m && v[k] <= ext + t; ++k) ext = v[k] < ext ? v[k] : ext;
        }
        if (k == m) break;
        if (++swings >= kTimingSwings) return swings;
        up = !up;
        ext = v[k];
    }
    return swings;
}

// Whether an open side of the L (from end towards the fourth corner) alternates on some line
// just inside it: 1 - 4 px in, and at 3 and 5 % of the other arm for large modules.
bool SideAlternates(GEO_POINT end, GEO_POINT corner, GEO_POINT fourth) {
    const double dx = corner.x - end.x, dy = corner.y - end.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1.0) return true;
    const double depths[6] = {1.0, 2.0, 3.0, 4.0, 0.03 * len, 0.05 * len};
    for (double d : depths)
        if (SwingsAlong(end, fourth, dx / len, dy / len, d) >= kTimingSwings) return true;
    return false;
}

// An L that holds a symbol has its timing pattern along both open sides: modules alternating
// all along them. One whose open sides show no alternation just inside (a box's corner, the
// bars and rows of a stacked or linear symbol, text) fails in locating after about a million
// instructions; it is passed over first. The Data Matrix candidates that read on seeds 11 and
// 23 and the corpus show 4 swings and more on each side, three in ten of those that do not
// read fewer than 3.
bool TimingOnOpenSides(const DM_PREPARED_CANDIDATE &c) {
    if (g_image.data == nullptr) return true;
    const GEO_POINT fourth{c.armEnd1.x + c.armEnd2.x - c.corner.x, c.armEnd1.y + c.armEnd2.y - c.corner.y};
    return SideAlternates(c.armEnd1, c.corner, fourth) && SideAlternates(c.armEnd2, c.corner, fourth);
}

// A short-armed candidate whose cell was found and counted but gave no size ends its chain
// unlocated, and the wider-reach retry of a located one (DM_DecodeCandidateWith) never comes:
// 12 x 26 at 2 px, 15 degrees, light on dark through the camera, both arms end about 1.7
// modules short, the top and right sides are fitted inside the symbol and the bands count 10
// x 22. Such candidates are located once more with the wider reach after the frame has
// failed every other way; last, so that every read stays.
i32 RetryWiderReach(const DM_STAGES *stages, i32 status) {
    if (g_reachLater.n == 0) return status;
    const i32 best = g_dmBestStatus;
    DM_ClearSaInfo();
    for (i32 i = 0; i < g_reachLater.n; ++i) {
        DM_GEOMETRY geometry{};
        if (ChainWithWiderReach(stages, &g_reachLater.cands[i], &geometry) == 0) {
            DM_KeepBestStatus(0);
            DM_StoreResult();
            return 0;
        }
    }
    g_dmBestStatus = best;
    return status;
}

// Sampling, binarisation, the strip and the data layer for the module counts in geo (with
// the pattern lines). The sampling status -30 or the data layer's status.
i32 SampleAndDecode(const DM_STAGES *stages, u8 *image, u8 *work, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    geo->modules = work + kDmModuleMatrixOffset;
    geo->darkOnLight = cand->darkOnLight;
    const i64 rows = static_cast<i64>(geo->regionRows) * geo->moduleRows;
    const i64 cols = static_cast<i64>(geo->regionCols) * geo->moduleCols;
    // Counts a sampler could not fill or the areas could not hold.
    if (geo->regionRows < 1 || geo->regionCols < 1 || geo->regionRows >= kDmLatticeSide ||
        geo->regionCols >= kDmLatticeSide || geo->moduleRows < 3 || geo->moduleCols < 3 ||
        rows * cols > kDmMatrixAreaBytes) {
        geo->status = kDmStatusRefused;
        return kDmStatusRefused;
    }
    geo->status = stages->sampleModules(image, geo);
    if (geo->status != 0) return kDmStatusRefused;
    MODULE_BITS bits{geo->modules, work + kDmBinaryMatrixOffset, static_cast<i32>(cols), static_cast<i32>(rows),
                     cand->darkOnLight, 1, kBinariseMargin};
    Geo_BinariseModules(&bits);
    DM_StripPatternModules(work + kDmBinaryMatrixOffset, geo);
    std::memset(g_dmResult.text, 0, kDmTextClearBytes);
    g_dmResult.length = 0;
    ++g_dataLayerCalls;
    geo->status = DM_DecodeMatrix(geo->modules, geo->regionRows * geo->moduleRows, geo->regionCols * geo->moduleCols);
    return geo->status;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Decode

i32 DM_DecodeImage() { return DM_DecodeImageWith(g_dmStages); }

i32 DM_DecodeImageWith(const DM_STAGES *stages) {
    if (stages == nullptr) return kDmStatusNoCandidate;
    DM_CANDIDATE candidates[kDmMaxFetched] = {};
    i32 order[kDmMaxFetched] = {};
    g_dmResult.length = 0;
    g_reachLater.n = 0;
    DM_ReadOptions();
    g_dmOptions.multiSymbol = (ConfigWord() & kReadModeMask) == kReadModeMulti ? 2 : 0;
    DM_KeepBestStatus(kDmStatusStart);
    DM_SetImage(g_image.data, Pix_GetImageWidth(), Pix_GetImageHeight());
    const i32 n = DM_FetchLCandidates(stages, candidates, kDmMaxFetched);
    DM_KeepBestStatus(kDmStatusNoCandidate);
    if (n > 0) DM_ClearSaInfo();
    if (n > 0 && g_dmOptions.multiSymbol != 0) {
        const i32 k = stages->pairCandidates != nullptr ? stages->pairCandidates(candidates, n, order, kDmMaxFetched) : 0;
        if (k > 0) return DM_DecodeSymbolPairs(stages, candidates, n, order, k);
    }
    const i32 s = n > 0 ? DecodeSingle(stages, candidates, n) : kDmStatusNoCandidate;
    if (s == 0 || g_dmOptions.multiSymbol != 0) return s;
    const i32 r = RetryOtherNeighbour(stages, candidates, n, s);
    return r == 0 ? 0 : RetryWiderReach(stages, r);
}

i32 DM_DecodeCandidate(DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    return DM_DecodeCandidateWith(g_dmStages, cand, geo);
}

namespace {

// Keeps the better of two candidate statuses, in the order of the best status.
i32 BetterStatus(i32 best, i32 s) {
    return (s >= 0 && (best < 0 || s < best)) || (s < 0 && best < 0 && s > best) ? s : best;
}

struct SquareModuleCorners {
    bool valid;
    GEO_POINT tl, tr, bl, br;
};

// The located corners of a one-region symbol with its top ones moved: the top-left along the
// left side to the height that the bottom side and the counts (with the finder and timing
// modules) give with square modules, the top-right completing the parallelogram. Not valid
// for several regions or where that moves no corner.
SquareModuleCorners SquareModuleTop(const DM_GEOMETRY *geo) {
    SquareModuleCorners q{};
    if (geo->regionRows != 1 || geo->regionCols != 1 || geo->moduleRows < 3 || geo->moduleCols < 3) return q;
    q.tl = geo->lattice[0][0];
    q.bl = geo->lattice[1][0];
    q.br = geo->lattice[1][1];
    const double bx = q.br.x - q.bl.x, by = q.br.y - q.bl.y;
    const double lx = q.tl.x - q.bl.x, ly = q.tl.y - q.bl.y;
    const double left = std::sqrt(lx * lx + ly * ly);
    if (left < 1.0) return q;
    const double h = std::sqrt(bx * bx + by * by) * geo->moduleRows / geo->moduleCols / left;
    q.tl = GEO_POINT{q.bl.x + static_cast<i32>(std::lround(lx * h)), q.bl.y + static_cast<i32>(std::lround(ly * h))};
    q.tr = GEO_POINT{q.tl.x + q.br.x - q.bl.x, q.tl.y + q.br.y - q.bl.y};
    const GEO_POINT tl = geo->lattice[0][0], tr = geo->lattice[0][1];
    q.valid = q.tl.x != tl.x || q.tl.y != tl.y || q.tr.x != tr.x || q.tr.y != tr.y;
    return q;
}

// One pass of the class chain over the candidate: locating and sizing, regularisation,
// sampling and the data layer.
i32 DecodeCandidateOnce(const DM_STAGES *stages, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    u8 *image = g_image.data;
    i32 s = stages->locateAndSize(image, cand, geo);
    geo->status = s;
    if (s != 0) return s;
    if (g_dmOptions.squareOnly != 0 && geo->regionCols * geo->moduleCols != geo->regionRows * geo->moduleRows) {
        geo->status = kDmStatusRefused;
        return kDmStatusRefused;
    }
    stages->regularizeLattice(geo);
    u8 *work = DM_WorkBuffer();
    if (work == nullptr) {
        geo->status = kDmStatusRefused;
        return kDmStatusRefused;
    }
    geo->moduleRows += 2;
    geo->moduleCols += 2;
    const i32 locatedRows = geo->moduleRows, locatedCols = geo->moduleCols;
    const SquareModuleCorners square = SquareModuleTop(geo);
    i32 retried = 0;  // the region side (with the pattern lines) the retry sampled
    s = SampleAndDecode(stages, image, work, cand, geo);
    if ((s == kDmStatusNoBlock || s == kDmStatusSomeBlocks) && geo->layoutClass == kDmLayoutSquare1) {
        const i32 other = geo->overruledModules;
        if (other != 0 && ((other ^ geo->moduleRows) & 1) != 0) {
            // The two bands disagreed and the other one measured a size of the other family
            // (ECC 200 sizes are even, ECC 000-140 ones odd). The failed decoder's status
            // tells little of the grid then: ECC 000-140 fails with 30 whatever the cause,
            // and one module more or fewer than a failed size is the failed family's
            // neighbour that neither band measured. The other band's count instead.
            geo->moduleRows = geo->moduleCols = other + 2;
        } else {
            // One module fewer per region side after -10, one more after 30 (the counts are
            // the data counts again after the strip).
            const i32 grow = s == kDmStatusNoBlock ? 1 : 3;
            geo->moduleRows += grow;
            geo->moduleCols += grow;
        }
        retried = geo->moduleRows;
        s = SampleAndDecode(stages, image, work, cand, geo);
    }
    // An odd square may be an even one counted on timing bands that each answered one module
    // over (the run vote leans high): ECC 000-140 fails with 30 and the retry above goes one
    // module up. The even size one module under the located one is tried after each walk.
    const bool oddSquare = geo->layoutClass == kDmLayoutSquare1 && ((locatedRows - 2) & 1) != 0 &&
                           locatedRows == locatedCols;
    const i32 fewer = locatedRows - 1;
    if (s != 0 && oddSquare && retried != fewer) {
        const i32 first = s;
        geo->moduleRows = geo->moduleCols = fewer;
        s = SampleAndDecode(stages, image, work, cand, geo);
        if (s != 0) s = BetterStatus(first, s);
    }
    if (s != 0) {
        // Once more at the located counts with the timing sides profiled at half-pixel steps:
        // on small modules turned off the axes the whole-pixel walk gives about two samples a
        // module, too few to place their edges. Last, so that what reads along the walk still
        // reads as it did.
        const i32 first = s;
        geo->moduleRows = locatedRows;
        geo->moduleCols = locatedCols;
        geo->halfSteps = 1;
        s = SampleAndDecode(stages, image, work, cand, geo);
        if (s != 0 && oddSquare) {
            geo->moduleRows = geo->moduleCols = fewer;
            s = SampleAndDecode(stages, image, work, cand, geo);
        }
        if (s != 0) s = BetterStatus(first, s);
    }
    if (s != 0) {
        // In perspective the fits of the outer timing sides turn only a few degrees from
        // their first guess (parallel to the solid sides), so a side that converges further
        // is fitted on the timing modules inside it and a corner lands a module short
        // (datamatrix-3 dm-9.png: 9 px at 7 px a module). Fitted again, each fit turned
        // about the last, and sampled on the corners they settle on. Last, so that what
        // reads on the first corners reads as it did.
        const i32 first = s;
        geo->moduleRows = locatedRows;
        geo->moduleCols = locatedCols;
        if (DM_RefitTimingSides(cand, geo) != 0) {
            geo->halfSteps = 0;
            s = SampleAndDecode(stages, image, work, cand, geo);
            if (s != 0) {
                geo->halfSteps = 1;
                s = SampleAndDecode(stages, image, work, cand, geo);
            }
            if (s != 0 && oddSquare) {
                geo->moduleRows = geo->moduleCols = fewer;
                s = SampleAndDecode(stages, image, work, cand, geo);
            }
            if (s != 0) s = BetterStatus(first, s);
        }
    }
    if (s != 0 && square.valid) {
        // Through blur at 2 px a module the top timing side's fit turns a few degrees about
        // its middle (12 x 26, 15 deg: both top corners 2 px off, a module) and no refit
        // settles it. A one-region symbol is sampled once more on a top side parallel to the
        // bottom arm, at the height the counts give with square modules. Last, so that what
        // read reads as before.
        const i32 first = s;
        geo->moduleRows = locatedRows;
        geo->moduleCols = locatedCols;
        geo->lattice[0][0] = square.tl;
        geo->lattice[0][1] = square.tr;
        geo->lattice[1][0] = square.bl;
        geo->lattice[1][1] = square.br;
        geo->halfSteps = 0;
        s = SampleAndDecode(stages, image, work, cand, geo);
        if (s != 0) {
            geo->halfSteps = 1;
            s = SampleAndDecode(stages, image, work, cand, geo);
        }
        if (s != 0) s = BetterStatus(first, s);
    }
    return s;
}

// Each pass moves along the chain of at most four classes, so a candidate is located at
// most four times; the best status of the passes goes to *best.
i32 ChainOfClasses(const DM_STAGES *stages, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo, i32 *best) {
    DM_SetResumeClass(kDmResumeNone);
    i32 s = DecodeCandidateOnce(stages, cand, geo);
    *best = BetterStatus(*best, s);
    for (i32 pass = 1; s != 0 && pass < kMaxClassPasses; ++pass) {
        const i32 next = DM_NextLayoutClass(geo->layoutClass);
        if (next < 0) break;
        *geo = DM_GEOMETRY{};
        DM_SetResumeClass(next);
        s = DecodeCandidateOnce(stages, cand, geo);
        *best = BetterStatus(*best, s);
    }
    DM_SetResumeClass(kDmResumeNone);
    return s;
}

// The chain again with the timing-side searches reaching at least kShortArmReach.
i32 ChainWithWiderReach(const DM_STAGES *stages, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    *geo = DM_GEOMETRY{};
    i32 again = kDmStatusStart;  // a failed retry leaves the first status
    DM_SetEdgeSearchReachFloor(kShortArmReach);
    const i32 s = ChainOfClasses(stages, cand, geo, &again);
    DM_SetEdgeSearchReachFloor(0);
    return s;
}

}  // namespace

i32 DM_DecodeCandidateWith(const DM_STAGES *stages, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    if (stages == nullptr || stages->locateAndSize == nullptr || stages->regularizeLattice == nullptr ||
        stages->sampleModules == nullptr || cand == nullptr || geo == nullptr) {
        return kDmStatusNoCandidate;
    }
    if (stages == &kDmStages && g_dmLocateCalls == &kDmLocateCalls && !TimingOnOpenSides(*cand))
        return kDmStatusNoCandidate;
    // A geometry of one layout class that fails later on (its lattice, sampling or the data
    // layer) would end the candidate, and a symbol of a later class in the chain (a 2 x 2
    // square measured before one region, a one-region square whose randomised data looks
    // like several regions) would never be read: the chain goes on from the next class.
    i32 best = kDmStatusStart;
    i32 s = ChainOfClasses(stages, cand, geo, &best);
    // The cell's timing-side searches reach a sixth of the arm beyond its end (3 px on the
    // 20 px arm of a 12 x 26 at 2 px a module), and an arm end lies up to a module and the
    // blur short: the top side was fitted a module or two inside, and the bands counted 8 x 18.
    // A located candidate with short arms that fails is located once more with a reach of
    // two modules at 2 px and the blur. Last, so that what read reads as before.
    if (s != 0 && best != kDmStatusNoCandidate && ShortArmed(*cand)) s = ChainWithWiderReach(stages, cand, geo);
    return s == 0 ? 0 : best;
}

// ---------------------------------------------------------------------------------------
// Options, status, image

void DM_ReadOptions() {
    const u32 w = ConfigWord();
    g_dmOptions.limitLayouts = Bit(w, kFlagDmLimitLayouts);
    g_dmOptions.segmentFinderOption = Bit(w, kFlagDmSegmentFinderOption);
    g_dmOptions.acceptLeadingPad = Bit(w, kFlagDmAcceptLeadingPad);
    g_dmOptions.squareOnly = Bit(w, kFlagDmSquareOnly);
    g_dmOptions.codewordDump = Bit(w, kFlagDmCodewordDump);
}

void DM_KeepBestStatus(i32 status) {
    const i32 b = g_dmBestStatus;
    if (status == kDmStatusStart) {
        g_dmBestStatus = kDmStatusStart;
    } else if ((status >= 0 && (b < 0 || status < b)) || (status < 0 && b < 0 && status > b)) {
        g_dmBestStatus = status;
    }
}

i32 DM_GetBestStatus() { return g_dmBestStatus; }

void DM_SetImage(u8 *pixels, i32 width, i32 height) {
    g_dmImage.pixels = pixels;
    g_dmImage.width = width;
    g_dmImage.height = height;
}

i32 DM_GetConfigBit12() { return g_dmOptions.limitLayouts; }

// ---------------------------------------------------------------------------------------
// Candidates

i32 DM_FetchLCandidates(const DM_STAGES *stages, DM_CANDIDATE *out, i32 max) {
    if (stages == nullptr || stages->getDM == nullptr || out == nullptr) return 0;
    i32 n = 0;
    DM_L_CANDIDATE l{};
    while (n < max && stages->getDM(&l) != 0) {
        DM_CANDIDATE &c = out[n++];
        c = DM_CANDIDATE{};
        c.valid = 1;
        c.darkOnLight = l.darkOnLight != 0 ? 1 : 0;
        c.corner = GEO_POINT{l.cornerX >> 4, l.cornerY >> 4};
        const GEO_POINT end1{l.end1X >> 4, l.end1Y >> 4};
        const GEO_POINT end2{l.end2X >> 4, l.end2Y >> 4};
        // A light-on-dark L turns the other way: its first arm is the bottom side.
        c.armEnd1 = c.darkOnLight == 1 ? end1 : end2;
        c.armEnd2 = c.darkOnLight == 1 ? end2 : end1;
    }
    return n;
}

GEO_POINT DM_CandidateCentre(const GEO_POINT &armEnd1, const GEO_POINT &corner, const GEO_POINT &armEnd2,
                             const GEO_POINT &fourthCorner) {
    // The mean stands when the diagonals are parallel (a degenerate L) and the crossing
    // writes nothing.
    GEO_POINT centre{static_cast<i32>((static_cast<i64>(armEnd1.x) + corner.x + armEnd2.x + fourthCorner.x) / 4),
                     static_cast<i32>((static_cast<i64>(armEnd1.y) + corner.y + armEnd2.y + fourthCorner.y) / 4)};
    Geo_IntersectSegments(&armEnd1, &armEnd2, &corner, &fourthCorner, &centre);
    return centre;
}

i32 DM_DistanceFromImageCentre(GEO_POINT p) {
    const GEO_POINT c{Pix_GetImageWidth() >> 1, Pix_GetImageHeight() >> 1};
    return IntSqrt(SquaredLength(p, c));
}

i32 DM_PrepareCandidate(DM_PREPARED_CANDIDATE *out, DM_CANDIDATE *cand) {
    if (out == nullptr || cand == nullptr) return 0;
    cand->fourthCorner = Sub(Add(cand->armEnd1, cand->armEnd2), cand->corner);
    DM_PrepareCandidatesCopy(out, cand, 1);
    return out->valid == 1 ? 1 : out->longerArm;
}

i32 DM_PrepareCandidates(DM_PREPARED_CANDIDATE *out, DM_CANDIDATE *cands, i32 n) {
    if (out == nullptr || cands == nullptr) return 0;
    i32 valid = 0;
    for (i32 i = 0; i < n; ++i) valid += DM_PrepareCandidate(&out[i], &cands[i]) == 1 ? 1 : 0;
    return valid;
}

i32 DM_PrepareCandidatesCopy(DM_PREPARED_CANDIDATE *out, const DM_CANDIDATE *cands, i32 n) {
    if (out == nullptr || cands == nullptr) return 0;
    i32 valid = 0;
    for (i32 i = 0; i < n; ++i) {
        const DM_CANDIDATE &c = cands[i];
        DM_PREPARED_CANDIDATE &p = out[i];
        p.darkOnLight = c.darkOnLight;
        p.corner = c.corner;
        p.armEnd1 = c.armEnd1;
        p.armEnd2 = c.armEnd2;
        p.fourthCorner = c.fourthCorner;
        p.arm1Length = Distance(c.armEnd1, c.corner);
        p.arm2Length = Distance(c.armEnd2, c.corner);
        p.longerArm = p.arm1Length > p.arm2Length ? p.arm1Length : p.arm2Length;
        p.contrastHint = static_cast<u8>(c.contrastHint & 0xFF);
        p.mirrored = 0;
        // One-sided: a short first arm stays valid (such candidates become rectangles).
        p.valid = 5 * static_cast<i64>(p.arm2Length) < 3 * static_cast<i64>(p.arm1Length) ? 0 : 1;
        if (p.valid == 0 && g_dmOptions.squareOnly == 0) ReadAcrossDiagonal(&p);
        valid += p.valid;
    }
    return valid;
}

namespace {

// The quad of an L: its arm ends, fourth corner and corner as top left, top right, bottom
// left and bottom right.
REGION_QUAD LQuad(const GEO_POINT &end1, const GEO_POINT &corner, const GEO_POINT &end2, const GEO_POINT &fourth) {
    return REGION_QUAD{{end1, fourth, corner, end2}};
}

// How many of the ranked Ls lie wholly (corner and both arm ends) in the square of an L.
i32 EnclosedLs(const GEO_POINT &end1, const GEO_POINT &corner, const GEO_POINT &end2, const GEO_POINT &fourth,
               const DM_PREPARED_CANDIDATE *ranked, i32 written) {
    const REGION_QUAD quad = LQuad(end1, corner, end2, fourth);
    i32 count = 0;
    for (i32 k = 0; k < written; ++k) {
        const DM_PREPARED_CANDIDATE &r = ranked[k];
        count += Geo_PointInQuad(&r.corner, &quad) != 0 && Geo_PointInQuad(&r.armEnd1, &quad) != 0 &&
                         Geo_PointInQuad(&r.armEnd2, &quad) != 0
                     ? 1
                     : 0;
    }
    return count;
}

i32 EnclosedLs(const DM_PREPARED_CANDIDATE &c, const DM_PREPARED_CANDIDATE *ranked, i32 written) {
    // It lies in its own square.
    return EnclosedLs(c.armEnd1, c.corner, c.armEnd2, c.fourthCorner, ranked, written) - 1;
}

// A symbol of many modules shows small Ls at the corners of its modules; near the image
// centre they outrank the symbol's own L, which lies further out, and fill every place.
// Such Ls overlap one another, but none holds another whole; the symbol's holds them.
// Of the Ls left out, those whose squares hold at least two ranked ones wholly:
// at most kDmMaxOuterLs into out, the smaller square first (a label's edge encloses the
// symbol's L too). Answers how many.
i32 EnclosingCandidates(DM_CANDIDATE *cands, i32 n, const bool *left, const DM_PREPARED_CANDIDATE *ranked,
                        i32 written, i32 *out) {
    if (written < 2) return 0;
    i32 count[kDmMaxFetched] = {};
    i64 area[kDmMaxFetched] = {};
    for (i32 i = 0; i < n; ++i) {
        const DM_CANDIDATE &c = cands[i];
        if (!left[i] || c.valid == 0) continue;
        area[i] = SquaredLength(c.armEnd1, c.corner) * SquaredLength(c.armEnd2, c.corner);
        count[i] = EnclosedLs(c.armEnd1, c.corner, c.armEnd2, c.fourthCorner, ranked, written);
    }
    i32 found = 0;
    for (; found < kDmMaxOuterLs; ++found) {
        i32 best = -1;
        for (i32 i = 0; i < n; ++i) {
            if (count[i] < 2 || (found > 0 && out[0] == i)) continue;
            if (best < 0 || area[i] < area[best]) best = i;
        }
        if (best < 0) break;
        out[found] = best;
    }
    return found;
}

}  // namespace

i32 DM_RankCandidates(DM_CANDIDATE *cands, i32 n, DM_PREPARED_CANDIDATE *out) {
    if (cands == nullptr || out == nullptr || n < 1) return 0;
    if (n > kDmMaxFetched) n = kDmMaxFetched;
    i64 score[kDmMaxFetched] = {};
    bool eligible[kDmMaxFetched] = {};
    if (n == 1) {
        eligible[0] = true;
    } else {
        for (i32 i = 0; i < n; ++i) {
            DM_CANDIDATE &c = cands[i];
            if (c.valid == 0) continue;
            c.fourthCorner = Sub(Add(c.armEnd1, c.armEnd2), c.corner);
            const GEO_POINT centre = DM_CandidateCentre(c.armEnd1, c.corner, c.armEnd2, c.fourthCorner);
            score[i] = 2 * static_cast<i64>(DM_DistanceFromImageCentre(centre)) + DM_DistanceFromImageCentre(c.armEnd1) +
                       DM_DistanceFromImageCentre(c.corner) + DM_DistanceFromImageCentre(c.armEnd2);
            eligible[i] = true;
        }
    }
    i32 written = 0;
    // Ls read across their diagonal (mirrored rectangles) come after every upright one: the
    // inner corners of a large symbol show many such Ls, which would otherwise take the
    // places of the symbol's own.
    i32 across[kDmMaxFetched] = {};
    i32 acrossCount = 0;
    for (i32 round = 0; round < n && written < kDmMaxRanked; ++round) {
        i32 best = -1;
        for (i32 i = 0; i < n; ++i) {
            if (eligible[i] && (best < 0 || score[i] < score[best])) best = i;
        }
        if (best < 0) break;
        eligible[best] = false;
        DM_PrepareCandidate(&out[written], &cands[best]);
        if (out[written].valid == 1 && out[written].mirrored != 0) {
            across[acrossCount++] = best;
        } else if (out[written].valid == 1) {
            ++written;
        }
    }
    for (i32 k = 0; k < acrossCount && written < kDmMaxRanked; ++k) {
        DM_PrepareCandidate(&out[written], &cands[across[k]]);
        ++written;
    }
    // Up to two of them (a symbol's L and the label's edge around it look alike) take the
    // places of the last ranked Ls that enclose no others, the smaller square first.
    i32 outer[kDmMaxOuterLs] = {-1, -1};
    const i32 found = EnclosingCandidates(cands, n, eligible, out, written, outer);
    DM_PREPARED_CANDIDATE prepared[kDmMaxOuterLs] = {};
    i32 usable = 0;
    for (i32 k = 0; k < found; ++k) {
        DM_PrepareCandidate(&prepared[usable], &cands[outer[k]]);
        if (prepared[usable].valid == 1) ++usable;
    }
    i32 places[kDmMaxOuterLs] = {};
    i32 free = 0;
    for (i32 slot = written; slot < kDmMaxRanked && free < usable; ++slot) places[free++] = slot;
    for (i32 slot = written - 1; slot >= 0 && free < usable; --slot) {
        if (EnclosedLs(out[slot], out, written) < 2) places[free++] = slot;
    }
    if (free == 2 && places[1] < places[0]) {
        const i32 t = places[0];
        places[0] = places[1];
        places[1] = t;
    }
    i32 last = written;
    for (i32 k = 0; k < free; ++k) {
        out[places[k]] = prepared[k];
        if (places[k] >= last) last = places[k] + 1;
    }
    return last;
}

i32 DM_CosineTimes1000(const GEO_POINT *p, const GEO_POINT *q, const GEO_POINT *r) {
    if (p == nullptr || q == nullptr || r == nullptr) return 0;
    const i64 s = SquaredLength(*q, *r);
    const i64 t = SquaredLength(*q, *p);
    const i64 u = SquaredLength(*p, *r);
    // Products in 64 bits: points a thousand pixels apart overflow 32.
    const i64 product = static_cast<i64>(IntSqrt(u)) * 2 * IntSqrt(t);
    if (product <= 0) return 0;
    return static_cast<i32>((t + u - s) * 1000 / product);
}

// ---------------------------------------------------------------------------------------
// Pattern lines and the result store

void DM_StripPatternModules(const u8 *bits, DM_GEOMETRY *geo) {
    if (bits == nullptr || geo == nullptr || geo->modules == nullptr) return;
    const i32 p = geo->moduleRows;
    const i32 q = geo->moduleCols;
    if (p < 3 || q < 3 || geo->regionRows < 1 || geo->regionCols < 1) return;
    const i64 inRows = static_cast<i64>(geo->regionRows) * p;
    const i64 inCols = static_cast<i64>(geo->regionCols) * q;
    if (inRows * inCols > kDmMatrixAreaBytes) return;
    const i32 outRows = geo->regionRows * (p - 2);
    const i32 outCols = geo->regionCols * (q - 2);
    u8 *out = geo->modules;
    for (i32 i = 0; i < outRows; ++i) {
        const i32 row = i + 2 * (i / (p - 2)) + 1;
        const u8 *in = bits + static_cast<i64>(row) * inCols;
        for (i32 k = 0; k < outCols; ++k) out[i * outCols + k] = in[k + 2 * (k / (q - 2)) + 1];
    }
    geo->moduleRows = p - 2;
    geo->moduleCols = q - 2;
}

void DM_StoreResult() {
    RESULT_STORE &rs = g_params.resultStore;
    if (rs.storedCount < 0 || rs.storedCount > 1) return;
    const i32 slot = rs.storedCount;
    const i32 n = g_dmResult.length < 0 ? 0 : (g_dmResult.length > kDmTextLimit ? kDmTextLimit : g_dmResult.length);
    rs.storedLength[slot] = n;
    rs.storedQuad[slot] = g_dmResult.corners;
    std::memcpy(slot == 0 ? rs.storedData0 : rs.storedData1, g_dmResult.text, static_cast<size_t>(n));
    ++rs.storedCount;
}

// ---------------------------------------------------------------------------------------
// Accessors

const u8 *DM_GetResultText() {
    if (g_dmResult.length <= 0 || g_dmResult.length > kDmTextLimit) return nullptr;
    g_dmResult.text[g_dmResult.length] = 0;
    return g_dmResult.text;
}

int DM_GetResultLength() { return g_dmResult.length; }

void DM_GetCorners(REGION_QUAD *out) {
    if (out != nullptr) *out = g_dmResult.corners;
}

int DM_HasSa() { return g_dmSaInfo.saPresent; }
int DM_GetSaPosition() { return g_dmSaInfo.saPosition; }
int DM_GetSaTotal() { return g_dmSaInfo.saTotal; }
int DM_GetSaFileId(int i) { return i == 0 || i == 1 ? g_dmSaInfo.saFileId[i] : 0; }

// ---------------------------------------------------------------------------------------
// Routines no decode path calls

void DM_SetOptionsFromWord(u32 word) {
    g_dmOptions.limitLayouts = Bit(word, 1u << 2);
    g_dmOptions.segmentFinderOption = Bit(word, 1u << 1);
    g_dmOptions.multiSymbol = static_cast<i32>((word >> 3) & 3u);
    g_dmOptions.acceptLeadingPad = Bit(word, 1u << 0);
    g_dmOptions.squareOnly = Bit(word, 1u << 7);
    g_dmOptions.codewordDump = Bit(word, 1u << 8);
    const u32 spare = (word >> 16) & 3u;
    g_dmOptions.spareOption1 = spare == 0 ? 0 : 1;
    g_dmOptions.spareOption2 = spare == 1 ? 0 : 1;
}

void DM_ForgetFailedCandidates() { g_failed = FAILED_CANDIDATES{}; }

void DM_ResetModuleState() {
    g_dmResult.length = 0;
    DM_ClearSaInfo();
    g_dmData.mirrorFirst = 0;
    DM_SetOptionsFromWord(0);
    const u32 w = ConfigWord();
    DM_ReadOptions();
    const u32 mode = w & kReadModeMask;
    const bool bit4 = (w & kFlag2DCountOption) != 0;
    if (mode == 1 && bit4) g_dmOptions.multiSymbol = 0;
    if (mode == kReadModeMulti) g_dmOptions.multiSymbol = bit4 ? 1 : 2;
    g_dmOptions.spareOption2 = Bit(w, kFlag2DDarkOnLight);
    g_dmOptions.spareOption1 = Bit(w, kFlag2DLightOnDark);
}

i32 DM_PassThrough(i32 value) { return value; }

void DM_ClearSaInfo() { g_dmSaInfo = DM_SA_INFO{}; }

u8 *DM_WorkBuffer() { return Pix_WorkMemory(kDmWorkBufferBytes); }

}  // namespace vexo
