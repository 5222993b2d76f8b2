// Locating an Aztec symbol around its bulls-eye and sampling its modules: the ring sides and
// probes give a first grid-to-image transform in a working frame, the module edges sharpen
// it, the mode ring gives the size and the orientation, and the grid is re-indexed to the
// symbol's own frame before every module is sampled and binarised.
#include "aztec_maxicode/azt_data.h"
#include "aztec_maxicode/azt_symbol.h"
#include "core/pixel.h"
#include "toolkit/geometry_points.h"
#include "toolkit/matrix.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

// Constants of the two locators.
struct LOCATOR {
    // Compared with the geometry's own flag before anything is written; it also picks the mode
    // ring reader and the last argument of the ring probes.
    i32 full;
    i32 firstGrid[4][2];    // grid points of image points 0-3 in the first fit
    // Aim points of the probes, two modules beyond the ring side they test: the compact left probe
    // aims at u = 0 while its side lies at u = 2.
    i32 probeTarget[4][2];  // left, top, right, bottom
    // Grid point credited to the outer hit of a probe: the middle of the ring side, so that u or v
    // equals that of the two corners in firstGrid on the same side.
    i32 probeGrid[4][2];
    // Added to every grid coordinate once the probes are done, which moves the centre from 5 to 25
    // (compact) or 30 (full-range) until the symbol size is known.
    i32 shift;
    i32 refineStart, refineReach, refineBand;
};

constexpr LOCATOR kCompactLocator = {0, {{2, 2}, {8, 2}, {8, 8}, {2, 8}}, {{0, 5}, {5, 0}, {12, 5}, {5, 12}},
                                     {{2, 5}, {5, 2}, {8, 5}, {5, 8}}, 20, 1, 8, 3};
constexpr LOCATOR kFullLocator = {1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{-2, 5}, {5, -2}, {12, 5}, {5, 12}},
                                  {{0, 5}, {5, 0}, {10, 5}, {5, 10}}, 25, 1, 10, 5};
// The tables of both locators are laid out about this centre, at distance 3 for compact (5 - 3 =
// 2, 5 + 3 = 8) and 5 for full-range (0 and 10), so it cannot change without them.
constexpr i32 kFirstCentre = 5;

// Mode rings: offsets from the centre module, side by side, each side starting with the
// three orientation positions around a corner (ISO/IEC 24778, mode message and orientation
// patterns).
constexpr i32 kCompactRingSide = 10;
// Position i of side j must stay at index j * side + i, because ReadModeRing addresses the samples
// that way. Past the three orientation positions a side has 7 message bits, 28 in all.
constexpr i32 kCompactRing[4 * kCompactRingSide][2] = {
    {-5, -4}, {-5, -5}, {-4, -5}, {-3, -5}, {-2, -5}, {-1, -5}, {0, -5}, {1, -5}, {2, -5}, {3, -5},
    {4, -5},  {5, -5},  {5, -4},  {5, -3},  {5, -2},  {5, -1},  {5, 0},  {5, 1},  {5, 2},  {5, 3},
    {5, 4},   {5, 5},   {4, 5},   {3, 5},   {2, 5},   {1, 5},   {0, 5},  {-1, 5}, {-2, 5}, {-3, 5},
    {-4, 5},  {-5, 5},  {-5, 4},  {-5, 3},  {-5, 2},  {-5, 1},  {-5, 0}, {-5, -1}, {-5, -2}, {-5, -3},
};
static_assert(sizeof(kCompactRing) / sizeof(kCompactRing[0]) == 40);
constexpr i32 kFullRingSide = 14;
constexpr i32 kFullRing[4 * kFullRingSide][2] = {
    {-7, -6}, {-7, -7}, {-6, -7}, {-5, -7}, {-4, -7}, {-3, -7}, {-2, -7},
    {-1, -7}, {0, -7},  {1, -7},  {2, -7},  {3, -7},  {4, -7},  {5, -7},
    {6, -7},  {7, -7},  {7, -6},  {7, -5},  {7, -4},  {7, -3},  {7, -2},
    {7, -1},  {7, 0},   {7, 1},   {7, 2},   {7, 3},   {7, 4},   {7, 5},
    {7, 6},   {7, 7},   {6, 7},   {5, 7},   {4, 7},   {3, 7},   {2, 7},
    {1, 7},   {0, 7},   {-1, 7},  {-2, 7},  {-3, 7},  {-4, 7},  {-5, 7},
    {-6, 7},  {-7, 7},  {-7, 6},  {-7, 5},  {-7, 4},  {-7, 3},  {-7, 2},
    {-7, 1},  {-7, 0},  {-7, -1}, {-7, -2}, {-7, -3}, {-7, -4}, {-7, -5},
};
static_assert(sizeof(kFullRing) / sizeof(kFullRing[0]) == 56);

