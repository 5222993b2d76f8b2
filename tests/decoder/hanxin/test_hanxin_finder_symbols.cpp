// Rendered libzint Han Xin symbols through the 2D finder framework with the Han Xin entry
// alone, then the finder chain as the symbol reader runs it: candidates at each of the four
// cores with arm ends on the sides the bands wrap, each core measured (module size, lattice
// corner, axes), the odd pattern alone marked, and one group of the four patterns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "decoder_test.h"
#include "hanxin/cscn_finder.h"
#include "locate/finder.h"
#include "support/render.h"
#include "support/symbol.h"

namespace {

using namespace vexo;

struct HxFinderCase {
    int version;
    double module;
    double angle;
    bool inverted;
    uint64_t seed;
};

// One finder pattern of the symbol: where its 7 x 7 block and its core lie (module units).
struct HxPattern {
    int row0, col0;    // the pattern's first module
    int coreR, coreC;  // the core's first module
    bool odd;          // the core at the symbol's own corner
};

struct HxCoreOutcome {
    int candidates = 0;  // in the list of the render's polarity, within the tolerance
    bool armsOnBands = false;
    bool measured = false;
    double moduleError = 1;   // relative
    double latticeError = 1e9;  // pixels
    double latticeLimit = 0;    // half a module, pixels
    double axisError = 1;     // relative, worse of the two
    double axisAngle = 90;    // degrees off perpendicular
    int mark = -1;
    int ref = -1;  // the candidate's reference index
    const char *lost = "";  // the measuring step where an unmeasured core was lost
};

// Repeats the fine locator's steps on an unmeasured reference to name the one that failed.
const char *HxLostStep(const CSCN_FINDER_REF &r, bool passFull) {
    // A full pass is never measured; a centre inside an earlier pattern's box is skipped.
    if (passFull) return "full pass";
    for (int b = 0; b < g_cscnBoxes.count && b < kCscnBoxes; ++b) {
        const CSCN_BOX &x = g_cscnBoxes.boxes[b];
        if (x.xMin <= r.centre->x && r.centre->x <= x.xMax && x.yMin <= r.centre->y && r.centre->y <= x.yMax)
            return "boxed";
    }
    POINT_I32 p{};
    if (CSCN_FindFinderDiagonalEnd(*r.centre, *r.endA, *r.endB, &p) == 0) return "diagonal";
    const POINT_I32 k16{r.centre->x * 16, r.centre->y * 16};
    for (const POINT_I32 *e : {r.endA, r.endB}) {
        CSCN_ARM arm{};
        arm.corner = k16;
        arm.diagonalEnd = p;
        arm.armEnd = {e->x * 16, e->y * 16};
        if (CSCN_WalkArmEnd(k16, p, &arm.armEnd) == 0) return "walk";
        if (CSCN_FitArmLines(&arm) == 0) return "fit";
    }
    CSCN_FINDER copy = *r.finder;
    CSCN_FINDER_REF again = r;
    again.finder = &copy;
    if (CSCN_MeasureFinder(&again) == 0) return "lattice";
    // The shape's corner is the outer lattice corner, as the measurement pass builds it.
    const POINT_I32 p1 = copy.armEnd1, p2 = copy.armEnd2, v{copy.latticeCorner.x >> 4, copy.latticeCorner.y >> 4};
    const POINT_I32 e{p1.x + p2.x - v.x, p1.y + p2.y - v.y};
    for (const POINT_I32 &q : {p1, p2, v, e})
        if (q.x < 0 || q.y < 0 || q.x >= g_image.width || q.y >= g_image.height) return "outside";
    const double a = std::hypot(p1.x - v.x, p1.y - v.y), b = std::hypot(p2.x - v.x, p2.y - v.y);
    if (std::max(a, b) * std::max(a, b) > 2.5 * std::min(a, b) * std::min(a, b)) return "side ratio";
    const double cs = ((p1.x - v.x) * (p2.x - v.x) + (p1.y - v.y) * (p2.y - v.y)) / (a * b);
    if (std::fabs(cs) * 1000 > 700) return "corner cosine";
    return "asymmetry";
}

struct HxFinderOutcome {
    HxCoreOutcome core[4];
    int groups = 0;
    int members = 0;      // of the whole group, else of the first group
    bool oddInSlot3 = false;
    // Some group holds the four patterns, the odd one in slot 3 (other groups, of look-alikes
    // in the data area, may come before or after it).
    bool wholeGroup = false;
    bool fits = true;
};

const testkit::Symbol &HxSymbolFor(int version) {
    static std::vector<testkit::Symbol> made(85);
    testkit::Symbol &s = made[version];
    if (!s.ok) {
        testkit::SymbolInput in;
        in.symbology = BARCODE_HANXIN;
        in.data = "Han Xin finder " + std::to_string(version);
        in.option2 = version;
        s = testkit::Encode(in);
    }
    return s;
}

// The four patterns; the core is the 3 x 3 dark block in one corner of each.
std::vector<HxPattern> HxPatterns(const testkit::Symbol &sym) {
    std::vector<HxPattern> out;
    const int n = sym.rows;
    const int starts[4][2] = {{0, 0}, {0, n - 7}, {n - 7, n - 7}, {n - 7, 0}};
    for (const auto &s : starts) {
        for (int cr : {s[0], s[0] + 4})
            for (int cc : {s[1], s[1] + 4}) {
                bool dark = true;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) dark = dark && sym.Dark(cr + r, cc + c);
                // The light band beside the core, on the pattern's inner side.
                const int lr = cr == s[0] ? cr + 3 : cr - 1;
                if (dark && !sym.Dark(lr, cc + 1)) {
                    const bool atCorner = (cr == 0 || cr == n - 3) && (cc == 0 || cc == n - 3);
                    out.push_back({s[0], s[1], cr, cc, atCorner});
                }
            }
    }
    return out;
}

