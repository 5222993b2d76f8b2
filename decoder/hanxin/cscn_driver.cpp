// The Han Xin module's decode for one region: the measured finders of both polarities are
// grouped, the groups ordered and taken through arrangement, size range, reference grid,
// version estimation and sampling until a symbol (or, in two-symbol mode, a pair) decodes.
// The result stays in static storage and the work memory until the next call.
#include <cstring>

#include "core/module_types.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_grid.h"
#include "hanxin/cscn_outline.h"
#include "hanxin/cscn_services.h"
#include "hanxin/cscn_tables.h"
#include "toolkit/quad.h"

namespace vexo {

i32 g_cscnFurthestStep = 0;

namespace {

void Reached(i32 step) { g_cscnFurthestStep = step > g_cscnFurthestStep ? step : g_cscnFurthestStep; }

CSCN_FINDER_GROUP g_groups[kCscnGroups];
REGION_QUAD g_corners{};  // of the last decoded symbol (the work record is cleared per group)
CSCN_MATRIX_REQUEST g_request{};
MODULE_BITS g_moduleBits{};

// CSCNProcMain raises it as its last step; until then the text, length and corner getters answer
// nothing.
i32 &DecodedFlag() { return g_moduleWords.csCode[0]; }
i32 &TotalLength() { return g_moduleWords.csCode[1]; }

// The pass record of one call.
struct PassRecord {
    CSCN_SA_RECORD append[2];
    i32 decoded;
};

// kNextGroup goes on to the following group; the other two end the call at once, kSucceed with 1
// and kFailCall with 0, so later groups and the inverse pass are not tried.
enum GroupOutcome { kNextGroup, kSucceed, kFailCall };

i32 Members(const CSCN_FINDER_GROUP &g, i32 inverse) { return inverse != 0 ? g.inverseMembers : g.normalMembers; }

void ResetGroups() {
    for (CSCN_FINDER_GROUP &g : g_groups) {
        for (u16 &s : g.slot) s = kCscnEmptySlot;
        g.normalMembers = g.inverseMembers = 0;
        g.marked = 0;
        CSCN_GroupOrder(g) = 0;
    }
}

// The result store: answers 0 when the symbol is a second sight of the stored one.
i32 StoreResult(const char *text, i32 length) {
    RESULT_STORE &rs = g_params.resultStore;
    // An out-of-range count and an overlong text both answer 1: the symbol is not copied to the
    // store but still counts as decoded.
    if (rs.storedCount < 0 || rs.storedCount >= 2) return 1;
    if (rs.storedCount == 1 && Geo_QuadsOverlap(&rs.storedQuad[0], &g_corners) != 0) return 0;
    // A text longer than a slot is not stored; the module's own text still carries it.
    if (length < 0 || length > kStoredResultBytes) return 1;
    const i32 slot = rs.storedCount;
    rs.storedLength[slot] = length;
    rs.storedQuad[slot] = g_corners;
    if (length > 0) std::memcpy(slot == 0 ? rs.storedData0 : rs.storedData1, text, static_cast<size_t>(length));
    ++rs.storedCount;
    return 1;
}

// Takes one group through the reading steps and leaves with kNextGroup at the first that fails. A
// decoded symbol is then stored and its append record noted, and the mode decides whether the call
// ends here or waits for a second symbol.
GroupOutcome TryGroup(const CSCN_FINDER_GROUP &group, CSCN_FINDER_SET *set, i32 inverse, PassRecord *pass) {
    CSCN_SYMBOL *s = &g_cscnSymbol;
    const CSCN_FINDER_REF *refs = inverse != 0 ? set->inverseRefs : set->normalRefs;
    if (refs == nullptr) return kNextGroup;
    CSCN_FINDER copies[4];
    i32 n = 0;
    for (u16 slot : group.slot) {
        if (slot == kCscnEmptySlot || slot >= kCscnCandidates || refs[slot].finder == nullptr) continue;
        copies[n++] = *refs[slot].finder;
    }
    const i32 members = Members(group, inverse);
    Reached(kCscnStepGroup);
    // The grouping's member count must match what could be copied; a slot with an index out of
    // range or no finder behind it makes the group fail here.
    if (members != n || CSCN_ArrangeFinders(copies, n, s) != 1) return kNextGroup;
    Reached(kCscnStepArranged);
    // Only measured finders count: an empty slot's corner is (0, 0), which a region at the
    // frame's top-left corner would hold, so a group of patterns elsewhere would pass.
    i32 inside = 0;
    for (const CSCN_FINDER &f : s->corners) {
        if (f.valid == 0) continue;
        // Corners are in 1/16 pixel, the region in whole pixels: 1608 becomes 100. One finder
        // inside is enough.
        const GEO_POINT p{f.corner.x / 16, f.corner.y / 16};
        inside += Geo_PointInQuad(&p, &g_state.stageRegionRaw) != 0 ? 1 : 0;
    }
    if (inside == 0) return kNextGroup;
    Reached(kCscnStepInRegion);
    i32 lo = 0, hi = 0;
    const i32 size = CSCN_EstimateSymbolSize(s, &lo, &hi);
    CSCN_ApplySizeRange(s, size, lo, hi);
    CSCN_ResolvePairSlots(s);
    const i32 m = CSCN_FindReferenceGrid(s);
    // m is 0 when no reference grid was found; the steps below then go on with the corner-only
    // grid.
    if (CSCN_EnsureGrid(s, m) == 0) return kNextGroup;
    Reached(m != 0 ? kCscnStepReferenceGrid : kCscnStepCornerGrid);
    for (u8 &v : s->candidateVersions) v = 0;
    s->candidateCount = 0;
    // The estimator can answer 1 with nothing found, so the candidate count, cleared above, is
    // tested as well.
    if (CSCN_EstimateVersion(s) == 0 || s->candidateCount == 0) return kNextGroup;
    Reached(kCscnStepCandidates);
    CSCN_ResetSaRecord();
    g_moduleBits = MODULE_BITS{};
    if (CSCN_SampleCandidates(s, m, &g_moduleBits, &g_request) != 1) return kNextGroup;
    Reached(kCscnStepDecoded);
    const i32 length = g_request.textLength;
    const REGION_QUAD before = g_corners;
    g_corners = s->quad;
    // A second sight of the stored symbol is dropped: the earlier corners come back, and neither
    // the total length nor the text position moves, so the next text overwrites this one.
    if (StoreResult(g_cscnWork.textPosition, length) == 0) {
        g_corners = before;
        return kNextGroup;
    }
    const CSCN_SA_RECORD *sa = CSCN_SaRecord();
    if (pass->decoded < 2 && sa->sequence > 0 && sa->total > 0) pass->append[pass->decoded] = *sa;
    ++pass->decoded;
    if (g_cscnJoinedMode == 0) {
        TotalLength() = length;
        return sa->total == 1 ? kFailCall : kSucceed;
    }
    TotalLength() += length;
    // The second text is written right behind the first. With lengths 10 and 7 it starts at offset
    // 10 and the total is 17.
    g_cscnWork.textPosition += length;
    if (pass->decoded < 2) return kNextGroup;
    g_cscnWork.textPosition = g_cscnWork.textStart;
    return pass->append[0].total > 0 || pass->append[1].total > 0 ? kFailCall : kSucceed;
}

}  // namespace

void CSCN_ApplySizeRange(CSCN_SYMBOL *s, i32 size, i32 lo, i32 hi) {
    s->size = size;
    if (size <= 0) {
        s->sizeVersion = 0;
        s->minSize = 23;
        s->maxSize = kCscnMaxSize;
    } else {
        // s->size keeps the raw estimate; the bounds are made odd and clamped separately. Size 30
        // with lo 26 and hi 34 gives n = 31 and the range 27..35, while a lo of 20 falls below 22
        // and becomes 23.
        i32 n = size | 1;
        n = n < 23 ? 23 : (n > kCscnMaxSize ? kCscnMaxSize : n);
        s->sizeVersion = CSCN_VersionForSize(n);
        s->minSize = (lo / 2) * 2 < 22 ? 23 : (lo / 2) * 2 + 1;
        s->maxSize = (hi / 2) * 2 > 188 ? kCscnMaxSize : (hi / 2) * 2 + 1;
    }
    s->minVersion = CSCN_VersionForSize(s->minSize);
    s->maxVersion = CSCN_VersionForSize(s->maxSize);
    s->minClass = CSCN_VersionGroup(s->minVersion);
    s->maxClass = CSCN_VersionGroup(s->maxVersion);
    s->gridFound = 0;
    s->functionInfoFound = 0;
}

void CSCN_OrderGroups(CSCN_FINDER_GROUP *groups, i32 count) {
    if (groups == nullptr || count <= 0) return;
    count = count > kCscnGroups ? kCscnGroups : count;
    i32 keys[kCscnGroups], numbers[kCscnGroups];
    for (i32 k = 0; k < count; ++k) {
        keys[k] = groups[k].normalMembers > groups[k].inverseMembers ? groups[k].normalMembers : groups[k].inverseMembers;
        numbers[k] = k;
    }
    CSCN_SortPairs(keys, count, numbers);
    // The sort is ascending, so the positions are reversed: members 2, 4, 3 get the orders 2, 0, 1
    // and the fullest group goes first. The order is kept in the group, so it moves along when
    // overlapping groups are removed.
    for (i32 p = 0; p < count; ++p) CSCN_GroupOrder(groups[numbers[p]]) = count - 1 - p;
}

// Groups overlap when they hold the same reference in the same slot; the same pattern in different
// slots does not count. The group with fewer members goes, on a tie the later one. The last group
// is moved into the gap, which is why the scan starts over after a drop.
i32 CSCN_RemoveOverlappingGroups(CSCN_FINDER_GROUP *groups, i32 count, i32 inverse) {
    if (groups == nullptr) return 0;
    count = count > kCscnGroups ? kCscnGroups : count;
    bool dropped = true;
    while (dropped && count > 1) {
        dropped = false;
        for (i32 i = 0; i < count && !dropped; ++i)
            for (i32 j = 0; j < count && !dropped; ++j) {
                if (i == j) continue;
                bool overlap = false;
                for (i32 s = 0; s < 4; ++s)
                    overlap = overlap || (groups[i].slot[s] != kCscnEmptySlot && groups[i].slot[s] == groups[j].slot[s]);
                if (!overlap) continue;
                const i32 drop = Members(groups[i], inverse) < Members(groups[j], inverse) ? i : j;
                groups[drop] = groups[count - 1];
                --count;
                dropped = true;
            }
    }
    return count;
}

i32 CSCN_DecodeFinderGroups(CSCN_FINDER_SET *set) {
    if (set == nullptr) return 0;
    PassRecord pass{};
    // The order matters: marking walks the list of valid finders, and grouping reads both the list
    // and the marks.
    CSCN_ListValidFinders(set);
    CSCN_MarkFinderOrientation(set);
    g_cscnWork.textStart = g_cscnWork.textPosition;
    TotalLength() = 0;
    g_cscnJoinedMode = (g_params.flagsWord[kSymCsCode] & 0xFu) == 2 ? 2 : 0;
    for (i32 inverse = 0; inverse < 2; ++inverse) {
        if ((inverse != 0 ? g_cscnInverseGate : g_cscnNormalGate) == 0) continue;
        g_cscnCurrentPass = inverse != 0 ? 0 : 1;
        ResetGroups();
        const i32 count = CSCN_GroupFinders(set, g_groups, kCscnGroups, inverse);
        CSCN_OrderGroups(g_groups, count);
        const i32 f = CSCN_RemoveOverlappingGroups(g_groups, count, inverse);
        i32 table[kCscnGroups];
        for (i32 &t : table) t = kCscnNoGroup;
        // Removal leaves holes in the orders, since they were given beforehand. With orders 2, 0,
        // 1 and the first group dropped, table[0] and table[1] are filled and table[2] stays
        // kCscnNoGroup, so the loop below runs to count and skips it.
        for (i32 k = 0; k < f; ++k) {
            const i32 o = CSCN_GroupOrder(g_groups[k]);
            if (o >= 0 && o < kCscnGroups) table[o] = k;
        }
        for (i32 j = 0; j < count && j < kCscnGroups; ++j) {
            // Each group starts from a zeroed work record. The text is cleared at the current
            // position, so a first symbol's text before it is kept.
            std::memset(&g_cscnSymbol, 0, sizeof g_cscnSymbol);
            if (g_cscnWork.textPosition != nullptr) std::memset(g_cscnWork.textPosition, 0, 8);
            if (g_cscnWork.samples != nullptr) std::memset(g_cscnWork.samples, 0, 8);
            if (g_cscnWork.bits != nullptr) std::memset(g_cscnWork.bits, 0, 8);
            if (table[j] == kCscnNoGroup) continue;
            const GroupOutcome r = TryGroup(g_groups[table[j]], set, inverse, &pass);
            if (r == kFailCall) {
                g_cscnWork.textPosition = g_cscnWork.textStart;
                return 0;
            }
            if (r == kSucceed) {
                g_cscnWork.textPosition = g_cscnWork.textStart;
                return 1;
            }
        }
    }
    g_cscnWork.textPosition = g_cscnWork.textStart;
    // A lone symbol in two-symbol mode is settled here, after both passes, because TryGroup
    // answers kNextGroup while it waits for a second one.
    if (g_cscnJoinedMode == 2 && pass.decoded == 1) return CSCN_SaRecord()->total == 1 ? 0 : 1;
    return 0;
}

int CSCNProcMain() {
    DecodedFlag() = 0;
    TotalLength() = 0;
    g_cscnFurthestStep = 0;
    u8 *work = Pix_WorkMemory(kCscnWorkBytes);
    if (work == nullptr) {
        g_cscnWork = CSCN_WORK_AREAS{};
        return 0;
    }
    char *text = reinterpret_cast<char *>(work + kCscnTextOffset);
    g_cscnWork = CSCN_WORK_AREAS{work + kCscnSampleMatrixOffset, work + kCscnBitMatrixOffset, text, text};
    CSCN_RefineWideHits();
    CSCN_RefineCandidates(&g_cscnCandidates, &g_cscnFinderSet);
    // Measuring adds boxes around patterns and skips centres that lie in a box. Without this copy
    // put back, the second round would pass over the patterns of the first.
    const CSCN_BOX_LIST boxes = g_cscnBoxes;
    i32 small = 0;
    CSCN_MeasureFinders(&g_cscnFinderSet, false, &small);
    if (CSCN_DecodeFinderGroups(&g_cscnFinderSet) != 1) {
        // The arm lines' single-precision sums of raw coordinates put the lattice corners of
        // 2-3 px modules far from the image origin a pixel off (1280 x 960 at 2 px: a finder
        // refused by the arm check, or sampled from corners that do not fit). Where the frame
        // gave no read and held such finders they are measured once more with exact lines;
        // the plain measure stays first, so that no read of its own is lost.
        if (small == 0 || g_cscnJoinedMode == 2) return 0;
        g_cscnBoxes = boxes;
        CSCN_MeasureFinders(&g_cscnFinderSet, true);
        if (CSCN_DecodeFinderGroups(&g_cscnFinderSet) != 1) return 0;
    }
    DecodedFlag() = 1;
    return 1;
}

const u8 *CSCN_GetResultText() {
    const i32 n = TotalLength();
    if (DecodedFlag() == 0 || n <= 0 || g_cscnWork.textStart == nullptr || n > kCscnTextAreaBytes - 1) return nullptr;
    g_cscnWork.textStart[n] = 0;
    return reinterpret_cast<const u8 *>(g_cscnWork.textStart);
}

int CSCN_GetResultLength() {
    if (DecodedFlag() == 0) return 0;
    return TotalLength() < 0 ? 0 : TotalLength();
}

int CSCN_GetCorners(REGION_QUAD *out) {
    if (DecodedFlag() == 0 || out == nullptr) return 0;
    *out = g_corners;
    return 1;
}

void CSCN_ReportCorners(REGION_QUAD *out) { CSCN_GetCorners(out); }

// Maps a corner to the middle of its f x f block: with f = 4, 10 becomes 10 * 4 + 1 = 41, and f =
// 1 changes nothing. The stored corners are changed in place, so a second call scales again.
void CSCN_ScaleCorners(i32 f) {
    for (POINT_I32 &c : g_corners.c) {
        c.x = c.x * f + (f - 1) / 2;
        c.y = c.y * f + (f - 1) / 2;
    }
}

void CSCN_ResetDriver() {
    for (CSCN_FINDER_GROUP &g : g_groups) g = CSCN_FINDER_GROUP{};
    g_corners = REGION_QUAD{};
    g_request = CSCN_MATRIX_REQUEST{};
    g_moduleBits = MODULE_BITS{};
    g_cscnWork = CSCN_WORK_AREAS{};
    g_cscnJoinedMode = 0;
    g_cscnFurthestStep = 0;
    g_cscnOneVersionRanges = 0;
    g_cscnMatrixDecoder = CSCN_DecodeMatrix;
}

// Writes exactly three characters and no terminator.
void CSCN_WriteAimId(char *out) {
    if (out == nullptr) return;
    out[0] = ']';
    out[1] = 'X';
    out[2] = '0';
}

int CSCN_HasSa() {
    const i32 n = CSCN_SaRecord()->total;
    return n >= 2 && n <= 16 ? 1 : 0;
}
// The record counts from 1, the caller gets an index from 0; a sequence of 0 gives -1.
int CSCN_GetSaIndex() { return CSCN_SaRecord()->sequence - 1; }
int CSCN_GetSaCount() { return CSCN_SaRecord()->total; }
int CSCN_GetSaParity() { return CSCN_SaRecord()->parity; }

}  // namespace vexo