// Orientation patterns, three bits per side in ring order (1 dark); pattern r has the
// symbol's top side on ring side r.
constexpr u8 kOrientation[4][12] = {
    {1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0},
    {1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1},
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1},
};
static_assert(sizeof(kOrientation) == 48);

constexpr i32 kFitScale = 1 << 20;

i32 Abs32(i32 v) { return v < 0 ? -v : v; }

// Answers in 1/16 pixel, the unit the bilinear sampler takes; 0 means the point could not be
// mapped.
int Map(const AZT_SYMBOL *s, i32 u, i32 v, GEO_POINT *out) {
    return Geo_MapPointPerspective(&s->toImage, u, v, &out->x, &out->y);
}

// Puts the image points exactly where the current toImage sends their grid points, so measured
// positions are lost. Call it after the transform has been replaced, not before.
void RemapImagePoints(AZT_SYMBOL *s) {
    for (i32 k = 0; k < s->pairCount && k < 9; ++k) Map(s, s->grid[k].x, s->grid[k].y, &s->image[k]);
}

// Sets up two fits over the same point pairs in opposite directions: the integer one from grid to
// image, the float one from image to grid. The records keep pointers into s, so a copy of the
// symbol would still write its transforms into the original.
void PrepareFits(AZT_SYMBOL *s) {
    s->fitInt = PERSPECTIVE_FIT{};
    s->fitInt.to = s->image;
    s->fitInt.from = s->grid;
    s->fitInt.reset = 1;
    s->fitInt.outInt = &s->toImage;
    s->fitInt.scale = kFitScale;
    s->fitFloat = PERSPECTIVE_FIT{};
    s->fitFloat.to = s->grid;
    s->fitFloat.from = s->image;
    s->fitFloat.reset = 1;
    s->fitFloat.outFloat = &s->toGrid;
}

// The count is taken afresh on each call because pairCount grows from five to nine between the
// first grid and the probes.
int FitInt(AZT_SYMBOL *s, i32 reset) {
    s->fitInt.count = s->pairCount;
    s->fitInt.reset = reset != 0 ? g_aztDriver.fitReset : 0;
    return Geo_FitPerspectiveInt(&s->fitInt, 1);
}

int FitFloat(AZT_SYMBOL *s, i32 reset) {
    s->fitFloat.count = s->pairCount;
    s->fitFloat.reset = reset != 0 ? g_aztDriver.fitReset : 0;
    return Geo_FitPerspectiveFloat(&s->fitFloat, 1);
}

void ToArray(const GEO_POINT &p, i32 out[2]) {
    out[0] = p.x;
    out[1] = p.y;
}

// The ring sides, their corners and the five-pair fit.
int FitFirstGrid(const LOCATOR &k, AZT_SYMBOL *s, LINE_FIT sides[4]) {
    i32 c[2];
    ToArray(s->image[4], c);
    // Side i runs from corner i to corner i + 1. All four sides are fitted before a corner is
    // replaced, since each corner serves as an end point of two sides.
    for (int i = 0; i < 4; ++i) {
        i32 a[2], b[2];
        ToArray(s->image[i], a);
        ToArray(s->image[(i + 1) & 3], b);
        if (Azt_FitRingSide(a, b, c, &sides[i]) == 0) return 0;
    }
    // Corner i is where side i - 1 meets side i; corner 0 comes from sides 3 and 0.
    for (int i = 0; i < 4; ++i) {
        if (Geo_IntersectLineFits(&sides[(i + 3) & 3], &sides[i], &s->image[i]) == 0) return 0;
    }
    for (int i = 0; i < 4; ++i) s->grid[i] = GEO_POINT{k.firstGrid[i][0], k.firstGrid[i][1]};
    // The centre is the fifth pair. Four corners alone would already fix a perspective transform,
    // so the centre makes the fit an overdetermined one.
    s->grid[4] = GEO_POINT{kFirstCentre, kFirstCentre};
    s->pairCount = 5;
    if (FitInt(s, 1) == 0) return 0;
    s->centreU = s->centreV = kFirstCentre;
    return 1;
}

