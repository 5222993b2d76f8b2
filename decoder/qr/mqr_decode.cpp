// Micro QR entry: outline, grid, format in both bit orders, matrix, timing and data.
#include "qr/mqr_decode.h"

#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "qr/mqr_codewords.h"
#include "qr/mqr_grid.h"
#include "qr/qr_grid.h"
#include "qr/qr_grid_edges.h"
#include "qr/qr_format.h"
#include "qr/qr_state.h"
#include "qr/qr_symbol_stages.h"
#include "toolkit/quad.h"

namespace vexo {

namespace {

// Format modules (column, row), bit 0 first (ISO/IEC 18004, Micro QR format placement).
constexpr GEO_POINT kFormatModules[15] = {{8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 6}, {8, 7}, {8, 8},
                                          {7, 8}, {6, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}};
static_assert(sizeof(kFormatModules) / sizeof(kFormatModules[0]) == 15);

constexpr i32 kM1MaxDigits = 5;

// The reading of one format word, all 0 when it does not correct.
MQR_FORMAT FormatOf(i32 word) {
    const i32 corrected = MQR_CorrectFormatWord(word);
    if (corrected <= 0) return MQR_FORMAT{};
    const i32 u = corrected ^ kMqrFormatMask;
    const MQR_SYMBOL_ROW *row = MQR_SymbolRow((u >> 12) & 7);
    return {(u >> 10) & 31, -row->versionCode, row->size};
}

}  // namespace

MQR_TRACE g_mqrTrace{};

void MQR_TraceReach(i32 stage) {
    if (stage > g_mqrTrace.furthest) g_mqrTrace.furthest = stage;
}

namespace {

bool SameCentre(const GEO_POINT &a, const GEO_POINT &b) { return a.x == b.x && a.y == b.y; }

// Darkness (as the polarity's foreground) of module (i, j) through the outline's transform;
// -1 outside the frame.
i32 Foreground(const MQR_STATE &s, i32 i, i32 j) {
    i32 x = 0, y = 0;
    if (Geo_MapPointPerspective(&s.halfToImage, 2 * i + 1, 2 * j + 1, &x, &y) != 1) return -1;
    const i32 v = g_frame.sampleBilinear(x, y, -1);
    if (v < 0) return -1;
    return s.polarity != 0 ? 255 - v : v;
}

// 1 when row 0 or column 0 alternates beyond the separator (modules 7 to 10) with at least
// a quarter of the finder's contrast (its ring against the light ring inside).
i32 TimingShows(const MQR_STATE &s) {
    if (g_frame.sampleBilinear == nullptr) return 0;
    const i32 ring = Foreground(s, 0, 3), inner = Foreground(s, 1, 3);
    if (ring < 0 || inner < 0 || ring <= inner) return 0;
    for (i32 axis = 0; axis < 2; ++axis) {
        i32 f[4];
        for (i32 k = 0; k < 4; ++k) {
            f[k] = axis == 0 ? Foreground(s, 7 + k, 0) : Foreground(s, 0, 7 + k);
            if (f[k] < 0) return 0;
        }
        if (4 * (f[1] + f[3] - f[0] - f[2]) >= 2 * (ring - inner)) return 1;
    }
    return 0;
}

// The first module grid a look at one candidate fitted: the nine finder points.
struct MQR_LOOK_GRID {
    i32 have;
    GEO_POINT points[9];
};

// Whether grid b's finder points lie within an eighth of a pixel of grid a's.
bool SameGrid(const MQR_LOOK_GRID &a, const MQR_LOOK_GRID &b) {
    for (i32 k = 0; k < 9; ++k) {
        const i64 dx = static_cast<i64>(a.points[k].x) - b.points[k].x;
        const i64 dy = static_cast<i64>(a.points[k].y) - b.points[k].y;
        if (dx * dx + dy * dy >= 4) return false;
    }
    return true;
}

// Grid, format and data from one outline: 1 read, 0 not, -1 when the look's first grid
// matches the earlier look's (earlier given): the look would repeat that one.
int ReadFromOutline(MQR_STATE *s, const MQR_LOCATE *loc, MQR_LOOK_GRID *first, const MQR_LOOK_GRID *earlier) {
    if (MQR_InitGridState(s, loc) != 1 || MQR_FitGrid(s) != 1) return 0;
    // The centre test applies to Micro QR as to every other symbol: with it on, a symbol whose
    // outline's diagonals cross outside the region of interest is not read, before its grid
    // is sampled.
    if (g_state.extraGeometryStep == 1 && Geo_InRoi(&g_qrResult.corners, nullptr, 1) != 1) return 0;
    MQR_TraceReach(kMqrReachedGrid);
    if (first->have == 0 && MQR_FinderPoints(s->finderColumns, s->finderRows, first->points) == 1) {
        first->have = 1;
        if (earlier != nullptr && earlier->have == 1 && SameGrid(*earlier, *first)) return -1;
    }
    return MQR_DecodeFormats(s);
}

}  // namespace

int MQR_M1TextValid(const u8 *text, i32 length) {
    if (length > kM1MaxDigits || text == nullptr) return 0;
    for (i32 k = 0; k < length; ++k) {
        if (text[k] < '0' || text[k] > '9') return 0;
    }
    return 1;
}

namespace {

// Below this many pixels a module a candidate the plain look does not read gets a look with
// exact fits.
constexpr f32 kExactFitsBelow = 3.5f;

// Whether two summaries give the same ring search: its centre and largest extent.
bool SameRingSearch(const QR_FINDER_SUMMARY &a, const QR_FINDER_SUMMARY &b) {
    const auto extent = [](const QR_FINDER_SUMMARY &f) {
        const i32 e = f.size > f.width ? f.size : f.width;
        return f.height > e ? f.height : e;
    };
    return a.centreX == b.centreX && a.centreY == b.centreY && extent(a) == extent(b);
}

// One look at the candidate: outline, grid, format and data. rings keeps the ring points
// for another look; first gets the look's first grid; a look whose first grid matches
// earlier's ends there.
int DecodeSymbolLook(const QR_FINDER_SUMMARY *summary, MQR_RING_CACHE *rings, MQR_LOOK_GRID *first,
                     const MQR_LOOK_GRID *earlier) {
    MQR_LOCATE loc{};
    loc.polarity = g_qrPolarity != 0 ? 1 : 0;
    loc.candidate = summary;
    loc.rings = rings;
    MQR_STATE s;
    MQR_TraceReach(kMqrReachedCandidate);
    if (MQR_LocateFinder(&loc) != 1) return 0;
    MQR_TraceReach(kMqrReachedOutline);
    // The outline's transform is fitted to the ring's corners and the finder's centre. The
    // QR finder gives that centre in whole pixels, up to half a pixel off: at 2-4 px a module
    // that tilts the transform by a third of a module, an edge's points spread over two keys
    // and the grid fit finds no finder. The crossing of the corners' diagonals is taken
    // first, the finder's centre when that grid does not read (a corner off by noise).
    const GEO_POINT finderCentre = loc.centre;
    GEO_POINT crossing{};
    if (Geo_IntersectLines(&loc.corners[0], &loc.corners[2], &loc.corners[1], &loc.corners[3], &crossing) != 1) {
        crossing = finderCentre;
    }
    loc.centre = crossing;
    const int read = ReadFromOutline(&s, &loc, first, earlier);
    if (read < 0) return 0;
    if (read != 1) {
        // The finder's centre once more, only where a timing pattern shows beside the
        // finder: a finder-like square on plain ground costs no second grid.
        loc.centre = finderCentre;
        if (SameCentre(crossing, finderCentre) || MQR_InitGridState(&s, &loc) != 1 || TimingShows(s) != 1 ||
            ReadFromOutline(&s, &loc, first, earlier) != 1) {
            return 0;
        }
    }
    MQR_TraceReach(kMqrReachedText);
    g_qrResult.symbolType = kQrSymbolMicro;
    g_state.lastSymbologyCode = kMqrSymbologyCode;
    return 1;
}

}  // namespace

// The plain look first, so every symbol it reads reads as before. Small modules then get a
// look whose outline, edge-line and perspective fits take their sums about a point of the
// symbol: single-precision sums of raw coordinates lose the outline and grid of 2-3 px
// modules far from the image origin (a 1280 x 960 frame's centre). That look searches no
// ring points again (the search uses no fits), and it ends where its first grid lies
// within an eighth of a pixel of the plain look's: there the plain fits lost nothing and
// the look would repeat the plain one (a finder-like square whose format word corrected by
// chance); in the sweeps every symbol that look read had its grid moved by a third of a
// pixel or more, or had no plain grid.
int MQR_DecodeSymbolExact(const QR_FINDER_SUMMARY *summary, const QR_FINDER_SUMMARY *exactSummary) {
    if ((g_params.flagsWord[kSymQr] & kFlagQrNoMicroQr) != 0 || summary == nullptr) return 0;
    ++g_mqrTrace.candidates;
    MQR_RING_CACHE rings{};
    MQR_LOOK_GRID plain{}, exact{};
    if (DecodeSymbolLook(summary, &rings, &plain, nullptr) == 1) return 1;
    if (!(summary->moduleSize < kExactFitsBelow)) return 0;
    // The finder's exactly refined corners size the ring search: at 2 px a module far from
    // the image origin the plain corners made the finder a quarter too small, the rays fell
    // short of its corners and the outline failed. Other corners search their own rings.
    const QR_FINDER_SUMMARY *second = exactSummary != nullptr ? exactSummary : summary;
    if (!SameRingSearch(*second, *summary)) rings = MQR_RING_CACHE{};
    const i32 before = g_qrExactFits;
    g_qrExactFits = 1;
    MQR_ResetEdgeOrigin();
    const int read = DecodeSymbolLook(second, &rings, &exact, &plain);
    g_qrExactFits = before;
    return read;
}

int MQR_DecodeSymbol(const QR_FINDER_SUMMARY *summary) { return MQR_DecodeSymbolExact(summary, nullptr); }

// MQR_DecodeMatrix on formats[0]; where it fails and the last grid it tried reads the
// format word (in the state's bit order) as another symbol's, once more from the grid as it
// was with that word. The word is read on the first grid: at 3 px a module a grid a fraction
// of a module off can correct it to another mask or size, and the later grids (the finder's
// own, its affine fit) never looked at it again.
static int DecodeMatrixRereadFormat(MQR_STATE *s) {
    const MQR_STATE before = *s;
    if (MQR_DecodeMatrix(s) == 1) return 1;
    u8 bits[15];
    MQR_SampleFormatBits(&s->moduleToImage, kFormatModules, bits, 15, s->polarity);
    i32 word = 0;
    for (i32 i = 0; i < 15; ++i) word |= bits[i] << (s->transposed == 1 ? 14 - i : i);
    const MQR_FORMAT again = FormatOf(word);
    if (again.size == 0 || again.data == before.formats[0].data) return 0;
    *s = before;
    s->formats[0] = again;
    return MQR_DecodeMatrix(s);
}

int MQR_DecodeFormats(MQR_STATE *s) {
    if (s == nullptr) return 0;
    s->length = 0;
    if (MQR_ReadFormat(s) != 1) return 0;
    MQR_TraceReach(kMqrReachedFormat);
    if (s->formats[1].size == 0) return s->formats[0].size != 0 && DecodeMatrixRereadFormat(s) == 1 ? 1 : 0;
    // The mirrored reading starts again from the grid as it was before the first attempt.
    const MQR_STATE saved = *s;
    if (s->formats[0].size != 0 && DecodeMatrixRereadFormat(s) == 1) return 1;
    *s = saved;
    s->formats[0] = s->formats[1];
    s->transposed = 1;
    return DecodeMatrixRereadFormat(s) == 1 ? 1 : 0;
}

int MQR_ReadFormat(MQR_STATE *s) {
    if (s == nullptr) return 0;
    s->formats[0] = MQR_FORMAT{};
    s->formats[1] = MQR_FORMAT{};
    u8 bits[15];
    MQR_SampleFormatBits(&s->moduleToImage, kFormatModules, bits, 15, s->polarity);
    i32 forward = 0, reversed = 0;
    for (i32 i = 0; i < 15; ++i) {
        forward |= bits[i] << i;
        reversed |= bits[i] << (14 - i);
    }
    s->formats[0] = FormatOf(forward);
    s->formats[1] = FormatOf(reversed);
    return s->formats[0].size != 0 || s->formats[1].size != 0 ? 1 : 0;
}

void MQR_SampleFormatBits(const PERSPECTIVE *w, const GEO_POINT *points, u8 *bits, i32 n, i32 polarity) {
    if (w == nullptr || points == nullptr || bits == nullptr || n <= 0 || n > 15) return;
    u8 samples[15];
    i32 hi = 0, lo = 255;
    for (i32 k = 0; k < n; ++k) {
        i32 x = 0, y = 0, v = -1;
        if (Geo_MapPointPerspective(w, points[k].x, points[k].y, &x, &y) == 1 && g_frame.sampleBilinear != nullptr) {
            v = g_frame.sampleBilinear(x, y, -1);
        }
        // Only an unmapped or outside point is left out of the range; grey 0 is ink.
        samples[k] = static_cast<u8>(v < 0 ? 0 : v);
        if (v >= 0) {
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
    }
    const i32 t = (lo + hi) >> 1;
    for (i32 k = 0; k < n; ++k) bits[k] = polarity != 0 ? (samples[k] <= t ? 1 : 0) : (samples[k] >= t ? 1 : 0);
}

// At most this many pixels a module a grid whose codewords do not correct is placed by its edges.
constexpr i32 kEdgeFitAtMost = 2;

static bool SameTransform(const PERSPECTIVE &a, const PERSPECTIVE &b) {
    for (i32 k = 0; k < 9; ++k) {
        if (a.c[k] != b.c[k]) return false;
    }
    return true;
}

// Samples and binarises the module matrix through moduleToImage: 1 when both timing
// patterns are within tolerance.
static int SampleTimedMatrix(MQR_STATE *s, u8 *grey, u8 *bits, i32 size) {
    if (MQR_SampleModules(s, grey) != 1) return 0;
    MODULE_BITS m{grey, bits, size, size, s->polarity, s->moduleSize <= 8 ? 1 : 0, 10};
    return Geo_BinariseModules(&m) == 1 && MQR_CheckTiming(&m) == 1 ? 1 : 0;
}

// How well row 0 (axis 0) or column 0 (axis 1) shows the timing pattern from module 8 on
// through t: the grey steps signed by the expected module (foreground at even indices).
static i32 TimingScore(const PERSPECTIVE &t, i32 axis, i32 size, i32 polarity) {
    i32 score = 0;
    for (i32 i = 8; i < size; ++i) {
        i32 x = 0, y = 0;
        if (Geo_MapPointPerspective(&t, axis == 0 ? i : 0, axis == 0 ? 0 : i, &x, &y) != 1) return -1 << 30;
        const i32 v = g_frame.sampleBilinear(x, y, -1);
        if (v < 0) return -1 << 30;
        const bool foreground = (i & 1) == 0;
        score += foreground == (polarity != 0) ? -v : v;
        // The quiet zone beside the pattern is background.
        i32 qx = 0, qy = 0;
        if (Geo_MapPointPerspective(&t, axis == 0 ? i : -1, axis == 0 ? -1 : i, &qx, &qy) != 1) return -1 << 30;
        const i32 q = g_frame.sampleBilinear(qx, qy, -1);
        if (q < 0) return -1 << 30;
        score += polarity != 0 ? q : -q;
    }
    return score;
}

// Moves the far end of each timing axis of an affine moduleToImage by up to three quarters
// of a module along and across it, to where the timing pattern shows best: at 3-4 px a
// module the nine finder points fix the axes' directions and lengths only to a few per cent,
// which leaves the far timing modules a module off. 1 when either axis moved.
static int AlignTimingAxes(MQR_STATE *s, const u8 *grey, i32 size) {
    if (g_frame.sampleBilinear == nullptr || s->moduleToImage.c[6] != 0 || s->moduleToImage.c[7] != 0) return 0;
    // Only where both timing patterns, as sampled, show a third of the matrix's contrast:
    // a finder-like square on plain ground has none to align.
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < size * size; ++k) {
        lo = grey[k] < lo ? grey[k] : lo;
        hi = grey[k] > hi ? grey[k] : hi;
    }
    for (i32 axis = 0; axis < 2; ++axis) {
        i32 tlo = 255, thi = 0;
        for (i32 i = 8; i < size; ++i) {
            const u8 v = grey[axis == 0 ? i : i * size];
            tlo = v < tlo ? v : tlo;
            thi = v > thi ? v : thi;
        }
        if (3 * (thi - tlo) < hi - lo) return 0;
    }
    int moved = 0;
    for (i32 axis = 0; axis < 2; ++axis) {
        // The axis vector (per module) is c0, c3 for u and c1, c4 for v.
        const i32 ix = axis == 0 ? 0 : 1, iy = axis == 0 ? 3 : 4;
        const i64 ax = s->moduleToImage.c[ix], ay = s->moduleToImage.c[iy];
        PERSPECTIVE best = s->moduleToImage;
        i32 bestScore = TimingScore(best, axis, size, s->polarity);
        // Quarter modules first, then eighths around the best.
        i32 bestAlong = 0, bestAcross = 0;
        const i64 d = 8 * static_cast<i64>(size - 1);
        for (i32 pass = 0; pass < 2; ++pass) {
            const i32 step = pass == 0 ? 2 : 1, reach = pass == 0 ? 6 : 1;
            const i32 a0 = bestAlong, c0 = bestAcross;
            for (i32 along = a0 - reach; along <= a0 + reach; along += step) {
                for (i32 across = c0 - reach; across <= c0 + reach; across += step) {
                    if (along == a0 && across == c0) continue;
                    // Far end shifted by (along, across) eighths of a module over size - 1 modules.
                    PERSPECTIVE t = s->moduleToImage;
                    t.c[ix] = ax + (along * ax - across * ay) / d;
                    t.c[iy] = ay + (along * ay + across * ax) / d;
                    const i32 score = TimingScore(t, axis, size, s->polarity);
                    if (score > bestScore) {
                        bestScore = score;
                        best = t;
                        bestAlong = along;
                        bestAcross = across;
                    }
                }
            }
        }
        if (best.c[ix] != s->moduleToImage.c[ix] || best.c[iy] != s->moduleToImage.c[iy]) {
            s->moduleToImage = best;
            moved = 1;
        }
    }
    return moved;
}

// Decodes the bit matrix of a grid whose timing held: 1 with the text read.
static int DecodeTimedMatrix(MQR_STATE *s, u8 *bits, i32 size) {
    MQR_TraceReach(kMqrReachedTiming);
    if (s->transposed == 1) MQR_TransposeMatrix(bits, size);
    if (MQR_DecodeCodewords(s->formats[0].data, bits, g_qrResult.textBuffer, kQrTextCapacity) == 0) {
        s->length = g_qrData.length;
        MQR_TraceReach(kMqrReachedCodewords);
    }
    if (s->formats[0].version == 1 && MQR_M1TextValid(g_qrSymbol.data, g_qrData.length) != 1) {
        s->length = 0;
        g_qrData.length = 0;
        return 0;
    }
    return s->length >= 1 ? 1 : 0;
}

// The grid its edges placed: decoded with the format word as the first grid read it, then
// with the word as the placed grid reads it in either bit order, where that names another
// symbol or order (the first grid, a fraction of a module off, can correct the word to
// another size or read it in the other bit order).
static int DecodePlacedGrid(MQR_STATE *s, u8 *grey, u8 *bits, i32 size) {
    if (SampleTimedMatrix(s, grey, bits, size) == 1 && DecodeTimedMatrix(s, bits, size) == 1) return 1;
    u8 format[15];
    MQR_SampleFormatBits(&s->moduleToImage, kFormatModules, format, 15, s->polarity);
    const MQR_FORMAT first = s->formats[0];
    const i32 firstOrder = s->transposed;
    for (i32 order = 0; order < 2; ++order) {
        i32 word = 0;
        for (i32 i = 0; i < 15; ++i) word |= format[i] << (order == 1 ? 14 - i : i);
        const MQR_FORMAT again = FormatOf(word);
        // Not M1 (its block is only checked): a word read once more is not taken for it.
        if (again.size == 0 || again.version == 1 || (again.data == first.data && order == firstOrder)) continue;
        s->formats[0] = again;
        s->transposed = order;
        if (SampleTimedMatrix(s, grey, bits, again.size) == 1 && DecodeTimedMatrix(s, bits, again.size) == 1) return 1;
    }
    s->formats[0] = first;
    s->transposed = firstOrder;
    return 0;
}

int MQR_DecodeMatrix(MQR_STATE *s) {
    if (s == nullptr) return 0;
    const i32 size = s->formats[0].size;
    u8 *grey = g_qrWorkAreas.greyMatrix, *bits = g_qrWorkAreas.bitMatrix;
    if (size < 11 || size > 17 || grey == nullptr || bits == nullptr) return 0;
    if (size >= 13) MQR_ExtendGrid(s, 10);
    if (size >= 15) MQR_ExtendGrid(s, 12);
    // Module centres that the timing bands add can pull the grid off where a band's edges
    // are misread (a neighbouring edge taken, a blurred corner); the nine finder points
    // alone extrapolate well enough over 11-17 modules, so a grid whose timing fails, or
    // whose codewords do not correct, is sampled once more on them (when the bands added
    // any). At 3-4 px a module the perspective fitted to those points can bend the far
    // modules away by a module or two: then their affine fit, and that fit with the timing
    // axes aligned on the timing patterns.
    if (SampleTimedMatrix(s, grey, bits, size) == 1 && DecodeTimedMatrix(s, bits, size) == 1) return 1;
    const PERSPECTIVE extended = s->moduleToImage;
    if (MQR_FitFinderOnly(s) == 1 && !SameTransform(extended, s->moduleToImage) &&
        SampleTimedMatrix(s, grey, bits, size) == 1 && DecodeTimedMatrix(s, bits, size) == 1) {
        return 1;
    }
    // The grids tried, each a start for the edges' placement below.
    PERSPECTIVE starts[4] = {extended};
    i32 count = 1;
    if (!SameTransform(extended, s->moduleToImage)) starts[count++] = s->moduleToImage;
    if (MQR_FitFinderAffine(s) != 1) return 0;
    starts[count++] = s->moduleToImage;
    if (SampleTimedMatrix(s, grey, bits, size) == 1 && DecodeTimedMatrix(s, bits, size) == 1) return 1;
    if (AlignTimingAxes(s, grey, size) == 1 && SampleTimedMatrix(s, grey, bits, size) == 1 &&
        DecodeTimedMatrix(s, bits, size) == 1) {
        return 1;
    }
    if (!SameTransform(starts[count - 1], s->moduleToImage)) starts[count++] = s->moduleToImage;
    // At 2 px a module the finder points leave the grid a fraction of a module off: placed
    // once more by the edges of the finder, timing patterns and quiet zone.
    return s->moduleSize <= kEdgeFitAtMost && MQR_PlaceGridByEdges(starts, count, size, &s->moduleToImage) == 1 &&
                   DecodePlacedGrid(s, grey, bits, size) == 1
               ? 1
               : 0;
}

int MQR_SampleModules(MQR_STATE *s, u8 *grey) {
    if (s == nullptr || grey == nullptr || g_frame.sampleBilinearMany == nullptr) return 0;
    const i32 size = s->formats[0].size;
    GRID_WALK walk{};
    walk.transform = s->moduleToImage;
    walk.firstColumn = 0;
    walk.firstRow = 0;
    walk.lastColumn = size - 1;
    walk.lastRow = size - 1;
    walk.outStep = size;
    walk.outOffset = 0;
    walk.outBase = grey;
    walk.param = 128;
    walk.rowCallback = s->moduleSize <= 8 ? g_frame.sampleBilinearMany : g_frame.sampleMean4Many;
    return Geo_MapGridRows(&walk) == 1 ? 1 : 0;
}

int MQR_TimingTolerance(i32 size, i32 mismatches) {
    switch (size) {
        case 11: return mismatches <= 0 ? 1 : 0;
        case 13:
        case 15: return mismatches <= 1 ? 1 : 0;
        case 17: return mismatches <= 2 ? 1 : 0;
        default: return 0;
    }
}

i32 MQR_CountAlternationErrors(const u8 *bits, i32 start, i32 end, i32 step) {
    if (bits == nullptr || step <= 0 || start < 0) return 0;
    i32 errors = 0;
    i32 expect = 1;
    for (i32 i = start; i < end; i += step) {
        if (bits[i] != expect) ++errors;
        expect ^= 1;
    }
    return errors;
}

int MQR_CheckTiming(const MODULE_BITS *m) {
    if (m == nullptr || m->bits == nullptr || m->columns != m->rows) return 0;
    const i32 n = m->columns;
    if (MQR_TimingTolerance(n, 0) != 1) return 0;
    const i32 row = MQR_CountAlternationErrors(m->bits, 8, n, 1);
    const i32 column = MQR_CountAlternationErrors(m->bits, 8 * n, n * n, n);
    return MQR_TimingTolerance(n, row) == 1 && MQR_TimingTolerance(n, column) == 1 ? 1 : 0;
}

void MQR_TransposeMatrix(u8 *m, i32 n) {
    if (m == nullptr || n <= 0) return;
    for (i32 i = 0; i < n; ++i) {
        for (i32 j = i + 1; j < n; ++j) {
            const u8 t = m[i * n + j];
            m[i * n + j] = m[j * n + i];
            m[j * n + i] = t;
        }
    }
}

}  // namespace vexo
