// QR symbol decode: candidate set-up, path choice and the sampling driver.
#include "qr/qr_symbol.h"

#include <cmath>
#include <cstring>

#include "core/arena.h"
#include "core/state.h"
#include "qr/qr_codewords.h"
#include "qr/qr_driver.h"
#include "qr/qr_grid.h"
#include "qr/qr_refit.h"
#include "qr/qr_ring_edges.h"
#include "qr/qr_segments.h"
#include "qr/qr_symbol_stages.h"
#include "toolkit/geometry_points.h"
#include "toolkit/quad.h"

namespace vexo {

QR_GEOM_WORK g_qrGeomWork;
QR_WORK_AREAS g_qrWorkAreas;
QR_FINDER_SUMMARY g_qrSummaries[3];
QR_FINDER_SUMMARY g_qrExactSummaries[3];
i32 g_qrPolarity;
i32 g_qrIsolatedCorrection = 1;

namespace {

// Set while a candidate is set up once more on the finders' estimate alone.
bool g_keepEstimate = false;
// Set by the set-up when the version word moved the version off the finders' estimate.
bool g_versionWordMoved = false;

// Finder-local reference points (1/11 module): ring corners at 0 and 6 modules, centre at 3.
static constexpr GEO_POINT kFinderReference[5] = {{0, 66}, {0, 0}, {66, 0}, {66, 66}, {33, 33}};
static_assert(sizeof(kFinderReference) / sizeof(kFinderReference[0]) == 5);

// Corner orders of a pattern's image points: which ring corner goes to each point.
static constexpr i32 kFromR4[4] = {3, 0, 1, 2};  // r4, r1, r2, r3
static constexpr i32 kFromR3[4] = {2, 3, 0, 1};  // r3, r4, r1, r2

constexpr i32 kMaxRefitDimension = 49;
constexpr i32 kRefitBlock = 177 * 177;

// A pattern's four ring corners in the given order and its centre, shifted right.
void PatternPoints(const QR_FINDER_PATTERN &p, const i32 order[4], i32 shift, GEO_POINT out[5]) {
    for (int k = 0; k < 4; ++k) {
        const GEO_POINT &c = p.corners[order[k]];
        out[k] = {c.x >> shift, c.y >> shift};
    }
    out[4] = {p.centreX >> shift, p.centreY >> shift};
}

void FillWorkPoints(const QR_FINDER_PATTERN *patterns, int n, i32 type, QR_GEOMETRY *g) {
    static constexpr i32 kInOrder[4] = {0, 1, 2, 3};
    QR_GEOM_WORK &w = g_qrGeomWork;
    for (auto &slot : w.modulePoints) {
        for (int k = 0; k < 5; ++k) slot[k] = kFinderReference[k];
    }
    const QR_FINDER_PATTERN &p0 = patterns[0];
    const QR_FINDER_PATTERN &p1 = patterns[n > 1 ? 1 : 0];
    const QR_FINDER_PATTERN &p2 = patterns[n > 2 ? 2 : 0];
    i32 arrangement = kQrArrangeOne;
    if (type == kQrCandidateThree) {
        arrangement = kQrArrangeThree;
        PatternPoints(p1, kFromR4, 2, w.imagePoints[0]);
        PatternPoints(p0, kFromR3, 2, w.imagePoints[1]);
        PatternPoints(p2, kFromR4, 2, w.imagePoints[2]);
    } else if (type == kQrCandidateSide) {
        arrangement = kQrArrangeSidePair;
        PatternPoints(p1, kFromR4, 2, w.imagePoints[0]);
        PatternPoints(p0, kFromR3, 2, w.imagePoints[1]);
    } else if (type == kQrCandidateDiagonal) {
        arrangement = kQrArrangeDiagonal;
        PatternPoints(p1, kFromR3, 2, w.imagePoints[0]);
        PatternPoints(p0, kFromR3, 2, w.imagePoints[1]);
    }
    w.arrangement = arrangement;
    g->arrangement = arrangement;
    if (n == 1) {
        PatternPoints(p0, kInOrder, 4, g->imagePoints[0]);
        PatternPoints(p0, kFromR4, 2, w.imagePoints[0]);
    } else if (n == 2) {
        PatternPoints(p1, kInOrder, 4, g->imagePoints[0]);
        PatternPoints(p0, kInOrder, 4, g->imagePoints[1]);
    } else if (n >= 3) {
        PatternPoints(p1, kInOrder, 4, g->imagePoints[0]);
        PatternPoints(p0, kInOrder, 4, g->imagePoints[1]);
        PatternPoints(p2, kInOrder, 4, g->imagePoints[2]);
    }
}

// Whether the exact side fits moved a corner of a pattern by an eighth of a pixel or more:
// where they agree with the plain fits (near the image origin) the exact look would repeat
// the plain one.
bool ExactCornersMoved(const QR_FINDER_PATTERN *patterns, int n) {
    for (int k = 0; k < n && k < 3; ++k) {
        const QR_FINDER_PATTERN &p = patterns[k];
        if (p.analysed != 1 || p.exactRefined != 1) continue;
        for (int c = 0; c < 4; ++c) {
            const i64 dx = static_cast<i64>(p.exactCorners[c].x) - p.corners[c].x;
            const i64 dy = static_cast<i64>(p.exactCorners[c].y) - p.corners[c].y;
            if (dx * dx + dy * dy >= 4) return true;
        }
    }
    return false;
}

// Summaries of the candidate's patterns into the descriptor's slots and the static ones:
// for three patterns the corner pattern comes first. A pattern whose exact side fits moved
// a corner gets its exact summary from those corners.
void FillSummaries(const QR_FINDER_PATTERN *patterns, int n, QR_SUMMARY_SET *desc, QR_GEOMETRY *g) {
    static constexpr int kOrder3[3] = {1, 0, 2};
    for (int k = 0; k < n && k < 3; ++k) {
        const QR_FINDER_PATTERN &p = patterns[n >= 3 ? kOrder3[k] : k];
        const QR_FINDER_SUMMARY summary = QR_SummarisePattern(p);
        if (desc->slot[k] != nullptr) *desc->slot[k] = summary;
        g_qrSummaries[k] = summary;
        g->finder[k] = summary;
        g_qrExactSummaries[k] = summary;
        if (ExactCornersMoved(&p, 1)) {
            QR_FINDER_PATTERN exact = p;
            for (int c = 0; c < 4; ++c) exact.corners[c] = p.exactCorners[c];
            g_qrExactSummaries[k] = QR_SummarisePattern(exact);
        }
    }
}

// How many pattern centres lie in the region being walked.
int PatternsInRegion(const QR_FINDER_PATTERN *patterns, int n) {
    const REGION_QUAD &currentRegion = g_state.stageRegionAligned;  // the region stage's quad
    int inside = 0;
    for (int k = 0; k < n; ++k) {
        const GEO_POINT c{patterns[k].centreX >> 4, patterns[k].centreY >> 4};
        if (Geo_PointInQuad(&c, &currentRegion) != 0) ++inside;
    }
    return inside;
}

void ResetCandidate() {
    g_qrResult.saInfo = QR_SA_INFO{};
    g_qrResult.bestStatus = kQrStatusStart;
    g_qrResult.samplings = 0;
    g_qrResult.readBy = 0;
    g_qrResult.alignListed = 0;
    g_qrResult.alignFound = 0;
    g_qrData.length = 0;
    QR_SetWorkBuffers();
}

// The per-image record of how far the candidates came.
void NoteFrameStage(i32 stage) {
    if (stage > g_qrResult.frameStage) g_qrResult.frameStage = stage;
}

u64 VersionBit(i32 dimension) {
    const i32 version = (dimension - 17) / 4;
    return dimension >= 21 && version <= 40 ? u64{1} << version : 0;
}

void NoteSampled(i32 dimension) {
    NoteFrameStage(kQrFrameSampled);
    g_qrResult.frameSampledVersions |= VersionBit(dimension);
}

// The Micro QR tries of this image that read nothing. A finder is offered to the Micro QR
// path as a lone candidate and again as one of a pair's (a failed QR Code's finders, each
// candidate up to a quarter of its frame's instructions); the same summaries and polarity
// give the same nothing, so such a repeat is not read again.
constexpr i32 kMicroTries = 8;
// The counts of both kinds of tries side by side: forgotten with one store per image.
struct TRY_COUNTS {
    i32 ring;
    i32 micro;
};
TRY_COUNTS g_tryCounts;
struct MICRO_TRIES {
    QR_FINDER_SUMMARY summary[kMicroTries];
    QR_FINDER_SUMMARY exact[kMicroTries];
    i32 polarity[kMicroTries];
};
MICRO_TRIES g_microTries;

bool SameSummary(const QR_FINDER_SUMMARY &a, const QR_FINDER_SUMMARY &b) {
    return a.centreX == b.centreX && a.centreY == b.centreY && a.size == b.size && a.width == b.width &&
           a.height == b.height && a.score == b.score &&
           std::memcmp(&a.moduleSize, &b.moduleSize, sizeof a.moduleSize) == 0;
}

bool MicroTriedBefore(const QR_FINDER_SUMMARY &summary, const QR_FINDER_SUMMARY &exact) {
    const MICRO_TRIES &t = g_microTries;
    for (i32 k = 0; k < g_tryCounts.micro; ++k)
        if (t.polarity[k] == g_qrPolarity && SameSummary(t.summary[k], summary) && SameSummary(t.exact[k], exact))
            return true;
    return false;
}

void NoteMicroTry(const QR_FINDER_SUMMARY &summary, const QR_FINDER_SUMMARY &exact) {
    MICRO_TRIES &t = g_microTries;
    const i32 n = g_tryCounts.micro;
    if (n >= kMicroTries) return;
    t.summary[n] = summary;
    t.exact[n] = exact;
    t.polarity[n] = g_qrPolarity;
    g_tryCounts.micro = n + 1;
}

// The Micro QR path on the static summaries from `first` on (count of them). 1 decoded.
int TryMicroQr(int first, int count) {
    for (int k = first; k < first + count; ++k) {
        if (MicroTriedBefore(g_qrSummaries[k], g_qrExactSummaries[k])) continue;
        if (MQR_DecodeSymbolExact(&g_qrSummaries[k], &g_qrExactSummaries[k]) == 1) return 1;
        NoteMicroTry(g_qrSummaries[k], g_qrExactSummaries[k]);
    }
    return 0;
}

// A version word taken within an eighth of the side can be a wrong symbol's word corrected
// (version 35 at 5 px read as 39 through 3 corrected bits). When the word's version gave no
// read, the candidate is set up once more on the finders' estimate and sampled as the first
// attempt was; a failure leaves the state as the first attempt left it for the fallbacks.
bool RetryOnEstimate(const QR_FINDER_PATTERN *patterns, int n, i32 type, QR_FINDER_SUMMARY local[3],
                     i32 failuresBefore) {
    QR_GEOMETRY retry{};
    const i32 failuresAfter = g_qrResult.firstFailureCount;
    const QR_GEOM_WORK work = g_qrGeomWork;
    const QR_SYMBOL_STATE symbol = g_qrSymbol;
    // The set-up turned the finder slots for the word's orientation: lay them out afresh.
    QR_SUMMARY_SET desc{0, {&local[0], &local[1], &local[2]}};
    QR_FillGeometry(patterns, n, &desc, &retry, type);
    g_keepEstimate = true;
    const i32 setup = QR_SetupGeometry(local, n, &retry);
    g_keepEstimate = false;
    bool read = false;
    if (setup == 0) {
        g_qrResult.firstFailureCount = failuresBefore;
        read = QR_SampleAndDecode(&retry) == 0;
    }
    if (read) return true;
    g_qrResult.firstFailureCount = failuresAfter;
    g_qrGeomWork = work;
    g_qrSymbol = symbol;
    return false;
}

// Below this many pixels a module a candidate gets a first look with exact fits.
constexpr f32 kExactFitsBelow = 3.5f;

bool SmallModules(const QR_FINDER_SUMMARY local[3], int n) {
    f32 smallest = 0.0f;
    for (int k = 0; k < n && k < 3; ++k) {
        if (local[k].size <= 0) continue;
        if (smallest == 0.0f || local[k].moduleSize < smallest) smallest = local[k].moduleSize;
    }
    return smallest > 0.0f && smallest < kExactFitsBelow;
}

// Small modules get a first look on the finders' exactly refined corners whose perspective
// fits are exact too (g_qrExactFits): the plain fits' single-precision sums of raw
// coordinates lose the finder corners and the finder and grid transforms of 2-3 px modules
// far from the image origin (a 1280 x 960 frame's centre). A candidate
// that look does not read gets the plain look after it as before, its finder slots laid
// out afresh and its first-failure count as it was, so no read of the plain look is lost.
bool ExactLook(const QR_FINDER_PATTERN *patterns, int n, i32 type, QR_FINDER_SUMMARY local[3], QR_GEOMETRY *g,
               QR_GEOMETRY *kept) {
    const i32 failuresBefore = g_qrResult.firstFailureCount;
    QR_FINDER_PATTERN refined[3] = {};
    for (int k = 0; k < n && k < 3; ++k) {
        refined[k] = patterns[k];
        if (patterns[k].analysed == 1 && patterns[k].exactRefined == 1) {
            for (int c = 0; c < 4; ++c) refined[k].corners[c] = patterns[k].exactCorners[c];
        }
    }
    QR_GEOMETRY exact{};
    QR_SUMMARY_SET exactDesc{0, {&local[0], &local[1], &local[2]}};
    QR_FillGeometry(refined, n, &exactDesc, &exact, type);
    g_qrExactFits = 1;
    bool read = QR_SetupGeometry(local, n, &exact) == 0 && QR_SampleAndDecode(&exact) == 0;
    *kept = exact;
    if (!read && g_versionWordMoved) read = RetryOnEstimate(refined, n, type, local, failuresBefore);
    g_qrExactFits = 0;
    if (read) return true;
    g_qrResult.firstFailureCount = failuresBefore;
    QR_SUMMARY_SET desc{0, {&local[0], &local[1], &local[2]}};
    QR_FillGeometry(patterns, n, &desc, g, type);
    return false;
}

// Below this many pixels a module a version 1 candidate that nothing read gets its finder
// rings measured again from their edges.
constexpr f32 kRingEdgesBelow = 3.0f;

// Whether four ring corners (1/4 pixel) form a square: sides within a third of each other
// and diagonals within a fifth.
bool RingShaped(const GEO_POINT p[4]) {
    f64 lo = 0.0, hi = 0.0;
    for (i32 k = 0; k < 4; ++k) {
        const f64 d = Geo_Distance(p[k].x, p[k].y, p[(k + 1) & 3].x, p[(k + 1) & 3].y);
        lo = k == 0 || d < lo ? d : lo;
        hi = k == 0 || d > hi ? d : hi;
    }
    const f64 d0 = Geo_Distance(p[0].x, p[0].y, p[2].x, p[2].y), d1 = Geo_Distance(p[1].x, p[1].y, p[3].x, p[3].y);
    return lo > 0.0 && 3.0 * hi <= 4.0 * lo && 5.0 * d0 <= 6.0 * d1 && 5.0 * d1 <= 6.0 * d0;
}

// The four ring corners of slot `lost` from the affine map (module indices to image) fitted
// to the other two slots' points: false when the fit is singular.
bool PlaceFromOthers(i32 lost) {
    QR_GEOM_WORK &w = g_qrGeomWork;
    QR_PLANE_SUMS sums{};
    for (i32 s = 0; s < 3; ++s) {
        if (s == lost || w.finder[s].size <= 0) continue;
        for (i32 k = 0; k < 5; ++k) {
            QR_AddPlanePoint(&sums, w.modulePoints[s][k].x, w.modulePoints[s][k].y, w.imagePoints[s][k].x,
                             w.imagePoints[s][k].y);
        }
    }
    f64 ax[3], ay[3];
    if (!QR_SolvePlane(sums, 0, ax) || !QR_SolvePlane(sums, 1, ay)) return false;
    for (i32 k = 0; k < 4; ++k) {
        const f64 u = w.modulePoints[lost][k].x, v = w.modulePoints[lost][k].y;
        w.imagePoints[lost][k] = {static_cast<i32>(std::floor(ax[0] * u + ax[1] * v + ax[2] + 0.5)),
                                  static_cast<i32>(std::floor(ay[0] * u + ay[1] * v + ay[2] + 0.5))};
    }
    return true;
}

// The finder centres (1/4 pixel) of the last tries taken in the image being decoded: the
// decode meets the same candidate again (its regions, the grouping's retry), and a last try
// on the same finders would repeat itself.
struct RING_TRIES {
    GEO_POINT centres[4][3];
};
RING_TRIES g_ringTries;

// Whether a last try on these finders was taken in this image; notes it when not.
bool RingTriedBefore(const QR_GEOMETRY &g) {
    GEO_POINT key[3];
    for (i32 s = 0; s < 3; ++s) key[s] = g.finder[s].size > 0 ? g.imagePoints[s][4] : GEO_POINT{-1, -1};
    for (i32 t = 0; t < g_tryCounts.ring; ++t) {
        bool same = true;
        for (i32 s = 0; s < 3 && same; ++s) {
            const i64 dx = static_cast<i64>(key[s].x) - g_ringTries.centres[t][s].x;
            const i64 dy = static_cast<i64>(key[s].y) - g_ringTries.centres[t][s].y;
            same = dx * dx + dy * dy <= 64;
        }
        if (same) return true;
    }
    const i32 slot = g_tryCounts.ring < 4 ? g_tryCounts.ring++ : 3;
    for (i32 s = 0; s < 3; ++s) g_ringTries.centres[slot][s] = key[s];
    return false;
}

// Version 1 has no alignment pattern: at 2 px a module the finders' corners alone leave the
// grid a fraction of a module off (the far corner more) and the blocks do not correct. The
// last try for such a candidate: each finder's ring corners measured again from the ring's
// edges, the grid fitted once more and sampled and decoded once. 0 when it read.
i32 DecodeRingRefined(QR_GEOMETRY *g) {
    if (g == nullptr || g->saved != 1 || g->symbol.dimension != kQrMinDimension || !(g->symbol.moduleSize > 0.0f) ||
        !(g->symbol.moduleSize < kRingEdgesBelow) || g->symbol.model2 != 1) {
        return -1;
    }
    if (RingTriedBefore(*g) || QR_RestoreGeometry(g) == 0 || g_qrWorkAreas.greyMatrix == nullptr) return -1;
    QR_GEOM_WORK &w = g_qrGeomWork;
    i32 present = 0, lost = -1;
    for (i32 s = 0; s < 3; ++s) {
        if (w.finder[s].size <= 0) continue;
        ++present;
        if (!RingShaped(w.imagePoints[s]) || QR_FitRingCorners(w.imagePoints[s], g_qrPolarity) != 1) {
            if (lost >= 0) return -1;
            lost = s;
        }
    }
    // One ring whose corners were lost (at 45 degrees a small ring's corner fit can fold
    // its square) starts from where the other two finders put it.
    if (lost >= 0 &&
        (present < 3 || !PlaceFromOthers(lost) || QR_FitRingCorners(w.imagePoints[lost], g_qrPolarity) != 1)) {
        return -1;
    }
    for (i32 s = 0; s < 3; ++s) {
        if (w.finder[s].size <= 0) continue;
        GEO_POINT *p = w.imagePoints[s];
        GEO_POINT crossing{};
        if (Geo_IntersectLines(&p[0], &p[2], &p[1], &p[3], &crossing) == 1) p[4] = crossing;
    }
    QR_FitFinderTransforms();
    g_qrExactFits = 1;
    QR_FitGlobalTransform(nullptr);
    g_qrExactFits = 0;
    if (w.globalValid != 1 || QR_SampleModules(nullptr, g_qrWorkAreas.greyMatrix) == 0) return -1;
    g_qrResult.samplings |= kQrSampledRings;
    NoteSampled(kQrMinDimension);
    MODULE_BITS request{};
    request.grey = g_qrWorkAreas.greyMatrix;
    request.bits = g_qrWorkAreas.bitMatrix;
    // Binarised without the isolated-module correction: at 2 px a module a grid a tenth of a
    // module off leaves modules beside a module boundary more than its margin lighter than
    // their like neighbours, and it turned 7 to 15 of them in these frames.
    // Only the format words read are tried (not every mask and level): a symbol that still
    // does not read pays little.
    const i32 correction = g_qrIsolatedCorrection;
    g_qrIsolatedCorrection = 0;
    g_qrSearchAllFormats = 0;
    const i32 status = QR_DecodeMatrix(&request, 0);
    g_qrIsolatedCorrection = correction;
    g_qrSearchAllFormats = 1;
    if (status != 0) return -1;
    g_qrResult.readBy = kQrSampledRings;
    NoteFrameStage(kQrFrameRead);
    return 0;
}

// Reads one candidate of n finder patterns: Micro QR from a lone pattern (or a pair that
// sets up no QR Code geometry), QR Code from two or three (the exact look, the geometry set
// up and sampled, then the fallbacks). Answers a QrSymbolCode.
int DecodeCandidate(const QR_FINDER_PATTERN *patterns, int n, i32 type, QR_FINDER_SUMMARY local[3],
                    QR_GEOMETRY *g) {
    const QR_RESULT &r = g_qrResult;
    if (n == 1 && r.microQrEnabled != 0) {
        g_qrSummaries[0] = local[0];
        if (TryMicroQr(0, 1) != 0) return kQrMicroDecoded;
    }
    // The exact look's geometry, where it was taken: the last try starts from it.
    QR_GEOMETRY exact{};
    if (n >= 2) {
        NoteFrameStage(kQrFrameCandidate);
        if (r.qrEnabled != 0 && SmallModules(local, n) && ExactCornersMoved(patterns, n) &&
            ExactLook(patterns, n, type, local, g, &exact)) {
            return kQrSymbolDecoded;
        }
        const i32 setup = QR_SetupGeometry(local, n, g);
        if (g_qrSymbol.version > 0) {
            NoteFrameStage(kQrFrameVersion);
            g_qrResult.frameVersions |= VersionBit(g_qrSymbol.dimension);
        }
        if (setup != 0 && n == 2 && r.microQrEnabled != 0) {
            g_qrSummaries[0] = local[0];
            if (TryMicroQr(0, 2) != 0) return kQrMicroDecoded;
        }
        if (setup == 0 && r.qrEnabled != 0) {
            const i32 failuresBefore = g_qrResult.firstFailureCount;
            if (QR_SampleAndDecode(g) == 0) return kQrSymbolDecoded;
            if (g_versionWordMoved && RetryOnEstimate(patterns, n, type, local, failuresBefore)) return kQrSymbolDecoded;
        }
    }
    if (n <= 1) return kQrCandidateFailed;
    // The fallback reads QR Code only: with QR Code off it must not answer for Micro QR.
    if (r.qrEnabled != 0 && g_qrSymbol.dimension <= kMaxRefitDimension && QR_RefitFallback(patterns, type) == 0)
        return kQrSymbolDecoded;
    if (r.qrEnabled != 0 && DecodeRingRefined(exact.saved == 1 ? &exact : g) == 0) return kQrSymbolDecoded;
    return kQrCandidateFailed;
}

void ClearSetupState() {
    QR_GEOM_WORK &w = g_qrGeomWork;
    QR_SYMBOL_STATE &s = g_qrSymbol;
    w.pairModuleSize = 0;
    for (QR_FINDER_SUMMARY &f : w.finder) f.size = 0;
    s.version = 0;
    s.dimension = 0;
    s.alignmentCount = 0;
    s.eciSeen = 0;
    s.fnc1Mode = 0;
    s.model1Format = 0;
    s.model2Format = 0;
    s.moduleSize = 0;
    s.model1 = 1;
    s.model2 = 1;
    w.orientationKnown = 0;
    w.globalValid = 0;
}

// A corrected version word is taken within two versions of the estimate, or within an eighth
// of the estimated side: at two pixels a module the finder pairs measure modules some 10 %
// large, and a version 40 symbol is estimated as version 36.
bool VersionNearEstimate(i32 version, i32 estimate) {
    const i32 d = version > estimate ? version - estimate : estimate - version;
    return d <= 2 || 8 * 4 * d <= QR_DimensionOfVersion(estimate);
}

// Re-reads the version; adopts it when it lies near the estimate. Answers the
// orientation the finder roles are settled with.
i32 SettleVersion(i32 formatOrientation) {
    QR_SYMBOL_STATE &s = g_qrSymbol;
    if (s.version <= 6 || g_keepEstimate) return s.version <= 6 ? 0 : formatOrientation;
    i32 orientation = 0;
    i32 version = 0;
    if (QR_ReadVersionInfo(&orientation, &version) != 1) return formatOrientation;
    if (!VersionNearEstimate(version, s.version)) return formatOrientation;
    g_versionWordMoved = version != s.version;
    if (orientation != formatOrientation) {
        i32 o = orientation;
        QR_ReadFormatInfo(&o, &s.model1Format, &s.model2Format);
        if (s.model1Format == 0) s.model1 = 0;
    }
    const i32 oldDimension = s.dimension;
    s.dimension = QR_DimensionOfVersion(version);
    if (s.dimension > 0) g_qrGeomWork.pairModuleSize = oldDimension * g_qrGeomWork.pairModuleSize / s.dimension;
    QR_VersionFromDimension(s.dimension, &s.version, &s.alignmentCount);
    g_qrGeomWork.orientationKnown = 1;
    return orientation;
}

// The grid for a Model 2 candidate: alignment search, then completion or a whole-symbol fit.
i32 BuildModel2Grid(QR_GRID_NODE grid[kQrMaxGridNodes]) {
    QR_SYMBOL_STATE &s = g_qrSymbol;
    QR_GRID_NODE lists[kQrAlignListNodes] = {};
    i32 counts[4] = {0, 0, 0, 0};
    QR_BuildAlignTemplates();
    QR_InitAlignGrid(grid);
    QR_RankAlignNodes(grid, lists, counts);
    g_qrGeomWork.lastAlignment = {0, 0};
    QR_SearchAlignPatterns(grid, lists, counts);
    i32 listed = 0, found = 0;
    for (int k = 0; k < 4; ++k) {
        const i32 room = (k == 3 ? kQrAlignListNodes : kQrAlignListStart[k + 1]) - kQrAlignListStart[k];
        const i32 n = counts[k] < 0 ? 0 : (counts[k] > room ? room : counts[k]);
        listed += n;
        for (i32 j = 0; j < n; ++j) found += lists[kQrAlignListStart[k] + j].found != 0 ? 1 : 0;
    }
    g_qrResult.alignListed = listed;
    g_qrResult.alignFound = found;
    // A symbol with alignment patterns is no Model 1 symbol.
    if (s.model1 == 1 && found > 0) {
        s.model1 = 0;
        s.model1Format = 0;
    }
    if (QR_CompleteAlignGrid(grid) != 1) {
        QR_FitGlobalTransform(grid);
        if (g_qrGeomWork.globalValid != 1) return kQrStatusNoGrid;
    }
    return 0;
}

MODULE_BITS MatrixRequest() {
    MODULE_BITS r{};
    r.grey = g_qrWorkAreas.greyMatrix;
    r.bits = g_qrWorkAreas.bitMatrix;
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// One candidate

void QR_ForgetTries() { g_tryCounts = TRY_COUNTS{}; }

int QR_DecodeOneSymbol(GEO_POINT *centre, int *orientation) {
    QR_GEOMETRY geometry{};
    QR_FINDER_SUMMARY local[3] = {};
    QR_SUMMARY_SET desc{0, {&local[0], &local[1], &local[2]}};
    if (QR_WorkBuffer() == nullptr) return kQrNoCandidate;
    u8 *block = Mem_Alloc(kQrCandidateBlock);
    if (block == nullptr) return kQrNoCandidate;
    QR_FINDER_PATTERN patterns[3] = {};
    i32 type = 0;
    int n = QR_NextSymbolCandidate(patterns, &type);
    if (n <= 0) {
        Mem_Free(block);
        return kQrNoCandidate;
    }
    if (n > 3) n = 3;
    if (PatternsInRegion(patterns, n) == 0 && QR_GetFinderPatternCount() > 0) {
        Mem_Free(block);
        return kQrCandidateFailed;
    }
    g_qrPolarity = patterns[0].inverse == 0 ? 1 : 0;
    GEO_POINT mean{0, 0};
    const int code = QR_GetCandidateOrientation(patterns, n, &mean);
    if (centre != nullptr) *centre = mean;
    if (orientation != nullptr) *orientation = code;
    ResetCandidate();
    QR_FillGeometry(patterns, n, &desc, &geometry, type);
    g_state.lastSymbologyCode = kQrSymbologyCode;
    const int result = DecodeCandidate(patterns, n, type, local, &geometry);
    Mem_Free(block);
    return result;
}

void QR_FillGeometry(const QR_FINDER_PATTERN *patterns, int n, QR_SUMMARY_SET *desc, QR_GEOMETRY *g, i32 type) {
    if (patterns == nullptr || desc == nullptr || g == nullptr || n <= 0) return;
    if (n > 3) n = 3;
    FillWorkPoints(patterns, n, type, g);
    desc->count = n;
    FillSummaries(patterns, n, desc, g);
}

QR_FINDER_SUMMARY QR_SummarisePattern(const QR_FINDER_PATTERN &p) {
    QR_FINDER_SUMMARY s{};
    s.centreX = p.centreX >> 4;
    s.centreY = p.centreY >> 4;
    const f64 side = Geo_Distance(p.corners[0].x >> 4, p.corners[0].y >> 4, p.corners[1].x >> 4, p.corners[1].y >> 4);
    const f64 module = side / 6.0;
    i32 minX = p.corners[0].x, maxX = minX, minY = p.corners[0].y, maxY = minY;
    for (const GEO_POINT &c : p.corners) {
        minX = c.x < minX ? c.x : minX;
        maxX = c.x > maxX ? c.x : maxX;
        minY = c.y < minY ? c.y : minY;
        maxY = c.y > maxY ? c.y : maxY;
    }
    s.size = Num_SatTruncI32(side + module + 0.5);
    s.width = Num_SatTruncI32(static_cast<f64>((maxX - minX) >> 4) + module + 0.5);
    s.height = Num_SatTruncI32(static_cast<f64>((maxY - minY) >> 4) + module + 0.5);
    s.score = 600;
    s.moduleSize = static_cast<f32>(module);
    return s;
}

// ---------------------------------------------------------------------------------------
// Geometry and sampling

i32 QR_SetupGeometry(const QR_FINDER_SUMMARY *summaries, int n, QR_GEOMETRY *g) {
    if (summaries == nullptr || g == nullptr || n < 2) return kQrStatusBadArguments;
    if (n > 3) n = 3;
    ClearSetupState();
    g_versionWordMoved = false;
    QR_GEOM_WORK &w = g_qrGeomWork;
    QR_SYMBOL_STATE &s = g_qrSymbol;
    int copied = 0;
    for (int k = 0; k < n; ++k) {
        if (summaries[k].size > 0) w.finder[copied++] = summaries[k];
    }
    if (copied < 2) return kQrStatusFewFinders;
    if (QR_EstimateSymbolSize(w.finder, &s) == 0) s.version = -1;
    QR_FitFinderTransforms();
    i32 formatOrientation = 0;
    QR_ReadFormatInfo(&formatOrientation, &s.model1Format, &s.model2Format);
    if (s.model1Format == 0) s.model1 = 0;
    const i32 decided = SettleVersion(formatOrientation);
    if (s.version > 14) {
        s.model1 = 0;
        s.model1Format = 0;
    }
    if (s.version <= 0) return kQrStatusNoVersion;
    QR_SetFinderModulePoints(decided);
    return QR_SaveGeometry(g) != 0 ? 0 : kQrStatusNoMemory;
}

i32 QR_SampleAndDecode(QR_GEOMETRY *g) {
    u8 *saved = Mem_Alloc(kQrSavedMatrixSide * kQrSavedMatrixSide);
    if (saved == nullptr) return kQrStatusNoMemory;
    i32 result = kQrStatusNoMemory;
    QR_GRID_NODE grid[kQrMaxGridNodes] = {};
    QR_SYMBOL_STATE &s = g_qrSymbol;
    if (QR_RestoreGeometry(g) == 0 || g_qrWorkAreas.greyMatrix == nullptr) {
        Mem_Free(saved);
        return result;
    }
    result = s.model2 == 1 ? BuildModel2Grid(grid) : 0;
    if (result == 0 && s.model1 == 1) {
        for (QR_GRID_NODE &node : grid) node = QR_GRID_NODE{};
        if (g_qrGeomWork.globalValid != 1) QR_FitGlobalTransform(grid);
        if (g_qrGeomWork.globalValid != 1) result = kQrStatusNoGrid;
    }
    if (result == 0 && QR_SampleModules(grid, g_qrWorkAreas.greyMatrix) == 0) result = kQrStatusSampling;
    if (result != 0) {
        Mem_Free(saved);
        return result;
    }
    g_qrResult.samplings |= kQrSampledPlain;
    NoteSampled(s.dimension);
    const i32 n = s.dimension;
    const bool keep = n >= kQrMinDimension && n <= kQrSavedMatrixSide && g_qrResult.firstFailureCount <= 0;
    const size_t bytes = keep ? static_cast<size_t>(n) * static_cast<size_t>(n) : 0;
    if (keep) std::memcpy(saved, g_qrWorkAreas.greyMatrix, bytes);
    MODULE_BITS request = MatrixRequest();
    result = QR_DecodeMatrix(&request, 0);
    if (result != 0 && keep) {
        std::memcpy(g_qrWorkAreas.greyMatrix, saved, bytes);
        request = MatrixRequest();
        result = QR_DecodeMatrixEqualised(&request, 1);
    }
    if (result != 0) {
        g_qrResult.firstFailureCount += 1;
        if (s.dimension >= 25 && s.dimension <= 45) {
            QR_ResampleQuadratic(g);
            g_qrResult.samplings |= kQrSampledQuadratic;
            request = MatrixRequest();
            result = QR_DecodeMatrix(&request, 0) == 0 ? 0 : g_qrResult.bestStatus;
            if (result == 0) g_qrResult.readBy = kQrSampledQuadratic;
        } else {
            result = g_qrResult.bestStatus;
        }
    } else {
        g_qrResult.readBy = kQrSampledPlain;
    }
    if (result == 0) NoteFrameStage(kQrFrameRead);
    Mem_Free(saved);
    return result;
}

namespace {

// The re-fit samples without the whole-symbol grid's region-of-interest test: with that
// option on, a small symbol centred outside the region read through it (the grid's test had
// refused it). The re-fit's own corner modules decide, as the grid's decide there.
bool RefitCentreAccepted() { return g_state.extraGeometryStep != 1 || Geo_InRoi(&g_qrResult.corners, nullptr, 1) == 1; }

}  // namespace

i32 QR_RefitFallback(const QR_FINDER_PATTERN *patterns, i32 type) {
    u8 *block = Mem_Alloc(kRefitBlock);
    if (block == nullptr) return -1;
    g_qrSymbol.model2 = 1;
    i32 result = -1;
    if (g_qrWorkAreas.greyMatrix != nullptr &&
        QR_RefitGrid(patterns, type, g_qrSymbol.dimension, g_qrWorkAreas.greyMatrix, 1) != 0 && RefitCentreAccepted()) {
        g_qrResult.samplings |= kQrSampledRefit;
        NoteSampled(g_qrSymbol.dimension);
        MODULE_BITS request = MatrixRequest();
        if (QR_DecodeMatrix(&request, 0) == 0 && g_qrData.length != 0) result = 0;
        if (result == 0) {
            g_qrResult.readBy = kQrSampledRefit;
            NoteFrameStage(kQrFrameRead);
        }
    }
    Mem_Free(block);
    return result;
}

// ---------------------------------------------------------------------------------------
// Routines no decode path calls

void QR_SetWorkBuffers() {
    u8 *work = QR_WorkBuffer();
    g_qrWorkAreas.greyMatrix = work != nullptr ? work + kQrGreyMatrixOffset : nullptr;
    g_qrWorkAreas.bitMatrix = work != nullptr ? work + kQrBitMatrixOffset : nullptr;
    g_qrGeomWork.sampleBuffer = work;
    g_qrResult.text = g_qrResult.textBuffer;
}

i32 QR_CosineTimes1000(const GEO_POINT *p, const GEO_POINT *q, const GEO_POINT *r) {
    if (p == nullptr || q == nullptr || r == nullptr) return 0;
    return Num_SatTruncI32(Geo_CosAngleAt(p, q, r) * 1000.0);
}

}  // namespace vexo
