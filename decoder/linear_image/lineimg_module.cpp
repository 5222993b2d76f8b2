// The linear module's driver: clears its state, loads its options, walks its regions,
// turns stored line results into its output and answers the core's questions about it.
#include <cstring>

#include "core/params.h"
#include "core/state.h"
#include "linear/line_driver.h"
#include "linear/line_toolkit.h"
#include "linear_image/lineimg_module.h"
#include "linear_image/lineimg_regions.h"
#include "linear_image/lineimg_services.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace vexo {

LINEIMG_OUTPUT g_lineImgOutput;
LINEIMG_LINE_STATE g_lineImgState;
LINEIMG_SEGMENT_LINE g_lineImgLines[kLineImgLineRecordCap];
i8 g_lineImgVotes[kLineImgRegionCap];
u32 g_lineImgProfileOn = 1;
u8 g_lineImgStripScan = 0;
u8 g_lineImgWholeLinesOnly = 0;

namespace {

constexpr u16 kLineRecordTag = 32;
constexpr u32 kScanModeProfile = 1u << 2;

u8 g_runText[kLineImgResultCap][kLineImgTextBytes];
u8 g_runComponent[kLineImgResultCap][kLineImgComponentBytes];
static_assert(sizeof(g_runComponent) == 5420);

// Symbology bit of each internal id (0: not reported).
static constexpr u32 kSymbologyBits[32] = {
    0x2,        0x4,        0x8,        0,          0x200000,   0x10,       0x20,       0x800000,    // 0-7
    0x1000000,  0x40,       0x80,       0x100,      0x400,      0x200,      0,          0,           // 8-15
    0,          0x800,      0x2000000,  0x4000000,  0x2000,     0x8000,     0x20000,    0x10000000,  // 16-23
    0x8000000,  0x20000000, 0x80000000, 0x80000,    0,          0,          0x40000000, 0x1,         // 24-31
};
static_assert(sizeof(kSymbologyBits) / sizeof(kSymbologyBits[0]) == 32);

// A GS1 composite's linear part can be too low for the finder to give it a region (EAN-8 and
// UPC-E beside a CC-B drawn 4-5 modules high, DataBar Stacked rows of 5 and 7), while the
// component's long guard and RAP columns give one. When no region read, the strips against
// both ends of the first regions' bars, a third of their length deep, are read as regions:
// by the main lines alone, over their whole depth (the linear part lies past the gap).
constexpr i32 kStripSources = 2;

i32 AddComponentStrips() {
    if ((g_params.flagsWord[kSymComposite] & kFlagEnabled) == 0) return 0;
    LINEIMG_REGIONS &t = g_lineImgRegions;
    const i32 n = t.count < kLineImgRegionCap ? t.count : kLineImgRegionCap;
    i32 added = n;
    for (i32 i = 0; i < n && i < kStripSources && added + 2 <= kLineImgRegionCap; ++i) {
        const REGION_QUAD q = t.quads[i];
        const i32 depth = static_cast<i32>(Geo_Distance(q.c[0].x, q.c[0].y, q.c[2].x, q.c[2].y) / 3);
        if (depth <= 0) continue;
        REGION_QUAD &after = t.quads[added];
        after.c[0] = q.c[2];
        after.c[1] = q.c[3];
        Geo_StepTowards(&q.c[2], &q.c[0], &after.c[2], -depth);
        Geo_StepTowards(&q.c[3], &q.c[1], &after.c[3], -depth);
        REGION_QUAD &before = t.quads[added + 1];
        Geo_StepTowards(&q.c[0], &q.c[2], &before.c[0], -depth);
        Geo_StepTowards(&q.c[1], &q.c[3], &before.c[1], -depth);
        before.c[2] = q.c[0];
        before.c[3] = q.c[1];
        for (i32 k = added; k < added + 2; ++k) {
            t.status[k] = kRegionUnread;
            t.failCount[k] = 0;
            t.kinds[k] = t.kinds[i];
        }
        added += 2;
    }
    t.count = added;
    return added - n;
}

// A short Interleaved 2 of 5 read (four digits and fewer) waits for the rest of the frame:
// its few bars stand in many prints (a label's Code 128 with a real one under its text, an
// add-on's bars), and where the frame holds another symbol that one is reported. The
// module is called once per proposal of the linear stage and again from the region stage,
// so the read waits until every stage of the frame has run (LineImg_DecodeHeld). While
// another read of the frame waits for its confirmation, the short read waits too, up to
// kShortItfFrames frames in a row.
struct HELD_SHORT_ITF {
    u32 image;  // g_state.imageSerial of the frame it was held in
    u8 text[kLineImgTextBytes];
    i32 length;  // 0: none held
    i32 code;
    LINEIMG_RUN slot;  // result 0's fields; its text pointers are not used
    u8 otherPending;   // another region's read waits for confirmation
    u8 framesWaited;   // frames in a row the same short read waited (kept across frames)
    u8 lastText[kLineImgTextBytes];
    i32 lastLength;
};
HELD_SHORT_ITF g_heldItf;
constexpr i32 kShortItfLength = 4;
constexpr u8 kShortItfFrames = 3;

bool PairingOff() {
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    return o.pairMode == 0 && o.pairAll == 0 && o.joinItf == 0;
}

// Takes the run's last result out when it is a short Interleaved read (the first one kept).
bool HoldShortItf(LINEIMG_RUN *run) {
    const i32 r = run->count - 1;
    if (r < 0 || run->id[r] != kSymItf || run->length[r] > kShortItfLength || !PairingOff()) return false;
    if (g_heldItf.length == 0 && run->length[r] > 0) {
        std::memcpy(g_heldItf.text, run->text[r], static_cast<size_t>(run->length[r]));
        g_heldItf.length = run->length[r];
        g_heldItf.code = g_state.lastSymbologyCode;
        g_heldItf.slot = *run;
        g_heldItf.slot.quad[0] = run->quad[r];
        g_heldItf.slot.centre[0] = run->centre[r];
        g_heldItf.slot.auxDirection[0] = run->auxDirection[r];
        g_heldItf.slot.aim[0][0] = run->aim[r][0];
        g_heldItf.slot.aim[0][1] = run->aim[r][1];
        g_heldItf.slot.orientation[0] = run->orientation[r];
    }
    run->count = r;
    return true;
}

// The held read as the output, when no other symbol read and none waits.
int OutputHeldItf(LINEIMG_RUN *run) {
    HELD_SHORT_ITF &h = g_heldItf;
    if (h.length <= 0) {
        h.framesWaited = 0;
        return 0;
    }
    if (h.otherPending != 0) {
        const bool same = h.lastLength == h.length && std::memcmp(h.lastText, h.text, static_cast<size_t>(h.length)) == 0;
        h.framesWaited = same ? static_cast<u8>(h.framesWaited + 1) : 1;
        std::memcpy(h.lastText, h.text, static_cast<size_t>(h.length));
        h.lastLength = h.length;
        if (h.framesWaited <= kShortItfFrames) return 0;
    }
    h.framesWaited = 0;
    h.lastLength = 0;
    LineImg_ClearRun(run);
    std::memcpy(run->text[0], h.text, static_cast<size_t>(h.length));
    run->length[0] = h.length;
    run->id[0] = kSymItf;
    run->quad[0] = h.slot.quad[0];
    run->centre[0] = h.slot.centre[0];
    run->auxDirection[0] = h.slot.auxDirection[0];
    run->aim[0][0] = h.slot.aim[0][0];
    run->aim[0][1] = h.slot.aim[0][1];
    run->orientation[0] = h.slot.orientation[0];
    run->count = 1;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    st.id = kSymItf;
    st.linkFlag = 0;
    st.aimLetter = static_cast<u8>(h.slot.aim[0][0]);
    st.aimModifier = static_cast<u8>(h.slot.aim[0][1]);
    g_state.lastSymbologyCode = h.code;
    return LineImg_AcceptResult(run);
}

int RunFallbacks(LINEIMG_RUN *run) {
    if (LineImg_OutputFirstOther(run, g_lineImgOutput.pairedId) == 1) return 1;
    if (LineImg_TryJoinFallback(run) == 1) return 1;
    return LineImg_OutputCouponPart(run);
}

// Regions whose end margin the frame's edge held short (turned symbols) are read once more
// between their wide ends, only when no region read: a wide end taken as the region's own
// lost symbols that read today (turned EAN-8 and UPC-E at 14-20 px). Then between their
// square wide ends: lines square to the bars, where the wide ends' own lines lean or leave
// the frame (bars running off a turned frame).
int WideEndsRound(LINEIMG_RUN *run) {
    LINEIMG_LINE_STATE &st = g_lineImgState;
    const i32 n = g_lineImgRegions.count;
    for (i32 i = 0; i < 2 * n && run->count < run->limit && (i < n || run->count == 0); ++i) {
        st.nextRegion = i % n + 1;
        if (LineImg_DecodeRegionWide(run, i >= n) != 1 || HoldShortItf(run)) continue;
        st.nextRegion = n;
        LineImg_MarkCouponParts(run);
        if (LineImg_TryComponents(run) == 1 && LineImg_AcceptResult(run) == 1) return 1;
    }
    st.nextRegion = n;
    return run->count > 0 ? RunFallbacks(run) : 0;
}

// Regions dropped as nested in a smaller one that holds their centre while they hold its
// centre too are read once, only when no region read (a UPC-E turned 30 degrees whose
// smaller region missed its right guard).
int NestedSparesRound(LINEIMG_RUN *run) {
    LINEIMG_LINE_STATE &st = g_lineImgState;
    const i32 n = g_lineImgRegions.count;
    for (i32 k = 0; k < g_lineImgNestedSpares.count && run->count < run->limit; ++k) {
        if (LineImg_DecodeNestedSpare(run, k) != 1 || HoldShortItf(run)) continue;
        st.nextRegion = n;
        LineImg_MarkCouponParts(run);
        if (LineImg_TryComponents(run) == 1 && LineImg_AcceptResult(run) == 1) return 1;
    }
    st.nextRegion = n;
    return run->count > 0 ? RunFallbacks(run) : 0;
}

}  // namespace