// The probes, their parallels and the corners where those meet.
int ProbeRing(const LOCATOR &k, AZT_SYMBOL *s, const LINE_FIT sides[4]) {
    // Left, top, right and bottom probes run parallel to sides 3, 0, 1 and 2.
    static constexpr int kSideOf[4] = {3, 0, 1, 2};
    LINE_FIT parallel[4];
    i32 c[2];
    ToArray(s->image[4], c);
    for (int i = 0; i < 4; ++i) {
        // The aim point is mapped with the five-pair transform, so FitFirstGrid must have
        // succeeded before.
        GEO_POINT target{};
        if (Map(s, k.probeTarget[i][0], k.probeTarget[i][1], &target) == 0) return 0;
        i32 t[2], inner[2], outer[2];
        ToArray(target, t);
        if (Azt_ProbeRingRuns(c, t, inner, outer, k.full == 0 ? 1 : 0) == 0) return 0;
        // The outer hit becomes pair 5 + i. The parallel through it takes its direction from the
        // fitted side, as one point cannot give a direction.
        s->image[5 + i] = GEO_POINT{outer[0], outer[1]};
        s->grid[5 + i] = GEO_POINT{k.probeGrid[i][0], k.probeGrid[i][1]};
        Geo_ParallelLineThrough(&sides[kSideOf[i]], &s->image[5 + i], &parallel[i]);
    }
    s->pairCount = 9;
    // Corners: top-left, top-right, bottom-right, bottom-left (probes 1&0, 1&2, 2&3, 3&0).
    static constexpr int kMeet[4][2] = {{1, 0}, {1, 2}, {2, 3}, {3, 0}};
    // Image points 0-3 are replaced while their grid points stay valid: the compact top parallel
    // lies at v = 2 and the left one at u = 2, which meet at (2, 2), the first entry of firstGrid.
    for (int i = 0; i < 4; ++i) {
        if (Geo_IntersectLineFits(&parallel[kMeet[i][0]], &parallel[kMeet[i][1]], &s->image[i]) == 0) return 0;
    }
    return 1;
}

// Runs the whole location in a fixed order: first fit, contrast, probes, shift, nine-pair fits,
// edge refinement, mode ring, step vectors. Answers 0 at the first required step that fails, and s
// and the driver's corners may then be partly rewritten.
int Locate(const LOCATOR &k, const AZT_GEOMETRY *geometry, AZT_SYMBOL *s) {
    if (geometry == nullptr || s == nullptr || geometry->full != k.full) return 0;
    s->polarity = geometry->polarity;
    s->size = 0;
    PrepareFits(s);
    const AZT_BULLSEYE &b = g_aztDriver.bullseye;
    // The reported corners are the bulls-eye's, Q0 (the orientation corner) top-left.
    REGION_QUAD &q = g_aztDriver.corners;
    // The quad is stored row by row while the bulls-eye's corners run clockwise, hence the swap of
    // the last two.
    static constexpr int kCornerOf[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) q.c[i] = POINT_I32{b.q[kCornerOf[i]][0] / 16, b.q[kCornerOf[i]][1] / 16};
    // The orientation corner goes to image point 1, the upper right of the working frame. A symbol
    // oriented correctly by the finder therefore matches orientation pattern 1, and ReadModeRing
    // turns the grid back.
    static constexpr int kImageOf[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) s->image[i] = GEO_POINT{b.q[kImageOf[i]][0], b.q[kImageOf[i]][1]};
    s->image[4] = GEO_POINT{b.centreX, b.centreY};
    LINE_FIT sides[4];
    if (FitFirstGrid(k, s, sides) == 0) return 0;
    // Must stay between the first fit and the shift: it maps points around centreU and centreV,
    // which agree with toImage only while both are in the first frame.
    Azt_MeasureModuleContrast(s);
    if (ProbeRing(k, s, sides) == 0) return 0;
    // Grid points and centre move together, so a compact corner at (2, 2) becomes (22, 22) about
    // centre 25. The transforms are out of date until the two fits below have run.
    for (int i = 0; i < 9; ++i) s->grid[i] = GEO_POINT{s->grid[i].x + k.shift, s->grid[i].y + k.shift};
    s->centreU = s->centreV = kFirstCentre + k.shift;
    if (FitInt(s, 1) == 0 || FitFloat(s, 1) == 0) return 0;
    // Refinement is optional. Without an answer of 1 the image points stay as measured and the
    // mode ring is still read.
    if (Azt_RefineGridFromEdges(s, s->centreU, s->centreV, k.refineStart, k.refineReach, k.refineBand) == 1)
        RemapImagePoints(s);
    if ((k.full != 0 ? Azt_ReadFullModeRing(s) : Azt_ReadCompactModeRing(s)) == 0) return 0;
    // The mode ring reader has moved the centre to size >> 1, so c is the centre module in the
    // symbol's own frame. The steps below are image displacements over four modules, c - 2 to c +
    // 2, in 1/16 pixel: an upright module of 3 pixels gives 192.
    const i32 c = s->size >> 1;
    GEO_POINT a{}, z{};
    Map(s, c + 2, c, &z);
    Map(s, c - 2, c, &a);
    s->uStepX = z.x - a.x;
    s->uStepY = z.y - a.y;
    Map(s, c, c + 2, &z);
    Map(s, c, c - 2, &a);
    s->vStepX = z.x - a.x;
    s->vStepY = z.y - a.y;
    return 1;
}