testkit::Point HxModulePoint(const testkit::Rendered &r, const testkit::Symbol &sym, double row, double col) {
    const testkit::Point p = r.transform.ToImage(sym.ModuleCentre(0, 0));
    const testkit::Point q = r.transform.ToImage({p.x, p.y});
    (void)q;
    testkit::Point s = sym.ModuleCentre(0, 0);
    s.x += col;
    s.y += row;
    const testkit::Point img = r.transform.ToImage(s);
    return {img.x - 0.5, img.y - 0.5};
}

bool HxFits(int size, double module, double angle) {
    const double a = angle * M_PI / 180.0;
    return (size + 4) * module * (std::fabs(std::cos(a)) + std::fabs(std::sin(a))) < 476;
}

std::string HxDescribe(const HxFinderCase &c) {
    char b[96];
    std::snprintf(b, sizeof b, "v%d module %.1f angle %.0f %s seed %llu", c.version, c.module, c.angle,
                  c.inverted ? "light-on-dark" : "dark-on-light", static_cast<unsigned long long>(c.seed));
    return b;
}

HxFinderOutcome HxRunFinderCase(const HxFinderCase &c, testkit::Rendered *keep = nullptr) {
    HxFinderOutcome out;
    const testkit::Symbol &sym = HxSymbolFor(c.version);
    EXPECT_TRUE(sym.ok) << sym.error;
    if (!HxFits(sym.rows, c.module, c.angle)) {
        out.fits = false;
        return out;
    }
    testkit::RenderOptions o;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.invert = c.inverted;
    o.quietZone = 3;
    o.blurSigma = 0.7;
    o.noiseSigma = 2;
    o.seed = c.seed;
    testkit::Rendered r = testkit::Render(sym, o);
    Pix_SetImagePointer(r.frame.pixels.data());
    Pix_SetSecondBuffer(g_internalImage);
    Pix_SetImageSize(o.width, o.height);
    for (int k : {kSymQr, kSymMicroQr, kSymDataMatrix, kSymMaxiCode, kSymAztec, kSymPdf417, kSymMicroPdf417})
        g_params.flagsWord[k] &= ~kFlagEnabled;
    u32 &w = g_params.flagsWord[kSymCsCode];
    w = (w & ~kFlag2DReadModeMask) | kFlagEnabled | (c.inverted ? kFlag2DLightOnDark : kFlag2DDarkOnLight);
    const double a = c.angle * M_PI / 180.0;
    const int half =
        static_cast<int>((sym.rows + 6) * c.module * (std::fabs(std::cos(a)) + std::fabs(std::sin(a))) / 2);
    const int cx = o.width / 2, cy = o.height / 2;
    const int x0 = std::max(0, cx - half), x1 = std::min(o.width - 1, cx + half);
    const int y0 = std::max(0, cy - half), y1 = std::min(o.height - 1, cy + half);
    REGION_QUAD region{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    Loc_ResetFinders(&region, &region);
    Loc_RunFinders(&region);
    const CSCN_CANDIDATE *list = c.inverted ? g_cscnCandidates.inverseList : g_cscnCandidates.normalList;
    const int count = c.inverted ? g_cscnCandidates.inverseListCount : g_cscnCandidates.normalListCount;
    CSCN_RefineCandidates(&g_cscnCandidates, &g_cscnFinderSet);
    CSCN_MeasureFinders(&g_cscnFinderSet);
    CSCN_ListValidFinders(&g_cscnFinderSet);
    CSCN_MarkFinderOrientation(&g_cscnFinderSet);
    CSCN_FINDER_GROUP groups[kCscnGroupsPerPass] = {};
    out.groups = CSCN_GroupFinders(&g_cscnFinderSet, groups, kCscnGroupsPerPass, c.inverted ? 1 : 0);
    const CSCN_FINDER_REF *refs = c.inverted ? g_cscnFinderSet.inverseRefs : g_cscnFinderSet.normalRefs;
    const double tol = std::max(3.0, c.module / 2);
    const std::vector<HxPattern> pats = HxPatterns(sym);
    EXPECT_EQ(pats.size(), 4u);
    int oddRef = -1;
    for (size_t p = 0; p < pats.size() && p < 4; ++p) {
        const HxPattern &pt = pats[p];
        HxCoreOutcome &co = out.core[p];
        const testkit::Point centre = HxModulePoint(r, sym, pt.coreR + 1, pt.coreC + 1);
        // The sides the bands wrap: away from the pattern's edge the core touches.
        const int bandRow = pt.coreR == pt.row0 ? 1 : -1, bandCol = pt.coreC == pt.col0 ? 1 : -1;
        const testkit::Point up = HxModulePoint(r, sym, pt.coreR + 1 + bandRow, pt.coreC + 1);
        const testkit::Point side = HxModulePoint(r, sym, pt.coreR + 1, pt.coreC + 1 + bandCol);
        for (int i = 0; i < count; ++i) {
            if (std::hypot(list[i].centre.x - centre.x, list[i].centre.y - centre.y) > tol) continue;
            ++co.candidates;
            if (co.candidates > 1) continue;
            // Each arm end within 45 degrees of one band direction, the two on different ones.
            int seen = 0;
            for (const POINT_I32 &e : list[i].armEnd) {
                const double ex = e.x - centre.x, ey = e.y - centre.y, el = std::hypot(ex, ey);
                const double ux = up.x - centre.x, uy = up.y - centre.y, ul = std::hypot(ux, uy);
                const double sx = side.x - centre.x, sy = side.y - centre.y, sl = std::hypot(sx, sy);
                if (el > 0 && (ex * ux + ey * uy) / (el * ul) > std::cos(M_PI / 4)) seen |= 1;
                if (el > 0 && (ex * sx + ey * sy) / (el * sl) > std::cos(M_PI / 4)) seen |= 2;
            }
            co.armsOnBands = seen == 3;
            co.ref = i;
            const CSCN_FINDER &f = *refs[i].finder;
            co.mark = f.valid != 0 ? f.mark : -1;
            if (pt.odd && f.valid != 0) oddRef = i;
            if (f.valid == 0) {
                co.lost = HxLostStep(refs[i], count >= kCscnCandidates);
                continue;
            }
            co.measured = true;
            const double expectModule = 16 * c.module * std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
            co.moduleError = std::fabs(f.moduleSize - expectModule) / expectModule;
            // The pattern's corner module diagonally opposite the core.
            const int lr = pt.coreR == pt.row0 ? pt.row0 + 6 : pt.row0;
            const int lc = pt.coreC == pt.col0 ? pt.col0 + 6 : pt.col0;
            const testkit::Point lp = HxModulePoint(r, sym, lr, lc);
            co.latticeLimit = c.module / 2;
            co.latticeError = std::hypot(f.latticeCorner.x / 16.0 - lp.x, f.latticeCorner.y / 16.0 - lp.y);
            const double l1 = std::hypot(f.axis1.x, f.axis1.y) / 256.0, l2 = std::hypot(f.axis2.x, f.axis2.y) / 256.0;
            co.axisError = std::max(std::fabs(l1 - c.module), std::fabs(l2 - c.module)) / c.module;
            const double dot = (static_cast<double>(f.axis1.x) * f.axis2.x + static_cast<double>(f.axis1.y) * f.axis2.y) /
                               (l1 * l2 * 256.0 * 256.0);
            co.axisAngle = std::fabs(std::asin(std::min(1.0, std::fabs(dot)))) * 180 / M_PI;
        }
    }
    for (int k = out.groups - 1; k >= 0; --k) {
        const CSCN_FINDER_GROUP &g = groups[k];
        bool whole = oddRef >= 0 && g.slot[3] == oddRef;
        for (int p = 0; p < 4; ++p)
            whole = whole && out.core[p].ref >= 0 && std::count(g.slot, g.slot + 4, out.core[p].ref) == 1;
        if (k > 0 && !whole) continue;
        out.members = c.inverted ? g.inverseMembers : g.normalMembers;
        out.oddInSlot3 = oddRef >= 0 && g.slot[3] == oddRef;
        out.wholeGroup = whole;
        break;
    }
    if (keep != nullptr) *keep = r;
    return out;
}

class HanXinFinderSymbols : public vexo_test::DecoderTest {};

bool HxCoreGood(const HxCoreOutcome &c) { return c.candidates == 1 && c.armsOnBands; }
bool HxMeasureGood(const HxCoreOutcome &c) {
    return c.measured && c.moduleError <= 0.05 && c.latticeError <= c.latticeLimit && c.axisError <= 0.10 && c.axisAngle <= 3;
}

std::string HxCoreText(const HxCoreOutcome &c) {
    char b[160];
    std::snprintf(b, sizeof b, "[cand %d arms %d meas %d%s mod %.3f lat %.2f axis %.3f ang %.1f mark %d]", c.candidates,
                  c.armsOnBands ? 1 : 0, c.measured ? 1 : 0, c.lost, c.moduleError, c.latticeError, c.axisError, c.axisAngle,
                  c.mark);
    return b;
}

// Where a frame without the group of the four patterns first lost it, in the chain's order:
// a core without a candidate (or with its arms off the bands), a core the measurement pass
// left invalid (by the step that lost it), a wrong mark, or the grouping itself.
enum HxLoss {
    kHxNoCandidate,
    kHxArmsOff,
    kHxFullPass,
    kHxBoxed,
    kHxDiagonal,
    kHxWalk,
    kHxFit,
    kHxLattice,
    kHxOutside,
    kHxSideRatio,
    kHxCornerCosine,
    kHxAsymmetry,
    kHxOddUnmarked,
    kHxLookAlikeMarked,
    kHxGrouping,
    kHxLossCount
};
constexpr const char *kHxLossIds[kHxLossCount] = {
    "kHxNoCandidate", "kHxArmsOff",      "kHxFullPass",     "kHxBoxed",       "kHxDiagonal",
    "kHxWalk",        "kHxFit",          "kHxLattice",      "kHxOutside",     "kHxSideRatio",
    "kHxCornerCosine", "kHxAsymmetry",   "kHxOddUnmarked",  "kHxLookAlikeMarked", "kHxGrouping"};
constexpr const char *kHxLostSteps[] = {"full pass", "boxed", "diagonal", "walk", "fit", "lattice",
                                        "outside", "side ratio", "corner cosine", "asymmetry"};

HxLoss HxFirstLoss(const HxFinderOutcome &o, const std::vector<HxPattern> &pats) {
    for (const HxCoreOutcome &k : o.core)
        if (k.candidates == 0) return kHxNoCandidate;
    for (const HxCoreOutcome &k : o.core)
        if (!k.armsOnBands) return kHxArmsOff;
    // The earliest step of the measurement pass that lost a core.
    int first = -1;
    for (const HxCoreOutcome &k : o.core) {
        if (k.measured) continue;
        for (int s = 0; s < static_cast<int>(std::size(kHxLostSteps)); ++s)
            if (std::strcmp(k.lost, kHxLostSteps[s]) == 0 && (first < 0 || s < first)) first = s;
    }
    if (first >= 0) return static_cast<HxLoss>(kHxFullPass + first);
    for (size_t p = 0; p < pats.size() && p < 4; ++p)
        if (pats[p].odd && o.core[p].mark != 1) return kHxOddUnmarked;
    for (size_t p = 0; p < pats.size() && p < 4; ++p)
        if (!pats[p].odd && o.core[p].mark != 0) return kHxLookAlikeMarked;
    return kHxGrouping;
}

// Frames of the slow sweep without the group of the four patterns, and the first loss.
struct HxFrameMiss {
    int version, module, angle;
    bool inverted;
    uint64_t seed;
    HxLoss loss;
};
constexpr HxFrameMiss kHxGroupMisses[] = {
#include "hanxin_finder_group_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kHxGroupMissCeiling = 497;

// Cores of the slow sweep not found once with their arms on the bands (acceptance of the line
// finder): no candidate, arm ends off the band sides, or two candidates.
enum HxCoreMissKind { kHxCoreNone, kHxCoreArmsOff, kHxCoreDouble };
constexpr const char *kHxCoreMissIds[] = {"kHxCoreNone", "kHxCoreArmsOff", "kHxCoreDouble"};
struct HxCoreMiss {
    int version, module, angle;
    bool inverted;
    uint64_t seed;
    int core;  // top-left, top-right, bottom-right, bottom-left pattern
    HxCoreMissKind kind;
};
constexpr HxCoreMiss kHxCoreMisses[] = {
#include "hanxin_finder_core_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kHxCoreMissCeiling = 387;

// Counts over a set of cases; every case with a miss is printed.
struct HxTally {
    int frames = 0, cores = 0, found = 0, doubles = 0, measured = 0, oddMarkedAlone = 0, oneGroupOfFour = 0, groupAlone = 0;
    // Marks of the measured patterns: the odd one and the three look-alikes.
    int oddMeasured = 0, oddMarked = 0, lookAlikesMeasured = 0, lookAlikesMarked = 0;
    int byLoss[kHxLossCount] = {};
    // Table entries of frames (cores) that differ from the tables, both ways.
    std::string unnamedFrames, unnamedCores;
    int namedFramesSeen = 0, namedCoresSeen = 0;
};

std::string HxFrameEntry(const HxFinderCase &c, const char *tail) {
    char b[128];
    std::snprintf(b, sizeof b, "{%d, %d, %d, %s, %llu, %s},\n", c.version, static_cast<int>(c.module),
                  static_cast<int>(c.angle), c.inverted ? "true" : "false", static_cast<unsigned long long>(c.seed), tail);
    return b;
}

bool HxSameCase(const HxFinderCase &c, int version, int module, int angle, bool inverted, uint64_t seed) {
    return c.version == version && static_cast<int>(c.module) == module && static_cast<int>(c.angle) == angle &&
           c.inverted == inverted && c.seed == seed;
}

HxTally HxSweep(const std::vector<HxFinderCase> &cases, bool printAll) {
    HxTally t;
    for (const HxFinderCase &c : cases) {
        const HxFinderOutcome o = HxRunFinderCase(c);
        if (!o.fits) continue;
        ++t.frames;
        const std::vector<HxPattern> pats = HxPatterns(HxSymbolFor(c.version));
        std::string line = HxDescribe(c);
        bool bad = false, marksRight = true;
        for (int p = 0; p < 4; ++p) {
            const HxCoreOutcome &k = o.core[p];
            ++t.cores;
            t.found += k.candidates >= 1 && k.armsOnBands ? 1 : 0;
            t.doubles += k.candidates > 1 ? 1 : 0;
            t.measured += HxMeasureGood(k) ? 1 : 0;
            bad = bad || !HxCoreGood(k) || !HxMeasureGood(k);
            line += " " + HxCoreText(k);
        }
        for (size_t p = 0; p < pats.size() && p < 4; ++p) {
            marksRight = marksRight && o.core[p].mark == (pats[p].odd ? 1 : 0);
            if (o.core[p].mark < 0) continue;
            (pats[p].odd ? t.oddMeasured : t.lookAlikesMeasured) += 1;
            (pats[p].odd ? t.oddMarked : t.lookAlikesMarked) += o.core[p].mark;
        }
        t.oddMarkedAlone += marksRight ? 1 : 0;
        const bool groupOk = o.wholeGroup;
        // The frame's first loss and its cores' misses against the tables.
        {
            const HxFrameMiss *named = nullptr;
            for (const HxFrameMiss &m : kHxGroupMisses)
                if (HxSameCase(c, m.version, m.module, m.angle, m.inverted, m.seed)) named = &m;
            t.namedFramesSeen += named != nullptr ? 1 : 0;
            if (!groupOk) {
                const HxLoss loss = HxFirstLoss(o, pats);
                ++t.byLoss[loss];
                line += std::string(" first loss ") + kHxLossIds[loss];
                if (named == nullptr || named->loss != loss) t.unnamedFrames += HxFrameEntry(c, kHxLossIds[loss]);
            } else if (named != nullptr) {
                t.unnamedFrames += "now grouped: " + HxFrameEntry(c, kHxLossIds[named->loss]);
            }
            for (int p = 0; p < 4; ++p) {
                const HxCoreOutcome &k = o.core[p];
                const int kind = k.candidates == 0 ? kHxCoreNone : !k.armsOnBands ? kHxCoreArmsOff
                                 : k.candidates > 1 ? kHxCoreDouble : -1;
                const HxCoreMiss *namedCore = nullptr;
                for (const HxCoreMiss &m : kHxCoreMisses)
                    if (m.core == p && HxSameCase(c, m.version, m.module, m.angle, m.inverted, m.seed)) namedCore = &m;
                t.namedCoresSeen += namedCore != nullptr ? 1 : 0;
                char tail[40];
                if (kind >= 0 && (namedCore == nullptr || namedCore->kind != kind)) {
                    std::snprintf(tail, sizeof tail, "%d, %s", p, kHxCoreMissIds[kind]);
                    t.unnamedCores += HxFrameEntry(c, tail);
                } else if (kind < 0 && namedCore != nullptr) {
                    std::snprintf(tail, sizeof tail, "%d, %s", p, kHxCoreMissIds[namedCore->kind]);
                    t.unnamedCores += "now found once: " + HxFrameEntry(c, tail);
                }
            }
        }
        t.oneGroupOfFour += groupOk ? 1 : 0;
        t.groupAlone += groupOk && o.groups == 1 ? 1 : 0;
        bad = bad || !groupOk || !marksRight;
        line += " groups " + std::to_string(o.groups) + " members " + std::to_string(o.members) +
                (o.oddInSlot3 ? " odd-in-3" : "") + (o.wholeGroup ? " whole" : "");
        if (printAll || bad) std::printf("%s%s\n", bad ? "MISS " : "", line.c_str());
    }
    return t;
}

void HxPrintTally(const char *name, const HxTally &t) {
    std::printf("%-22s frames %4d cores %5d found %5d doubles %3d measured %5d marks-right %4d odd-marked %4d/%4d "
                "look-alikes-marked %4d/%4d group-of-the-4 %4d (alone %4d)\n",
                name, t.frames, t.cores, t.found, t.doubles, t.measured, t.oddMarkedAlone, t.oddMarked, t.oddMeasured,
                t.lookAlikesMarked, t.lookAlikesMeasured, t.oneGroupOfFour, t.groupAlone);
}

// Cores found, measured within the limits, at 0 and 90 degrees and turned, both
// polarities, and grouped into one group of four with the marked pattern in slot 3. The
// pattern whose core sits at the symbol's corner has data modules a module beyond its outer
// bands, and light-on-dark frames have a noisy dark quiet zone beyond the others: both are
// measured and marked here. Two cores are missed, each by a step of the fine locator as the
// finder side specifies it (listed below).
TEST_F(HanXinFinderSymbols, FixedSample) {
    const std::vector<HxFinderCase> cases = {
        {1, 4, 0, false, 1},  {1, 6, 30, false, 2}, {4, 4, 45, false, 3}, {4, 5, 15, true, 4},
        {11, 4, 90, true, 5}, {1, 5, 0, true, 6},   {11, 4, 0, false, 7}, {1, 6, 0, true, 8},
        {1, 7, 90, true, 1706}, {1, 7, 165, true, 1711},
    };
    struct HxKnownMiss {
        size_t caseIndex;
        int core;  // top-left, top-right, bottom-right, bottom-left
        const char *step;
    };
    // v4 45 degrees: measured with a module size 6.4 % off (one arm runs along pixel
    // diagonals); v11 light-on-dark: the first walk ray misses the five edges, so three
    // patterns group.
    const HxKnownMiss known[] = {{2, 2, "module size"}, {4, 1, "walk"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const HxFinderOutcome o = HxRunFinderCase(cases[i]);
        ASSERT_TRUE(o.fits) << HxDescribe(cases[i]);
        if (i != 2 && i != 4) {
            EXPECT_EQ(o.groups, 1) << HxDescribe(cases[i]);
            EXPECT_EQ(o.members, 4) << HxDescribe(cases[i]);
            EXPECT_TRUE(o.oddInSlot3) << HxDescribe(cases[i]);
            EXPECT_TRUE(o.wholeGroup) << HxDescribe(cases[i]);
        }
        const std::vector<HxPattern> pats = HxPatterns(HxSymbolFor(cases[i].version));
        for (int p = 0; p < 4; ++p) {
            const HxCoreOutcome &k = o.core[p];
            SCOPED_TRACE(HxDescribe(cases[i]) + " core " + std::to_string(p) + " " + HxCoreText(k));
            EXPECT_EQ(k.candidates, 1);
            EXPECT_TRUE(k.armsOnBands);
            const char *missStep = nullptr;
            for (const HxKnownMiss &m : known)
                if (m.caseIndex == i && m.core == p) missStep = m.step;
            if (missStep != nullptr && std::strcmp(missStep, "module size") == 0) {
                EXPECT_TRUE(k.measured);
                EXPECT_FALSE(HxMeasureGood(k));
            } else if (missStep != nullptr) {
                EXPECT_FALSE(k.measured);
                EXPECT_STREQ(k.lost, missStep);
            } else {
                EXPECT_TRUE(HxMeasureGood(k));
                // The odd pattern alone carries the mark.
                EXPECT_EQ(k.mark, pats[static_cast<size_t>(p)].odd ? 1 : 0);
            }
        }
    }
}

// Turned near 45 degrees the module size, a Chebyshev length, is a seventh short of the
// module's Euclidean length; the mark steps two and a half Euclidean modules beyond the
// pattern, so the lines past the lattice corner must still cross the odd pattern's data
// modules rather than run along its light separator. Every measured pattern is marked right
// and the four group, at each diagonal, both polarities, 4-8 px.
TEST_F(HanXinFinderSymbols, OddPatternMarkedAtTheDiagonals) {
    const HxFinderCase cases[] = {
        {1, 6, 45, false, 1603},  {1, 4, 225, false, 1415},  {1, 7, 315, true, 1721},  {1, 6, 135, true, 1609},
        {4, 5, 135, false, 4509}, {4, 8, 315, true, 4821},   {11, 4, 45, true, 11403}, {11, 6, 225, true, 11615},
        {11, 7, 315, false, 11721},
    };
    for (const HxFinderCase &c : cases) {
        const HxFinderOutcome o = HxRunFinderCase(c);
        ASSERT_TRUE(o.fits) << HxDescribe(c);
        const std::vector<HxPattern> pats = HxPatterns(HxSymbolFor(c.version));
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(HxDescribe(c) + " core " + std::to_string(p) + " " + HxCoreText(o.core[p]));
            EXPECT_TRUE(o.core[p].measured);
            EXPECT_EQ(o.core[p].mark, pats[static_cast<size_t>(p)].odd ? 1 : 0);
        }
        EXPECT_TRUE(o.wholeGroup) << HxDescribe(c);
        EXPECT_TRUE(o.oddInSlot3) << HxDescribe(c);
    }
}

// The whole range: versions 1, 4, 11 and 24, 2-8 px modules where the turned symbol fits,
// every 15 degrees, both polarities. Prints a table by version and module size. Every frame
// without the group of the four (497 of 1,160) is named with its first loss, and every core not
// found once (387 of 4,640) with its kind. The large losses, each traced in one frame:
// - no candidate (185): v4 5 px 180 degrees dark-on-light seed 4512, the odd pattern: every row
//   hit recentres to the same point, and its down-left probe meets a rising step of 10 grey
//   levels inside the dark core (sensor noise at level 30 passes the scanners' floor and the
//   region's ratio), so the probe's spacings disagree and that fan finds nothing; the column
//   hits' fans give 3 and 1. In v24 (70) the normal list fills with 32 look-alikes from the data
//   area before the rows reach the lower cores (and a full list is not measured: 12 more).
//   By the furthest step a hit near the core reached, the 317 cores without a candidate: the
//   fans 155, a full list 103, no hit 24, a column's first fan empty 15, stored more than the
//   tolerance off the core 14, the run's extent 5, compactness 1. v4 8 px 15 degrees
//   dark-on-light seed 4801, the top-right pattern: an ascent of 11 grey levels inside the
//   dark core is a probe's first rising edge, so a middle probe fails (first fan 4 -> 3), and
//   the second fan's second probe runs past the arm's end (one). Rendered without noise, 129
//   frames (not 185) have a core without a candidate.
// - walk (110): v1 4 px 75 degrees dark-on-light seed 1405, the top-left pattern: the first walk
//   ray follows the refined arm end, which points a few degrees past the pattern's corner, and
//   leaves through the pattern's side after the inner band: four alternating edges. Half of
//   them (55) are turned 15 degrees from upright (75, 105, 255, 285); in v1 6 px 75 degrees
//   seed 1605, the top-left pattern, a fan of one probe puts the arm end 7 degrees below the
//   row while the band rises 15 degrees: the ray leaves 22 degrees outside the arm.
// - odd pattern not marked (18, 13 of them at 2-3 px; not traced): the mark's step of two and
//   a half modules is scaled from the Chebyshev module size to a Euclidean length, since near
//   45 degrees it made 1.8 modules and the lines beyond the lattice corner ran along the odd
//   pattern's light separator (v1 6 px 45 degrees dark-on-light seed 1603; 94 frames before).
// - arms off the bands (54): v1 4 px 45 degrees dark-on-light seed 1403, the top-left pattern:
//   a narrow hit (26 px against 36) whose second fan keeps one probe; a fan of one puts its arm
//   end on the scan line, 45 degrees from either band here, and the arm fit then fails.
// - grouping (38, 24 of them v24): v1 6 px 150 degrees light-on-dark seed 1610: all four
//   measured and marked right, but the top-left pattern's arm end lies 21 px off, so no
//   rotation class holds with it and three patterns group.
TEST_F(HanXinFinderSymbols, SweepSlow) {
    EXPECT_LE(std::size(kHxGroupMisses), kHxGroupMissCeiling) << "the named misses grew";
    EXPECT_LE(std::size(kHxCoreMisses), kHxCoreMissCeiling) << "the named misses grew";
    HxTally all;
    const char *only = std::getenv("HX_SWEEP_VERSION");
    for (int version : {1, 4, 11, 24})
        for (int module = 2; module <= 8; ++module)
            for (bool inverted : {false, true}) {
                if (only != nullptr && std::atoi(only) != version) continue;
                std::vector<HxFinderCase> cases;
                for (int angle = 0; angle < 360; angle += 15)
                    cases.push_back({version, static_cast<double>(module), static_cast<double>(angle), inverted,
                                     static_cast<uint64_t>(version * 1000 + module * 100 + angle / 15)});
                const HxTally t = HxSweep(cases, false);
                if (t.frames == 0) continue;
                char name[48];
                std::snprintf(name, sizeof name, "v%d %dpx %s", version, module, inverted ? "light-on-dark" : "dark-on-light");
                HxPrintTally(name, t);
                all.frames += t.frames;
                all.cores += t.cores;
                all.found += t.found;
                all.doubles += t.doubles;
                all.measured += t.measured;
                all.oddMarkedAlone += t.oddMarkedAlone;
                all.oneGroupOfFour += t.oneGroupOfFour;
                all.groupAlone += t.groupAlone;
                all.oddMeasured += t.oddMeasured;
                all.oddMarked += t.oddMarked;
                all.lookAlikesMeasured += t.lookAlikesMeasured;
                all.lookAlikesMarked += t.lookAlikesMarked;
                for (int l = 0; l < kHxLossCount; ++l) all.byLoss[l] += t.byLoss[l];
                all.unnamedFrames += t.unnamedFrames;
                all.unnamedCores += t.unnamedCores;
                all.namedFramesSeen += t.namedFramesSeen;
                all.namedCoresSeen += t.namedCoresSeen;
            }
    HxPrintTally("all", all);
    std::printf("frames without the group, by first loss:");
    for (int l = 0; l < kHxLossCount; ++l)
        if (all.byLoss[l] > 0) std::printf(" %s %d", kHxLossIds[l], all.byLoss[l]);
    std::printf("\n");
    EXPECT_GT(all.frames, 0);
    // Every frame without the group and every core not found once is named with its cause,
    // and every named one still misses so.
    EXPECT_TRUE(all.unnamedFrames.empty()) << "frames not named (or named otherwise):\n" << all.unnamedFrames;
    EXPECT_TRUE(all.unnamedCores.empty()) << "cores not named (or named otherwise):\n" << all.unnamedCores;
    if (only == nullptr) {
        EXPECT_EQ(all.namedFramesSeen, static_cast<int>(std::size(kHxGroupMisses)));
        EXPECT_EQ(all.namedCoresSeen, static_cast<int>(std::size(kHxCoreMisses)));
    }
}

// Modules of 9-11 px, beyond the whole sweep's range: turned or not, both polarities, every
// core is found once and measured within the limits.
TEST_F(HanXinFinderSymbols, LargeModulesMeasured) {
    const HxFinderCase cases[] = {
        {1, 9, 45, false, 1903},  {1, 9, 30, true, 1902},  {1, 9, 180, false, 1912}, {1, 10, 0, true, 2000},
        {1, 10, 15, false, 2001}, {1, 10, 270, true, 2018}, {1, 11, 0, false, 2100}, {1, 11, 90, true, 2106},
        {1, 11, 270, false, 2118},
    };
    for (const HxFinderCase &c : cases) {
        const HxFinderOutcome o = HxRunFinderCase(c);
        ASSERT_TRUE(o.fits) << HxDescribe(c);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(HxDescribe(c) + " core " + std::to_string(p) + " " + HxCoreText(o.core[p]));
            EXPECT_TRUE(HxCoreGood(o.core[p]));
            EXPECT_TRUE(HxMeasureGood(o.core[p]));
        }
    }
}

// Cores of the measurement sweep (MeasureSweepSlow) that were found but not measured within
// the limits: module px, angle, light-on-dark, seed, core, and what missed (the step of the
// fine locator or the measurement pass that lost it, else the limits it broke).
struct HxMeasureMiss {
    int module, angle;
    bool inverted;
    uint64_t seed;
    int core;
    const char *what;
};
constexpr HxMeasureMiss kHxMeasureMisses[] = {
#include "hanxin_finder_measure_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kHxMeasureMissCeiling = 129;

// What a found core missed of the measurement; "" when measured within the limits.
std::string HxMeasureMissText(const HxCoreOutcome &k) {
    if (!k.measured) return k.lost;
    std::string what;
    const char *names[] = {"module", "lattice", "axis", "angle"};
    const bool bad[] = {k.moduleError > 0.05, k.latticeError > k.latticeLimit, k.axisError > 0.10, k.axisAngle > 3};
    for (int b = 0; b < 4; ++b)
        if (bad[b]) what += (what.empty() ? "" : "+") + std::string(names[b]);
    return what;
}

// Measurement of every found core of version 1 symbols, 3-11 px modules (the widest a pattern
// of the line finder's width limit allows), every 15 degrees, both polarities: module size
// within 5 % of the Chebyshev module, lattice corner within half a module, axes within 10 % and
// perpendicular within 3 degrees. Prints a table by module size and polarity; every core found
// but missed is named with what it missed, and every named one still misses so (129 of 1,527
// found: the arm walk 57, module size 22, side ratio 14, an earlier box 10, axes off
// perpendicular 10, others 16). At 11 px half the cores are not found at all: turned more than
// about 15 degrees from the axes, a row or column crosses the 77 px pattern over more than the
// line finder's width limit of 80 px.
TEST_F(HanXinFinderSymbols, MeasureSweepSlow) {
    EXPECT_LE(std::size(kHxMeasureMisses), kHxMeasureMissCeiling) << "the named misses grew";
    std::string unnamed;
    int namedSeen = 0, allFound = 0, allGood = 0;
    for (int module = 3; module <= 11; ++module)
        for (bool inverted : {false, true}) {
            int found = 0, good = 0, lost = 0;
            for (int angle = 0; angle < 360; angle += 15) {
                const HxFinderCase c{1, static_cast<double>(module), static_cast<double>(angle), inverted,
                                     static_cast<uint64_t>(1000 + module * 100 + angle / 15)};
                const HxFinderOutcome o = HxRunFinderCase(c);
                if (!o.fits) continue;
                for (int p = 0; p < 4; ++p) {
                    const HxCoreOutcome &k = o.core[p];
                    if (k.candidates == 0 || !k.armsOnBands) continue;
                    ++found;
                    const std::string what = HxMeasureMissText(k);
                    good += what.empty() ? 1 : 0;
                    lost += k.measured ? 0 : 1;
                    const HxMeasureMiss *named = nullptr;
                    for (const HxMeasureMiss &m : kHxMeasureMisses)
                        if (m.core == p && m.module == module && m.angle == angle && m.inverted == inverted && m.seed == c.seed)
                            named = &m;
                    namedSeen += named != nullptr ? 1 : 0;
                    if (what.empty() && named == nullptr) continue;
                    if (named != nullptr && what == named->what) continue;
                    char b[160];
                    std::snprintf(b, sizeof b, "%s{%d, %d, %s, %llu, %d, \"%s\"},  // %s\n", what.empty() ? "now measured: " : "",
                                  module, angle, inverted ? "true" : "false", static_cast<unsigned long long>(c.seed), p,
                                  what.empty() ? named->what : what.c_str(), HxCoreText(k).c_str());
                    unnamed += b;
                }
            }
            std::printf("v1 %2dpx %-14s cores found %3d measured within the limits %3d not measured %3d\n", module,
                        inverted ? "light-on-dark" : "dark-on-light", found, good, lost);
            allFound += found;
            allGood += good;
        }
    std::printf("all: cores found %d measured within the limits %d\n", allFound, allGood);
    EXPECT_GT(allFound, 0);
    EXPECT_TRUE(unnamed.empty()) << "cores not named (or named otherwise):\n" << unnamed;
    EXPECT_EQ(namedSeen, static_cast<int>(std::size(kHxMeasureMisses)));
}

}  // namespace