void LineImg_ClearRun(LINEIMG_RUN *run) {
    for (LINEIMG_SEGMENT_LINE &l : g_lineImgLines) l = LINEIMG_SEGMENT_LINE{0, 0, 0, kLineRecordTag};
    g_lineImgState.segments = g_lineImgLines;
    g_lineImgState.segmentCount = 0;
    for (i8 &v : g_lineImgVotes) v = 0;
    g_lineImgOutput.corners = REGION_QUAD{};
    std::memset(g_runText, 0, sizeof(g_runText));
    std::memset(g_runComponent, 0, sizeof(g_runComponent));
    if (run == nullptr) return;
    *run = LINEIMG_RUN{};
    run->limit = kLineImgResultCap;
    for (i32 r = 0; r < kLineImgResultCap; ++r) {
        run->text[r] = g_runText[r];
        run->componentText[r] = g_runComponent[r];
    }
}

void LineImg_LoadOptions() {
    LINEIMG_OUTPUT &o = g_lineImgOutput;
    o.pairedId = -1;
    o.pairMode = o.pairAll = o.joinItf = 0;
    const u32 w = g_params.optionWord;
    if ((w & kOptionPairSymbols) != 0) {
        o.pairMode = 1;
        if ((w & kOptionPairAll) != 0) o.pairAll = 1;
    }
    if ((w & kOptionJoinItf) != 0) {
        o.pairMode = o.pairAll = o.joinItf = 1;
        o.pairedId = kSymItf;
    }
    const u32 upc = g_params.flagsWord[kSymUpcA];
    o.couponMode = 0;
    if ((upc & kFlagCouponJoinExtension) != 0) o.couponMode = 1;
    if ((upc & kFlagCouponRequireExtension) != 0) o.couponMode = 2;
    o.couponDataBarOnly = (upc & kFlagCouponDataBarOnly) != 0 ? 1 : 0;
}