// Turns the grid points about the old centre so that ring side q becomes the top, and
// moves the centre to size >> 1.
void Reindex(AZT_SYMBOL *s, int q) {
    // Works from the old centre and the new size, so s->size must be set first. With centre 25 and
    // size 15 the shift is 7 - 25 = -18, and an unturned corner (22, 22) becomes (4, 4), still
    // three modules from the centre. Both transforms need a new fit afterwards.
    const GEO_POINT c{s->centreU, s->centreV};
    const i32 shift = (s->size >> 1) - s->centreU;
    for (i32 k = 0; k < s->pairCount && k < 9; ++k) {
        GEO_POINT p = s->grid[k];
        if (q == 1) Geo_RotateMinus90(&c, &s->grid[k], &p);
        else if (q == 2) Geo_ReflectPoint(&c, &s->grid[k], &p);
        else if (q == 3) Geo_RotatePlus90(&c, &s->grid[k], &p);
        s->grid[k] = GEO_POINT{p.x + shift, p.y + shift};
    }
    s->centreU = s->centreV = s->size >> 1;
}

// Samples the ring in the working frame, ranks the four orientations by their pattern and lets the
// mode message decide. On success the size is set and grid, centre and transforms are in the
// symbol's own frame.
int ReadModeRing(AZT_SYMBOL *s, const i32 (*ring)[2], int side, int modeBits, int full) {
    // Room for the longer, full-range ring of 56 positions and the centre module.
    constexpr int kMost = 4 * kFullRingSide + 1;
    i32 grid[kMost][2], image[kMost][2];
    u8 bits[kMost];
    const int n = 4 * side;
    for (int i = 0; i < n; ++i) {
        grid[i][0] = s->centreU + ring[i][0];
        grid[i][1] = s->centreV + ring[i][1];
    }
    // The centre module is sampled as an extra last point so that its grey takes part in the
    // threshold; its bit is not read.
    grid[n][0] = s->centreU;
    grid[n][1] = s->centreV;
    int threshold = 0;
    Azt_SamplePoints(&s->toImage, s->polarity, grid, image, bits, n + 1, &threshold);
    // Thirteen is one more than the possible misses, so the first pattern is always taken; on
    // equal misses the lower index stays.
    int best = 0, fewest = 13;
    for (int r = 0; r < 4; ++r) {
        int miss = 0;
        // Orientation bit i is position i % 3 of side i / 3: on the full-range ring bit 7 is
        // sample 2 * 14 + 1 = 29.
        for (int i = 0; i < 12; ++i) miss += bits[(i / 3) * side + i % 3] != kOrientation[r][i] ? 1 : 0;
        if (miss < fewest) {
            fewest = miss;
            best = r;
        }
    }
    // The pattern match sets no limit on misses, it just fixes the order of trial: a best of 3
    // gives 3, 0, 1, 2. A wrong turn is dropped when its message yields no size.
    for (int turn = 0; turn < 4; ++turn) {
        const int q = (best + turn) & 3;
        u8 mode[40];
        int m = 0;
        for (int j = 0; j < 4; ++j) {
            // Reading starts at the side assumed to be the top, so the message bits come in the
            // symbol's order whatever the turn.
            const int at = ((q + j) & 3) * side;
            for (int i = 3; i < side; ++i) {
                // The full-range ring's middle position is the reference grid's crossing.
                if (full != 0 && i == 8) continue;
                if (m < modeBits) mode[m++] = bits[at + i];
            }
        }
        s->size = Azt_SymbolSizeFromModeMessage(mode, modeBits, full);
        if (s->size <= 0) continue;
        // The order matters: the turned grid is paired with the old image points for the fits, and
        // those points are then replaced from the new transform.
        Reindex(s, q);
        FitInt(s, 1);
        FitFloat(s, 1);
        RemapImagePoints(s);
        return 1;
    }
    return 0;
}

