// The edge-tracking L-corner finder over rendered Data Matrix symbols: the solid L of the
// symbol must come out as a corner candidate at the right place with the right polarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/pixel.h"
#include "locate/edge_tracking.h"
#include "locate_test.h"
#include "support/peer_hook.h"
#include "support/render.h"
#include "support/symbol.h"

namespace {

using vexo::CORNER_CANDIDATE;
using vexo::EDGE_TRACK;

struct EtDmCase {
    int sizeOption;  // libzint's Data Matrix size: 2 = 12 x 12 ... 13 = 44 x 44
    double moduleSize;
    double angle;
    int width, height;
    bool inverted;
    uint64_t seed;
};

// A frame's key in the peer table: the seed is that of every module size and polarity.
uint64_t EtPeerKey(const EtDmCase &c) {
    return c.seed * 100 + static_cast<uint64_t>(c.moduleSize) * 2 + (c.inverted ? 1 : 0);
}

std::string EtDmName(const EtDmCase &c) {
    char b[160];
    std::snprintf(b, sizeof b, "size option %d, %.0f px, %.0f deg, %dx%d%s, seed %llu", c.sizeOption, c.moduleSize,
                  c.angle, c.width, c.height, c.inverted ? ", inverted" : "", static_cast<unsigned long long>(c.seed));
    return b;
}

double EtDistToLine(testkit::Point p, testkit::Point a, testkit::Point b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    return std::fabs((p.x - a.x) * vy - (p.y - a.y) * vx) / std::hypot(vx, vy);
}
// Where p lies along a -> b: 0 at a, 1 at b.
double EtAlong(testkit::Point p, testkit::Point a, testkit::Point b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    return ((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy);
}
testkit::Point EtPixel(int x, int y) { return testkit::Point{x + 0.5, y + 0.5}; }

// Why the symbol's L was not reported, from the outcome and a replay of the scan that follows
// the tracks lying along the L (either arm) through the corner search at the L's corner end:
// - kEtNoArmTrack: no complete track of 42 px or more along either arm;
// - kEtArmNotStraight: arm tracks, none passing the straightness test;
// - kEtNoCross: straight arm tracks, no cross edge traced at the corner end;
// - kEtShape: a cross edge, but no corner built (arm ratio, intersection, right angle);
// - kEtVerify: a corner built, refused by the texture/quiet-strip verification;
// - kEtTexture: verified, interior score above 34;
// - kEtOffCorner: accepted for the track, none reported within 3 px of the L corner;
// - kEtEndPastFar: the corner found, the end further off its arm (> 2 px) lies at or past
//   the arm's far end (the cross ran on along the symbol's next side);
// - kEtEndOffArm: the corner found, an end more than 2 px off its arm elsewhere;
// - kEtFlag: the corner found with the wrong polarity.
// Where the arms lay in the furthest stage is named beside it (EtCross).
enum EtCause : int {
    kEtFound,
    kEtNoArmTrack,
    kEtArmNotStraight,
    kEtNoCross,
    kEtShape,
    kEtVerify,
    kEtTexture,
    kEtOffCorner,
    kEtEndPastFar,
    kEtEndOffArm,
    kEtFlag,
    kEtSkip,
    kEtCauseCount
};
const char *const kEtCauseIds[kEtCauseCount] = {"kEtFound",     "kEtNoArmTrack", "kEtArmNotStraight", "kEtNoCross",
                                                "kEtShape",     "kEtVerify",     "kEtTexture",        "kEtOffCorner",
                                                "kEtEndPastFar", "kEtEndOffArm", "kEtFlag",           "kEtSkip"};

// Where the arms of the furthest stage lay (traced for the stages from kEtShape on; the others
// name kEtArmsOn): the arm track's ends and the cross edge's far end within 2 px of their
// arms' lines; the cross edge on its arm but one of those ends more than 2 px off its line
// within a module of the arm's end (the track's last four-row step or the cross's last probe
// took the solid arm's end face, the other arm where the L turns or the symbol's next side);
// the cross edge run on past its arm's far end along the symbol's next side; or the cross
// edge off its arm's line within the arm (it left for an edge inside the symbol).
enum EtCross : int { kEtArmsOn, kEtArmEndOff, kEtCrossRanOn, kEtCrossOffLine, kEtCrossCount };
const char *const kEtCrossIds[kEtCrossCount] = {"kEtArmsOn", "kEtArmEndOff", "kEtCrossRanOn", "kEtCrossOffLine"};

struct EtOutcome {
    EtCause cause = kEtSkip;
    int cross = kEtArmsOn;  // where the cross edge of the furthest stage lay
    std::string detail;
};

// The symbol's L in the image: corner, the far end of the arm along the solid column and the
// far end of the arm along the solid row.
struct EtL {
    testkit::Point corner, top, right;
    double module;
};

// A track lies on the arm a -> b when each of its ends is within 2 px of the arm's line or
// within a module of one of the arm's ends (a track may end on the end face of the solid arm).
bool EtTrackOnLine(const EDGE_TRACK &t, testkit::Point a, testkit::Point b, double module) {
    for (const testkit::Point p : {EtPixel(t.headX, t.headY), EtPixel(t.tailX, t.tailY)}) {
        const double along = EtAlong(p, a, b);
        if (along < -0.2 || along > 1.2) return false;
        if (EtDistToLine(p, a, b) > 2 && std::hypot(p.x - a.x, p.y - a.y) > module &&
            std::hypot(p.x - b.x, p.y - b.y) > module)
            return false;
    }
    return true;
}

// The corner searches of one track, as the finder's plan lists them: start at the head or the
// tail, dx, dy, the cross polarity equal to the track's, on under darkCorners for polarity 0,
// arms (cross, track).
struct EtSearch {
    bool fromHead;
    int dx, dy;
    bool samePolarity, darkWhenPolarity0, crossFirst;
};
constexpr EtSearch kEtSearches[4] = {
    {true, +1, +1, true, true, true},
    {true, -1, +1, false, false, false},
    {false, -1, -1, false, false, true},
    {false, +1, -1, true, true, false},
};

// Replays the scan with the finder's own routines and follows every finished track along
// the L; `stage` rises to the furthest point one of them reached (kEtNoArmTrack ..
// kEtOffCorner), and the replay's candidate count is answered to check the replay.
class EtReplay {
public:
    EtReplay(const uint8_t *image, const EtL &l, int dark, int light)
        : image_(image), l_(l), dark_(dark), light_(light) {}

    int Run(CORNER_CANDIDATE *out, int capacity) {
        int rows[vexo::kEdgeScanMaxRows];
        const int nRows = vexo::Loc_EdgeScanRows(vexo::g_image.height, rows, vexo::kEdgeScanMaxRows);
        EDGE_TRACK lists[2][vexo::kEdgeTrackListSize] = {};
        int counts[2] = {0, 0}, w = 3, count = 0;
        for (int k = 0; k < nRows; ++k)
            for (int polarity : {1, 0}) {
                EDGE_TRACK *tracks = lists[polarity];
                int seeds[vexo::kEdgeTrackListSize];
                const uint8_t *row = image_ + static_cast<size_t>(rows[k]) * vexo::g_image.width;
                int n = polarity == 1
                            ? vexo::Loc_RowRisingEdges(row, vexo::g_image.width, seeds, vexo::kEdgeTrackListSize, &w)
                            : vexo::Loc_RowFallingEdges(row, vexo::g_image.width, seeds, vexo::kEdgeTrackListSize, &w);
                if (w < 3 || w > 12) w = 5;
                vexo::Loc_KeepInnerSeeds(seeds, &n);
                if (k == 0) {
                    for (int i = 0; i < n; ++i) {
                        tracks[i] = EDGE_TRACK{};
                        vexo::Loc_InitEdgeTrack(&tracks[i], polarity, seeds[i], rows[k]);
                        vexo::Loc_TrackUpFromFirstRow(image_, &tracks[i], w);
                    }
                    counts[polarity] = n;
                } else {
                    vexo::Loc_DropTrackedSeeds(tracks, &counts[polarity], seeds, &n);
                    n = std::min(n, vexo::kEdgeTrackListSize - counts[polarity]);
                    vexo::Loc_StartEdgeTracks(image_, tracks, &counts[polarity], seeds, &n, polarity, w, rows[k]);
                }
                Advance(tracks, &counts[polarity], w, k == nRows - 1, out, &count, capacity);
                if (count >= capacity) return count;
            }
        return count;
    }

    int stage = kEtNoArmTrack;
    int cross = kEtArmsOn;

private:
    void Advance(EDGE_TRACK *tracks, int *n, int w, bool final, CORNER_CANDIDATE *out, int *count, int capacity) {
        if (*count >= capacity) return;
        int kept = 0;
        for (int i = 0; i < *n; ++i) {
            EDGE_TRACK &t = tracks[i];
            if (final)
                vexo::Loc_TrackDownToBottom(image_, &t, w);
            else
                vexo::Loc_TrackDownOneInterval(image_, &t, w);
            if (t.active == 0) continue;
            if (t.complete == 1) {
                if (t.length < 42) continue;
                const bool onArm = EtTrackOnLine(t, l_.corner, l_.top, l_.module) ||
                                   EtTrackOnLine(t, l_.corner, l_.right, l_.module);
                if (onArm) Reach(kEtArmNotStraight, kEtArmsOn);
                if (vexo::Loc_TrackIsStraight(image_, &t) != 1) continue;
                vexo::Loc_ExtendTrackEnds(image_, &t, w);
                if (onArm) Follow(t);
                if (vexo::Loc_TryTrackCorners(image_, &t, &out[*count], dark_, light_) == 1) {
                    *count = vexo::Loc_DedupCornerCandidates(out, *count + 1);
                    if (*count >= capacity) return;
                }
                continue;
            }
            if (t.tailBegun == 1) tracks[kept++] = t;
        }
        *n = kept;
    }

    void Reach(int s, int where) {
        if (s > stage) {
            stage = s;
            cross = where;
        } else if (s == stage) {
            cross = std::min(cross, where);  // a cross on the arm at the same stage counts
        }
    }

    // Where the cross and the arm track (head at the corner end) lie against the L's arms.
    int Where(const EDGE_TRACK &cross, const EDGE_TRACK &arm, testkit::Point own, testkit::Point other) const {
        const testkit::Point crossFar = EtPixel(cross.tailX, cross.tailY);
        if (!EtTrackOnLine(cross, l_.corner, other, l_.module))
            return EtAlong(crossFar, l_.corner, other) > 1 ? kEtCrossRanOn : kEtCrossOffLine;
        const double off = std::max({EtDistToLine(crossFar, l_.corner, other),
                                     EtDistToLine(EtPixel(arm.headX, arm.headY), l_.corner, own),
                                     EtDistToLine(EtPixel(arm.tailX, arm.tailY), l_.corner, own)});
        return off > 2 ? kEtArmEndOff : kEtArmsOn;
    }

    // The searches at the track's end nearer the L corner, step by step.
    void Follow(const EDGE_TRACK &t) {
        Reach(kEtNoCross, kEtArmsOn);
        const double dHead = std::hypot(t.headX + 0.5 - l_.corner.x, t.headY + 0.5 - l_.corner.y);
        const double dTail = std::hypot(t.tailX + 0.5 - l_.corner.x, t.tailY + 0.5 - l_.corner.y);
        const bool cornerAtHead = dHead <= dTail;
        // The arm the track does not lie on.
        const bool onTop = EtTrackOnLine(t, l_.corner, l_.top, l_.module);
        const testkit::Point own = onTop ? l_.top : l_.right, other = onTop ? l_.right : l_.top;
        EDGE_TRACK rev = t;
        std::swap(rev.headX, rev.tailX);
        std::swap(rev.headY, rev.tailY);
        for (const EtSearch &s : kEtSearches) {
            if (s.fromHead != cornerAtHead) continue;
            const bool darkSearch = s.darkWhenPolarity0 ? t.polarity == 0 : t.polarity == 1;
            if ((darkSearch ? dark_ : light_) != 1) continue;
            EDGE_TRACK cross{};
            cross.active = 1;
            cross.polarity = s.samePolarity ? t.polarity : 1 - t.polarity;
            cross.headX = cross.tailX = s.fromHead ? t.headX : t.tailX;
            cross.headY = cross.tailY = s.fromHead ? t.headY : t.tailY;
            if (vexo::Loc_TraceCrossEdge(image_, &cross, s.dx, s.dy) != 1) continue;
            const int off = Where(cross, s.fromHead ? t : rev, own, other);
            Reach(kEtShape, off);
            const EDGE_TRACK arm = s.fromHead ? t : rev;
            CORNER_CANDIDATE c{};
            const int built = s.crossFirst ? vexo::Loc_BuildCornerCandidate(&cross, &arm, &c)
                                           : vexo::Loc_BuildCornerCandidate(&arm, &cross, &c);
            if (built != 1) continue;
            Reach(kEtVerify, off);
            if (vexo::Loc_CheckLCorner(image_, &c.endA, &c.corner, &c.endB) != 1) continue;
            Reach(kEtTexture, off);
            vexo::Loc_ScoreCornerInterior(image_, &c);
            if (c.valid == 0 || c.texture > 34) continue;
            Reach(kEtOffCorner, off);
        }
    }

    const uint8_t *image_;
    EtL l_;
    int dark_, light_;
};

class EdgeTrackingSymbols : public locate_test::LocateTest {
protected:
    EtOutcome RunEtDm(const EtDmCase &c) {
        EtOutcome r;
        testkit::SymbolInput in;
        in.symbology = BARCODE_DATAMATRIX;
        in.data = "ET" + std::to_string(c.sizeOption) + "Q";
        in.option2 = c.sizeOption;
        const testkit::Symbol s = testkit::Encode(in);
        if (!s.ok) {
            ADD_FAILURE() << "encode: " << s.error;
            return r;
        }
        testkit::RenderOptions o;
        o.width = c.width;
        o.height = c.height;
        o.moduleSize = c.moduleSize;
        o.angleDeg = c.angle;
        o.quietZone = 4;
        o.invert = c.inverted;
        o.blurSigma = 0.6;
        o.noiseSigma = 2;
        o.seed = c.seed;
        const testkit::Transform tr = testkit::MakeTransform(s, o);
        const double rows = s.rows, cols = s.cols;
        const EtL l{tr.ToImage({0, rows}), tr.ToImage({0, 0}), tr.ToImage({cols, rows}), c.moduleSize};
        const testkit::Point far = tr.ToImage({cols, 0});
        const double margin = 2 * c.moduleSize;
        for (const testkit::Point &p : {l.corner, l.top, l.right, far})
            if (p.x < margin || p.y < margin || p.x > c.width - margin || p.y > c.height - margin) return r;
        testkit::Rendered rendered = testkit::Render(s, o);
        if (testkit::NotePeer("dm-edge-tracking", EtPeerKey(c), rendered.frame, testkit::PeerSymbology::kDataMatrix, in.data))
            return r;
        locate_test::GreyFrame f(c.width, c.height);
        f.pixels = rendered.frame.pixels;
        Install(f);
        const int dark = c.inverted ? 0 : 1, light = c.inverted ? 1 : 0;
        CORNER_CANDIDATE out[16] = {};
        const int n = vexo::Loc_FindLCorners(f.pixels.data(), out, 16, dark, light);
        for (int k = 0; k < n; ++k) {
            const CORNER_CANDIDATE &cand = out[k];
            if (std::hypot(cand.corner.x + 0.5 - l.corner.x, cand.corner.y + 0.5 - l.corner.y) > 3) continue;
            // The ends on the arms in either order; the end further off its arm counts, with
            // where it lies along the arm.
            testkit::Point ea = EtPixel(cand.endA.x, cand.endA.y), eb = EtPixel(cand.endB.x, cand.endB.y);
            if (std::max(EtDistToLine(ea, l.corner, l.top), EtDistToLine(eb, l.corner, l.right)) >
                std::max(EtDistToLine(ea, l.corner, l.right), EtDistToLine(eb, l.corner, l.top)))
                std::swap(ea, eb);
            const double offA = EtDistToLine(ea, l.corner, l.top), offB = EtDistToLine(eb, l.corner, l.right);
            if (std::max(offA, offB) > 2) {
                const testkit::Point e = offA > offB ? ea : eb, armEnd = offA > offB ? l.top : l.right;
                const double along = EtAlong(e, l.corner, armEnd);
                char b[96];
                std::snprintf(b, sizeof b, "an end %.1f px off its arm at %.2f of it", std::max(offA, offB), along);
                r.cause = along >= 0.95 ? kEtEndPastFar : kEtEndOffArm;
                r.detail = b;
                return r;
            }
            r.cause = cand.darkOnLight != dark ? kEtFlag : kEtFound;
            return r;
        }
        // Not reported: replay the scan to see how far the L's tracks came.
        CORNER_CANDIDATE again[16] = {};
        EtReplay replay(f.pixels.data(), l, dark, light);
        const int m = replay.Run(again, 16);
        EXPECT_EQ(vexo::Loc_DedupCornerCandidates(again, m), n)
            << "the replay departs from the finder: " << EtDmName(c);
        r.cause = static_cast<EtCause>(replay.stage);
        r.cross = replay.cross;
        r.detail = std::to_string(n) + " candidates";
        return r;
    }
};

// The sweep's misses, each named by its case with its cause (a file of its own, regenerated
// from the sweep's messages): 783 of 1,696 frames, none with the wrong polarity.
// - no arm track (25; 20 at 4 px): e.g. another track paused within 3 px of the arm's seed;
// - arm track not straight (19): the only arm track ran along the arm far off the vertical
//   (drift 7 per 4 rows and more) or failed the chord test;
// - no cross edge (44; 42 at 4 px): mostly 12 x 12 at 4 px, whose 48-px arms leave a cross
//   edge under 42 px once it starts 7 px out;
// - no corner built (41): the cross edge ran on along the next side (32) or left its arm
//   for an inner edge (9), and the two lines gave no corner (intersection, right angle or
//   arm ratio);
// - verification (242): an arm end on the solid arm's end face, on the other arm where the L
//   turns or on the next side, up to a module off its line (102), the cross edge run on past
//   the far corner (110) or off its line (30, 29 at 4 px): an arm's line tilts and its outer
//   strip runs onto the edge;
// - interior score above 34 (135; 127 at 4 px): at 4 px per module the score lines, 4 px
//   inside, run along the one-module arm's inner boundary;
// - off the corner (38): a corner accepted for the arm track, reported 3-4 px from the L
//   corner or replaced by a duplicate with longer arms;
// - an end past the far corner (239; 220 at 6-8 px): the corner found, the cross edge's last
//   probe took the next side at the symbol's far corner, 2-6.5 px off the arm's line.
// Each is the finder's rules at work as they stand; no step was found misbehaving.
struct EtMiss {
    int sizeOption, module, angle, width, inverted;
    uint32_t seed;
    EtCause cause;
    EtCross cross;
};
constexpr EtMiss kEtMisses[] = {
#include "edge_tracking_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kEtMissCeiling = 783;

// The sweep's pass mark: the frames zxing-cpp 1.4 reads (seed x 100 + module x 2 + light on
// dark; locate_tests_peers on "dm-edge-tracking", scripts/sweep-peer-table.sh). A corner
// finder that misses the L of a frame another reader decodes loses that frame; the sweep finds
// the corner in at least as many frames.
constexpr uint64_t kEtPeerReads[] = {
#include "edge_tracking_peer_reads.inc"
};

const EtMiss *EtFindMiss(const EtDmCase &c) {
    for (const EtMiss &m : kEtMisses)
        if (m.seed == c.seed && m.sizeOption == c.sizeOption && m.module == static_cast<int>(c.moduleSize) &&
            m.angle == static_cast<int>(c.angle) && m.width == c.width && m.inverted == (c.inverted ? 1 : 0))
            return &m;
    return nullptr;
}

// Every candidate turns a quarter turn clockwise from corner->endA to corner->endB.
void EtExpectClockwise(const CORNER_CANDIDATE *out, int n) {
    for (int k = 0; k < n; ++k) {
        const double ax = out[k].endA.x - out[k].corner.x, ay = out[k].endA.y - out[k].corner.y;
        const double bx = out[k].endB.x - out[k].corner.x, by = out[k].endB.y - out[k].corner.y;
        EXPECT_GT(ax * by - ay * bx, 0) << k;  // y down: positive cross product is clockwise
    }
}

// A fixed-seed subset in every build (the sweep's seeds and frame widths): found cases and one
// named miss of each cause, which must miss in the named way.
TEST_F(EdgeTrackingSymbols, DataMatrixCornerSubset) {
    const EtDmCase cases[] = {
        {6, 4, 90, 640, 480, false, 2606},
        {6, 4, 90, 640, 480, true, 2606},
        {10, 6, 180, 640, 480, false, 3012},
        {10, 6, 180, 640, 480, true, 3012},
        {2, 6, 0, 640, 480, false, 2200},
        {13, 6, 270, 640, 480, true, 3318},
        // Tilted symbols, both polarities.
        {5, 6, 15, 752, 480, false, 2501},
        {5, 6, 15, 752, 480, true, 2501},
        {7, 6, 30, 640, 480, false, 2702},
        {10, 6, 60, 640, 480, true, 3004},
        {9, 8, 105, 752, 480, false, 2907},
        {4, 6, 120, 640, 480, true, 2408},
        {8, 8, 135, 752, 480, true, 2809},
        {11, 8, 165, 752, 480, false, 3111},
        {12, 6, 300, 640, 480, false, 3220},
        {8, 8, 345, 752, 480, true, 2823},
        // No arm track: a track that came down a diagonal of module edges paused on row 260
        // 1 px from the arm's edge, so the arm's own seed there was dropped as tracked.
        {3, 6, 75, 752, 480, true, 2305},
        // The one arm track runs along the arm 60 degrees off the vertical: drift 7 per 4 rows,
        // over the straightness test's 6 (the other arm's edge gave no track).
        {4, 6, 210, 640, 480, true, 2414},
        // 12 x 12 at 4 px: 48-px arms; the cross edge starts 7 px out and stays under 42 px.
        {2, 4, 0, 640, 480, false, 2200},
        // 4 px: the cross edge leaves its arm for an inner module edge: no corner built, or
        // the outer strip along the tilted line crosses the arm.
        {7, 6, 225, 752, 480, false, 2715},
        {3, 4, 30, 640, 480, false, 2302},
        // The cross edge runs on past the arm's far end along the symbol's next side (at
        // 26.6 degrees or more off the axes that side climbs at most 8 rows per 4 columns,
        // within the probe's reach): the arm's line tilts and an outer strip crosses edges.
        {8, 4, 30, 640, 480, false, 2802},
        {6, 6, 225, 752, 480, false, 2615},
        // The arm track's last four-row step took the solid arm's end face, 4 px inside the
        // line: the outer strip along the tilted arm runs onto the edge (9 edges).
        {3, 8, 165, 752, 480, false, 2311},
        // The same at the corner: the head's last four-row step took the other arm's edge where
        // the L turns, 4 px off the line, and the other arm's outer strip starts on the edge.
        {2, 8, 75, 752, 480, false, 2205},
        // 4 px: the score lines 4 px inside run along the one-module arm's inner boundary (36).
        {3, 4, 75, 752, 480, false, 2305},
        // Found and reported 3.0 px from the L corner (the duplicate with the longer arms).
        {2, 8, 135, 752, 480, false, 2209},
        // The cross arm's far end is taken on the next side's edge at the symbol's far corner.
        {4, 6, 15, 752, 480, false, 2401},
    };
    for (const EtDmCase &c : cases) {
        const EtMiss *named = EtFindMiss(c);
        const EtOutcome o = RunEtDm(c);
        EXPECT_EQ(kEtCauseIds[o.cause], std::string(kEtCauseIds[named != nullptr ? named->cause : kEtFound]))
            << EtDmName(c) << " " << o.detail;
        EXPECT_EQ(kEtCrossIds[o.cross], std::string(kEtCrossIds[named != nullptr ? named->cross : kEtArmsOn]))
            << EtDmName(c);
    }
}

TEST_F(EdgeTrackingSymbols, CandidatesTurnClockwiseAndFlatFramesGiveNone) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_DATAMATRIX;
    in.data = "ORIENTATION";
    in.option2 = 6;
    const testkit::Symbol s = testkit::Encode(in);
    ASSERT_TRUE(s.ok);
    for (double angle : {0.0, 100.0, 200.0}) {
        testkit::RenderOptions o;
        o.width = 640;
        o.height = 480;
        o.moduleSize = 6;
        o.angleDeg = angle;
        o.quietZone = 4;
        o.blurSigma = 0.6;
        const testkit::Rendered r = testkit::Render(s, o);
        locate_test::GreyFrame f(640, 480);
        f.pixels = r.frame.pixels;
        Install(f);
        CORNER_CANDIDATE out[16] = {};
        const int n = vexo::Loc_FindLCorners(f.pixels.data(), out, 16, 1, 1);
        EtExpectClockwise(out, n);
        // Capacity 1: the scan ends at the first corner.
        CORNER_CANDIDATE one[2] = {};
        one[1].texture = 999;
        EXPECT_LE(vexo::Loc_FindLCorners(f.pixels.data(), one, 1, 1, 1), 1);
        EXPECT_EQ(one[1].texture, 999);
    }
    for (int sigma : {2, 4, 6}) {
        locate_test::GreyFrame f(640, 480, 128);
        f.Noise(static_cast<uint32_t>(40 + sigma), sigma * 2);
        Install(f);
        CORNER_CANDIDATE out[4] = {};
        EXPECT_EQ(vexo::Loc_FindLCorners(f.pixels.data(), out, 4, 1, 1), 0) << sigma;
    }
}

class EdgeTrackingSymbolsSlow : public EdgeTrackingSymbols {};

// The full sweep: 12 x 12 to 44 x 44, 4 to 8 px per module where the symbol fits, every 15
// degrees, both frame sizes, both polarities. Every miss must be named in the table with its
// cause; a named case that is found is printed.
TEST_F(EdgeTrackingSymbolsSlow, DataMatrixCornerSweep) {
    EXPECT_LE(std::size(kEtMisses), kEtMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kEtPeerReads, std::size(kEtPeerReads));
    int total = 0, found = 0, byCause[kEtCauseCount][kEtCrossCount] = {};
    int byAngle[24][2] = {}, bySize[12][3][2] = {};
    std::string unnamed, nowFound;
    for (int size = 2; size <= 13; ++size)
        for (int mi = 0; mi < 3; ++mi)
            for (int a = 0; a < 24; ++a)
                for (bool inverted : {false, true}) {
                    const double module = 4.0 + 2 * mi;
                    const EtDmCase c{size, module, 15.0 * a, a % 2 == 0 ? 640 : 752, 480, inverted,
                                     static_cast<uint64_t>(2000 + size * 100 + a)};
                    const EtOutcome o = RunEtDm(c);
                    if (o.cause == kEtSkip) continue;
                    ++total;
                    mark.Add(EtPeerKey(c), o.cause == kEtFound, EtDmName(c));
                    ++byAngle[a][1];
                    ++bySize[size - 2][mi][1];
                    const EtMiss *named = EtFindMiss(c);
                    if (o.cause == kEtFound) {
                        ++found;
                        ++byAngle[a][0];
                        ++bySize[size - 2][mi][0];
                        if (named != nullptr) nowFound += "  named, now found: " + EtDmName(c) + "\n";
                        continue;
                    }
                    ++byCause[o.cause][o.cross];
                    std::printf("miss: %s: %s, %s (%s)\n", EtDmName(c).c_str(), kEtCauseIds[o.cause],
                                kEtCrossIds[o.cross], o.detail.c_str());
                    if (named == nullptr || named->cause != o.cause || named->cross != o.cross) {
                        char entry[160];
                        std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %d, %llu, %s, %s},\n", c.sizeOption,
                                      static_cast<int>(module), static_cast<int>(c.angle), c.width, inverted ? 1 : 0,
                                      static_cast<unsigned long long>(c.seed), kEtCauseIds[o.cause],
                                      kEtCrossIds[o.cross]);
                        unnamed += entry;
                    }
                }
    static constexpr int kSides[12] = {12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40, 44};
    std::printf("size   found/frames at 4, 6, 8 px\n");
    for (int s = 0; s < 12; ++s)
        std::printf("%2dx%-2d  %3d/%-3d %3d/%-3d %3d/%-3d\n", kSides[s], kSides[s],
                    bySize[s][0][0], bySize[s][0][1], bySize[s][1][0], bySize[s][1][1], bySize[s][2][0],
                    bySize[s][2][1]);
    std::printf("angle  found/frames\n");
    for (int a = 0; a < 24; ++a) std::printf("%3d    %3d/%d\n", 15 * a, byAngle[a][0], byAngle[a][1]);
    for (int k = 1; k < kEtSkip; ++k)
        std::printf("lost at %s: %d (arms on %d, an end off %d, cross ran on %d, cross off its line %d)\n",
                    kEtCauseIds[k], byCause[k][0] + byCause[k][1] + byCause[k][2] + byCause[k][3], byCause[k][0],
                    byCause[k][1], byCause[k][2], byCause[k][3]);
    std::printf("edge-tracking L corners: %d of %d found\n%s", found, total, nowFound.c_str());
    std::printf("zxing-cpp 1.4 reads %d of the %d frames\n%s", mark.peerReads, mark.frames, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    EXPECT_GE(found, mark.peerReads) << "the pass mark: the corner in at least the frames zxing-cpp 1.4 reads";
    EXPECT_GT(total, 0);
    EXPECT_TRUE(unnamed.empty()) << "misses not named (or named with another cause):\n" << unnamed;
}

}  // namespace