int LineImg_Run() {
    LINEIMG_RUN run;
    LineImg_ClearRun(&run);
    LineImg_ResetLineState();
    LineImg_ResetRegions();
    LINEIMG_LINE_STATE &st = g_lineImgState;
    LINEIMG_OUTPUT &o = g_lineImgOutput;
    if (g_heldItf.image != g_state.imageSerial) {
        g_heldItf.image = g_state.imageSerial;
        g_heldItf.length = 0;
        g_heldItf.otherPending = 0;
    }
    if (LineImg_FindRegions() == 0) return 0;
    const i32 regions = g_lineImgRegions.count;
    while (run.count < run.limit && st.nextRegion < regions) {
        ++st.nextRegion;
        if (LineImg_DecodeRegion(&run) != 1) {
            if (Line_IsMultiReadPending() != 0) g_heldItf.otherPending = 1;
            continue;
        }
        if (HoldShortItf(&run)) continue;
        LineImg_MarkCouponParts(&run);
        if (LineImg_TryComponents(&run) == 1 && LineImg_AcceptResult(&run) == 1) return 1;
    }
    if (run.count == 0 && st.nextRegion == regions && AddComponentStrips() > 0) {
        const i32 all = g_lineImgRegions.count;
        g_lineImgStripScan = 1;
        while (run.count < run.limit && st.nextRegion < all) {
            ++st.nextRegion;
            if (LineImg_DecodeRegion(&run) != 1) continue;
            LineImg_MarkCouponParts(&run);
            // Only a composite: a strip's main lines alone, read without a component, can be
            // chance (a DataBar read in a turned, tilted Expanded symbol's strip).
            if (LineImg_TryComponents(&run) == 1 && st.id == kSymComposite && LineImg_AcceptResult(&run) == 1) {
                g_lineImgStripScan = 0;
                return 1;
            }
        }
        g_lineImgStripScan = 0;
        run.count = 0;
    }
    if (run.count >= run.limit) st.nextRegion = g_lineImgRegions.count;
    if (RunFallbacks(&run) == 1) return 1;
    if (run.count == 0 && WideEndsRound(&run) == 1) return 1;
    if (run.count == 0 && NestedSparesRound(&run) == 1) return 1;
    o.decoded = 0;
    o.length = 0;
    return 0;
}