// Darkest pixel of the 3 x 3 block (outside pixels 0) in the examination order.
u8 DarkestAround(i32 x, i32 y, i32 *bx, i32 *by) {
    // The middle comes first and a later pixel has to be strictly darker, so on a flat block the
    // point does not move. Azt_RefineCentre relies on this to come to rest.
    static constexpr i32 kOrder[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    u8 best = 255;
    *bx = x;
    *by = y;
    for (int i = 0; i < 9; ++i) {
        const i32 v = Geo_PixelOrDefault(x + kOrder[i][0], y + kOrder[i][1], 0);
        if (i == 0 || v < best) {
            best = static_cast<u8>(v);
            *bx = x + kOrder[i][0];
            *by = y + kOrder[i][1];
        }
    }
    return best;
}

}  // namespace

int Azt_LocateCompact(const AZT_GEOMETRY *geometry, AZT_SYMBOL *symbol) {
    return Locate(kCompactLocator, geometry, symbol);
}

int Azt_LocateFull(const AZT_GEOMETRY *geometry, AZT_SYMBOL *symbol) { return Locate(kFullLocator, geometry, symbol); }

// 28 message bits: four sides of 10 positions less three for orientation.
int Azt_ReadCompactModeRing(AZT_SYMBOL *symbol) {
    if (symbol == nullptr) return 0;
    return ReadModeRing(symbol, kCompactRing, kCompactRingSide, 28, 0);
}

// 40 message bits: four sides of 14 positions less three for orientation and one for the reference
// grid.
int Azt_ReadFullModeRing(AZT_SYMBOL *symbol) {
    if (symbol == nullptr) return 0;
    return ReadModeRing(symbol, kFullRing, kFullRingSide, 40, 1);
}

// Works in two passes, with bits holding the greys until the level between darkest and brightest
// is known. Greys of 40 to 200 give level 120.
void Azt_SamplePoints(const PERSPECTIVE *t, int polarity, const i32 grid[][2], i32 image[][2], u8 bits[], int n,
                      int *threshold) {
    if (n < 1 || t == nullptr || grid == nullptr || image == nullptr || bits == nullptr) {
        if (threshold != nullptr) *threshold = 127;
        return;
    }
    const i64 w16 = 16 * static_cast<i64>(g_frame.width), h16 = 16 * static_cast<i64>(g_frame.height);
    int lo = 255, hi = 0;
    for (int i = 0; i < n; ++i) {
        i32 x = 0, y = 0;
        // A point that cannot be mapped or lies outside the image keeps grey 0, stays out of the
        // level and leaves its image entry unwritten. If no point is usable the level is (255 + 0)
        // >> 1 = 127, as in the early return.
        bits[i] = 0;
        if (Geo_MapPointPerspective(t, grid[i][0], grid[i][1], &x, &y) == 0) continue;
        if (x < 0 || x >= w16 || y < 0 || y >= h16) continue;
        image[i][0] = x;
        image[i][1] = y;
        const int v = g_frame.sampleBilinear != nullptr ? g_frame.sampleBilinear(x, y, 0) : 0;
        bits[i] = static_cast<u8>(v);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const int level = (lo + hi) >> 1;
    // With a non-zero polarity greys up to and including the level become 1, with polarity 0 those
    // above it.
    for (int i = 0; i < n; ++i) bits[i] = ((bits[i] <= level) == (polarity != 0)) ? 1 : 0;
    if (threshold != nullptr) *threshold = level;
}

// Needs a valid toImage and centre. The values set first remain in force when the samples around
// the centre give no brightness at all.
void Azt_MeasureModuleContrast(AZT_SYMBOL *s) {
    if (s == nullptr) return;
    s->moduleSize = 0;
    s->minEdgeStep = 10;
    s->edgeRatio = 307;
    const i32 cu = s->centreU, cv = s->centreV;
    // Pairs: right - left, lower - upper, and the two diagonals.
    static constexpr i32 kPairs[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}};
    i32 span = 0;
    for (const auto &p : kPairs) {
        GEO_POINT a{}, b{};
        if (Map(s, cu + p[0], cv + p[1], &a) == 0 || Map(s, cu + p[2], cv + p[3], &b) == 0) continue;
        const i32 dx = Abs32(b.x - a.x), dy = Abs32(b.y - a.y);
        span = dx > span ? dx : span;
        span = dy > span ? dy : span;
    }
    // The pairs lie two modules apart and positions are in 1/16 pixel, so 32 units make one pixel
    // of module size: a span of 160 gives 5. Fractions are dropped.
    s->moduleSize = span >> 5;
    auto sample = [s](i32 u, i32 v, i32 dflt) {
        GEO_POINT p{};
        if (Map(s, u, v, &p) == 0 || g_frame.sampleBilinear == nullptr) return dflt;
        return g_frame.sampleBilinear(p.x, p.y, dflt);
    };
    // e averages the four neighbours at distance 1, d those at distance 2, which lie on rings of
    // opposite colour.
    const i32 e = (sample(cu + 1, cv, 255) + sample(cu - 1, cv, 255) + sample(cu, cv + 1, 255) + sample(cu, cv - 1, 255)) >> 2;
    const i32 d = (sample(cu + 2, cv, 0) + sample(cu - 2, cv, 0) + sample(cu, cv + 2, 0) + sample(cu, cv - 2, 0)) >> 2;
    const i32 m = e > d ? e : d;
    if (m <= 0) return;
    // Equals the absolute difference of e and d, so it works for both polarities: e = 200 and d =
    // 40 give 400 - 240 = 160.
    const i32 k = 2 * m - e - d;
    // From 9 pixels per module the step is 80 % of the contrast, below that 75 %. The ratio is the
    // same share relative to the brighter mean, in 1/1024: contrast 160 and m = 200 give 128 and
    // 655 for large modules, 120 and 614 for small ones.
    if (s->moduleSize > 8) {
        s->minEdgeStep = 80 * k / 100;
        s->edgeRatio = 81920 * k / (100 * m);
    } else {
        s->minEdgeStep = 75 * k / 100;
        s->edgeRatio = 76800 * k / (100 * m);
    }
}

// Walks to a local darkest pixel and takes the centre of gravity of the darkness around it.
// Answers the number of blocks examined, 1 to 4, or 0 on failure; with valid pointers out then
// holds the unrefined point in 1/16 pixel.
int Azt_RefineCentre(const i32 point[2], i32 out[2]) {
    if (point == nullptr || out == nullptr) return 0;
    out[0] = static_cast<i32>(static_cast<i64>(point[0]) * 16);
    out[1] = static_cast<i32>(static_cast<i64>(point[1]) * 16);
    if (Geo_InFrame(point[0], point[1]) == 0) return 0;
    i32 x = point[0], y = point[1];
    int made = 0;
    bool settled = false;
    // The point may move three times at most, as the last of the four looks has to confirm that
    // the middle is the darkest. A block whose darkest pixel is 255 ends the search.
    while (made < 4 && !settled) {
        ++made;
        i32 bx = x, by = y;
        if (DarkestAround(x, y, &bx, &by) == 255) return 0;
        settled = bx == x && by == y;
        x = bx;
        y = by;
    }
    if (!settled) return 0;
    i32 top = 0;
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            const i32 v = Geo_PixelOrDefault(x + dx, y + dy, 0);
            top = v > top ? v : top;
        }
    i64 sum = 0, sx = 0, sy = 0;
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            // Weights are darkness below the block's brightest pixel. With top 200, a middle of 50
            // and a right neighbour of 125 weigh 150 and 75, which puts the result 16 * 75 / 225 =
            // 5 units right of the middle. A uniform block has weight 0 and is refused below.
            const i64 w = top - Geo_PixelOrDefault(x + dx, y + dy, 0);
            sum += w;
            sx += w * (x + dx);
            sy += w * (y + dy);
        }
    if (sum <= 0) return 0;
    out[0] = static_cast<i32>(16 * sx / sum);
    out[1] = static_cast<i32>(16 * sy / sum);
    return made;
}