namespace {

// The output record emptied for a new result.
void ClearOutput() {
    LINEIMG_LINE_STATE &st = g_lineImgState;
    LINEIMG_OUTPUT &o = g_lineImgOutput;
    st = LINEIMG_LINE_STATE{};
    st.regions = &g_lineImgRegions;
    std::memset(o.text, 0, sizeof(o.text));
    o.decoded = 0;
    o.length = 0;
    o.partCount = 0;
    std::memset(o.kinds, 0, sizeof(o.kinds));
    std::memset(o.ids, 0, sizeof(o.ids));
    std::memset(o.lengths, 0, sizeof(o.lengths));
    std::memset(o.aimChars, 0, sizeof(o.aimChars));
    LineImg_LoadOptions();
}

}  // namespace

int LineImg_Decode() {
    ClearOutput();
    if (LineImg_Run() != 1) return 0;
    g_lineImgOutput.decoded = 1;
    Line_Reset();
    return 1;
}

int LineImg_DecodeHeld() {
    if (g_heldItf.image != g_state.imageSerial || g_heldItf.length <= 0) return 0;
    ClearOutput();
    LINEIMG_RUN run;
    LineImg_ClearRun(&run);
    const int r = OutputHeldItf(&run);
    g_heldItf.length = 0;
    if (r != 1) return 0;
    g_lineImgOutput.decoded = 1;
    Line_Reset();
    return 1;
}

const u8 *LineImg_GetResultText() {
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    return o.decoded == 1 && o.length > 0 ? o.text : nullptr;
}

int LineImg_GetResultLength() {
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    if (o.decoded != 1) return 0;
    return o.length < 0 ? 0 : o.length;
}

void LineImg_WriteAimId(char *out) {
    if (out == nullptr) return;
    const bool decoded = g_lineImgOutput.decoded != 0;
    out[0] = ']';
    out[1] = decoded ? static_cast<char>(g_lineImgState.aimLetter) : 'X';
    out[2] = decoded ? static_cast<char>(g_lineImgState.aimModifier) : '0';
}

u32 LineImg_GetSymbologyBit(i32 *id) {
    const i32 accepted = g_lineImgState.id;
    if (id != nullptr) *id = accepted;
    if (g_lineImgOutput.decoded == 0 || accepted < 0 || accepted >= 32) return 0;
    return kSymbologyBits[accepted];
}

void LineImg_SetScanMode(u32 flags) { g_lineImgProfileOn = (flags & kScanModeProfile) != 0 ? 1 : 0; }

void LineImg_ResetSymbologies() { Line_Reset(); }

void LineImg_GetCorners(REGION_QUAD *out) {
    if (out != nullptr) *out = g_lineImgOutput.corners;
}

int LineImg_GetDataBarValue(i32 *out) {
    if (out == nullptr || g_lineImgState.id != kSymDataBar) return 0;
    *out = Line_GetResultAuxValue() & 0xFFFF;
    return 1;
}

int LineImg_CopyPartList(LINEIMG_PART_LIST *out) {
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    if (out == nullptr || out->kinds == nullptr || out->ids == nullptr || out->lengths == nullptr ||
        out->aimChars == nullptr || o.partCount <= 1)
        return 0;
    const i32 n = o.partCount < kLineImgPartCap ? o.partCount : kLineImgPartCap;
    for (i32 k = 0; k < n; ++k) {
        out->kinds[k] = o.kinds[k];
        out->ids[k] = o.ids[k];
        out->lengths[k] = o.lengths[k];
    }
    std::memcpy(out->aimChars, o.aimChars, static_cast<size_t>(3 * n));
    out->aimChars[3 * n] = 0;
    out->count = n;
    return 1;
}

}  // namespace vexo