// Expects s->located to be 1, which Locate itself does not set. Sizes above 27, the four-layer
// compact symbol, are refused. The modules buffer receives the greys, the grid buffer the bits.
int Azt_ReadCompactGrid(AZT_SYMBOL *s) {
    if (s == nullptr || s->located != 1 || s->size <= 0 || s->size > 27 || g_aztDriver.modules == nullptr ||
        g_aztDriver.grid == nullptr)
        return 0;
    // The four-layer symbol's outer modules lie furthest from the bulls-eye's edges.
    if (s->size > 26) Azt_RefineGridFromEdges(s, s->size >> 1, s->size >> 1, 7, 12, 4);
    if (Azt_SampleSymbolModules(s, g_aztDriver.modules) == 0) return 0;
    MODULE_BITS m{g_aztDriver.modules, g_aztDriver.grid, s->size, s->size, s->polarity, 1, 15};
    if (Geo_BinariseModules(&m) == 0) {
        g_aztDriver.status = kAztStatusBinarise;
        return 0;
    }
    return 1;
}

// Both corners of the rectangle are inclusive, so a whole symbol runs from 0 to size - 1. Without
// a row sampler in the frame nothing is read and the answer is 0.
int Azt_SampleModuleRect(const PERSPECTIVE *t, i32 u0, i32 v0, i32 u1, i32 v1, u8 *out, i32 stride) {
    if (t == nullptr || out == nullptr) return 0;
    GRID_WALK walk{};
    walk.transform = *t;
    walk.firstColumn = u0;
    walk.firstRow = v0;
    walk.lastColumn = u1;
    walk.lastRow = v1;
    walk.outStep = stride;
    walk.outBase = out;
    walk.param = 128;
    walk.rowCallback = g_frame.sampleBilinearMany;
    if (walk.rowCallback == nullptr) return 0;
    return Geo_MapGridRows(&walk);
}

// grey must hold size * size bytes, at most 151 * 151 = 22,801.
int Azt_SampleSymbolModules(const AZT_SYMBOL *s, u8 *grey) {
    if (s == nullptr || grey == nullptr || s->size < 2 || s->size > 151) return 0;
    return Azt_SampleModuleRect(&s->toImage, 0, 0, s->size - 1, s->size - 1, grey, s->size);
}

// Works on the driver's current symbol but writes the bits to the caller's grid. A refused
// precondition leaves the driver's status alone, while the later steps set a status of their own
// when they fail.
int Azt_ReadFullGrid(u8 *grid) {
    AZT_SYMBOL *s = g_aztDriver.current;
    // No upper bound here: from 161 modules on there are no reference lines, so the tracing
    // fails (-80); the sampling refuses what the module buffer cannot hold.
    if (grid == nullptr || s == nullptr || s->size <= 0 || g_aztDriver.modules == nullptr) return 0;
    // The lines for this size have to be set before the tracing, and the sampling comes after a
    // successful trace.
    Azt_SetReferenceLines(s->size);
    if (Azt_TraceReferenceGrid() == 0) {
        g_aztDriver.status = kAztStatusFullTrace;
        return 0;
    }
    if (Azt_SampleFullModules(g_aztDriver.modules) == 0) {
        g_aztDriver.status = kAztStatusFullSample;
        return 0;
    }
    MODULE_BITS m{g_aztDriver.modules, grid, s->size, s->size, s->polarity, 0, 20};
    if (Geo_BinariseModules(&m) == 0) {
        g_aztDriver.status = kAztStatusBinarise;
        return 0;
    }
    return 1;
}

}  // namespace vexo
