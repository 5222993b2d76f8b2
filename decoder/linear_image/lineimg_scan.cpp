// Region scan lines: pairs of parallel lines across a region's bars, read in whole pixels
// and then in 1/16 pixel, reads confirmed by repetition and stored in the run.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/params.h"
#include "core/pixel.h"
#include "linear/code39.h"
#include "linear/databar.h"
#include "linear/ean_upc.h"
#include "linear/line_driver.h"
#include "linear/line_edge_input.h"
#include "linear/line_toolkit.h"
#include "linear_image/lineimg_edges.h"
#include "linear_image/lineimg_layout.h"
#include "linear_image/lineimg_module.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

constexpr i32 kPairGap = 2;         // pixels between the two lines of a pair
constexpr i32 kPairsPerSide = 20;
constexpr u16 kStrongStep = 10;
constexpr u16 kWeakStep = 4;
constexpr i32 kFineStep = 3;
constexpr i32 kPatience = 5;        // pairs (whole in the frame) without a read before a region is given up
constexpr u8 kFailLimit = 4;
constexpr u16 kStopUnreadable = 13;
constexpr u16 kLineRecordTag = 32;
constexpr i32 kFineListBytes = 6400;
constexpr i32 kFineRecordBytes = 3200;

// The segment tally of the call: DataBar segments seen on lines that did not decode.
LINE_AUX_ENTRY g_tallyEntries[kLineImgTallyCap];
LINE_AUX g_tally;

// Edge lists of the two lines of a pair and the line record.
struct LINE_SCRATCH {
    u8 *samples;
    i32 *riseA[2];  // positions, steps
    i32 *fallA[2];
    i32 *riseB[2];
    i32 *fallB[2];
    i32 cap;  // entries of each list
    LINEIMG_LINE_RECORD record;
};

bool InFrame(GEO_POINT p) { return p.x >= 0 && p.y >= 0 && p.x < g_image.width && p.y < g_image.height; }

bool IsFinished(u8 status) { return status == kRegionFinished || status == kRegionRefused || status == kRegionScanned; }

i32 Mean4(i32 a, i32 b, i32 c, i32 d) { return static_cast<i32>((static_cast<i64>(a) + b + c + d) / 4); }

// Edges of one sampled line into its lists. A line with more falling edges than the line
// matcher takes refuses the pair (LineAUsable, LineImg_MatchLines) however many it has, so
// the walk ends at the first one too many.
void LineEdges(const u8 *samples, i32 n, i32 minStep, i32 *rise[2], i32 *fall[2], i32 cap, i32 *riseCount,
               i32 *fallCount) {
    u16 rises = 0;
    u16 falls = 0;
    LineImg_BothEdges(samples, n, minStep, cap, rise[0], rise[1], &rises, fall[0], fall[1], &falls,
                      kLineImgMatchCap + 1);
    *riseCount = rises;
    *fallCount = falls;
}

// Whether line A's edge counts let the pair's edge input be built (the line matcher takes 5
// to kLineImgMatchCap falling edges); when they do not, the pair has no usable edges whatever
// line B holds, and line B is not sampled.
bool LineAUsable(i32 nrA, i32 nfA) {
    return nrA != 0 && static_cast<u32>(nfA - 5) <= static_cast<u32>(kLineImgMatchCap - 5);
}

// The edge input of a line pair whose line A is usable: the two lines' edges matched and the
// shared ones kept, alternated, trimmed and cleaned of weak elements. 1 the edge input is
// written, -1 no usable edges, 0 the widths or the edge input could not be written.
int BuildEdgeInput(LINE_SCRATCH *s, i32 nrA, i32 nfA, i32 nrB, i32 nfB) {
    if (!LineImg_LinesAgree(s->fallA[0], nfA, s->fallB[0], nfB)) return -1;
    if (nrB == 0 || nfB == 0) return -1;
    const i32 rises = LineImg_IntersectEdges(s->riseA[0], s->riseA[1], nrA, s->riseB[0], s->riseB[1], nrB);
    const i32 falls = LineImg_IntersectEdges(s->fallA[0], s->fallA[1], nfA, s->fallB[0], s->fallB[1], nfB);
    if (rises <= 7 || falls <= 7) return -1;
    const i32 n = LineImg_AlternateEdges(s->riseA[0], s->riseA[1], rises, s->fallA[0], s->fallA[1], falls);
    i32 first = 0, last = 0;
    if (LineImg_TrimWeakEnds(s->riseA[0], s->riseA[1], s->fallA[0], s->fallA[1], n, &first, &last) == 0) return -1;
    i32 m = LineImg_MergeWeakElements(s->riseA[0], s->riseA[1], s->fallA[0], s->fallA[1], first, last);
    m = LineImg_DropWeakRuns(s->riseA[0], s->riseA[1], s->fallA[0], s->fallA[1], m);
    if (m == 0) return -1;
    if (LineImg_WriteWidths(s->fallA[0], s->riseA[0], m, &s->record) == 0) return 0;
    if (LineImg_WriteEdgeInput(s->fallA[0], s->riseA[0], m) == 0) return 0;
    return 1;
}

// The 1D driver's latest read into the line record (bounded by its text room).
void CopyReadToRecord(LINEIMG_LINE_RECORD *rec) {
    const u8 *data = Line_GetResultData();
    u32 n = Line_GetResultLength();
    if (data == nullptr) n = 0;
    if (rec->text == nullptr || rec->capacity == 0) n = 0;
    else if (n >= rec->capacity) n = rec->capacity - 1u;
    if (n > 0) std::memcpy(rec->text, data, n);
    if (rec->text != nullptr && rec->capacity > 0) rec->text[n] = 0;
    rec->length = static_cast<u16>(n);
    rec->id = Line_GetResultSymbology();
    char aim[3] = {']', 'X', '0'};
    Line_WriteResultAimId(aim);
    rec->aimLetter = aim[1];
    rec->aimModifier = aim[2];
}

void AppendLineRecord(u16 value, u16 count) {
    LINEIMG_LINE_STATE &st = g_lineImgState;
    if (st.segments == nullptr || st.segmentCount < 0 || st.segmentCount >= kLineImgLineRecordCap) return;
    st.segments[st.segmentCount++] = LINEIMG_SEGMENT_LINE{value, count, st.region, kLineRecordTag};
}

void CastVote(const i16 *dirs, i32 n) {
    i32 f = 0, b = 0, z = 0;
    for (i32 k = 0; k < n; ++k) {
        if (dirs[k] == 1) ++f;
        else if (dirs[k] == -1) ++b;
        else if (dirs[k] == 0) ++z;
    }
    const u16 r = g_lineImgState.region;
    if (r >= kLineImgRegionCap) return;
    if (f > b) g_lineImgVotes[r] = static_cast<i8>(f >= z ? 1 : 0);
    else if (b > f) g_lineImgVotes[r] = static_cast<i8>(b >= z ? -1 : 0);
    else if (z > f) g_lineImgVotes[r] = 0;
}

// Merges every entry of a line's partial-segment record into the tally.
void MergeIntoTally(const LINE_AUX &part) {
    const u16 n = part.segmentCount < kLineImgTallyCap ? part.segmentCount : kLineImgTallyCap;
    for (u16 k = 0; k < n; ++k) {
        LINE_AUX one{};
        one.segments = &part.segments[k];
        one.segmentCapacity = 1;
        one.segmentCount = 1;
        Line_AccumulateSegment(&g_tally, &one);
    }
}

void LinePair(const REGION_QUAD *q, i32 k, LINEIMG_LINE_PAIR *pair) {
    Geo_StepTowards(&q->c[kTopLeft], &q->c[kBottomLeft], &pair->a0, k);
    Geo_StepTowards(&q->c[kTopRight], &q->c[kBottomRight], &pair->a1, k);
    Geo_StepTowards(&q->c[kTopLeft], &q->c[kBottomLeft], &pair->b0, k + kPairGap);
    Geo_StepTowards(&q->c[kTopRight], &q->c[kBottomRight], &pair->b1, k + kPairGap);
}

// Whether a region still to be read lies across the bars from this one, within 1.6 times its
// height of either long side: the other row of a stacked symbol is read there.
bool RegionBeside(const REGION_QUAD *q, i32 length) {
    const LINEIMG_REGIONS &t = g_lineImgRegions;
    const f64 cx = (q->c[0].x + q->c[1].x + q->c[2].x + q->c[3].x) / 4.0;
    const f64 cy = (q->c[0].y + q->c[1].y + q->c[2].y + q->c[3].y) / 4.0;
    const f64 ax = q->c[kBottomLeft].x - q->c[kTopLeft].x, ay = q->c[kBottomLeft].y - q->c[kTopLeft].y;
    const f64 bx = q->c[kTopRight].x - q->c[kTopLeft].x, by = q->c[kTopRight].y - q->c[kTopLeft].y;
    const f64 across = Geo_Distance(0, 0, ax, ay), along = Geo_Distance(0, 0, bx, by);
    if (across <= 0 || along <= 0) return false;
    const i32 n = t.count < kLineImgRegionCap ? t.count : kLineImgRegionCap;
    for (i32 j = 0; j < n; ++j) {
        if (j == g_lineImgState.region || IsFinished(t.status[j])) continue;
        const REGION_QUAD &r = t.quads[j];
        // A low region refused alone is not read there: only the lines past this
        // region's side reach that row (rows of 10 and 14 px upside down at 2 px).
        if (LineImg_LowRegionUnread(&r)) continue;
        const f64 dx = (r.c[0].x + r.c[1].x + r.c[2].x + r.c[3].x) / 4.0 - cx;
        const f64 dy = (r.c[0].y + r.c[1].y + r.c[2].y + r.c[3].y) / 4.0 - cy;
        const f64 a = (dx * ax + dy * ay) / across, b = (dx * bx + dy * by) / along;
        if (a * a <= 4.5 * static_cast<f64>(length) * length && 4 * b * b <= along * along) return true;
    }
    return false;
}

// With add-ons admitted, an EAN/UPC symbol read alone on a line away from the region's
// middle: an add-on's bars are shorter than the main symbol's and its digits stand over
// them, so the first lines of a region often pass above it. Lines through the middle are
// tried before the main symbol alone is delivered; an add-on read there on two lines is
// delivered instead. A middle line that reads the main symbol alone again ends the search.
bool AddOnReadAtMiddle(const REGION_QUAD *quad, i32 at, i32 length, i32 step, LINEIMG_READ_SET *reads) {
    const i32 last = reads->count - 1;
    const u16 id = reads->ids[last];
    if (eanMainAlone == 0 || id < kSymEan8 || id > kSymUpcA) return false;
    if (3 * (at > length / 2 ? at - length / 2 : length / 2 - at) <= length / 2) return false;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    const LINEIMG_LINE_STATE kept = st;
    const i32 before = reads->count, mainLength = reads->length[last];
    for (i32 j = 0; j < 3 && reads->count < kLineImgReadCap; ++j) {
        LINEIMG_LINE_PAIR pair{};
        LinePair(quad, length / 2 + (j == 0 ? 0 : j == 1 ? step + kPairGap : -step - kPairGap), &pair);
        st.minStep = kStrongStep;
        const int r = LineDeodeSub(&pair, &st, reads, quad);
        const int r2 = r != 1 ? LineImg_DecodeLineFine(&pair, &st, reads, quad) : 0;
        if (r != 1 && r2 != 1) continue;
        const i32 n = reads->length[reads->count - 1];
        if (n > mainLength && LineImg_IsReadConfirmed(reads) == 1) return true;
        if (n == mainLength && eanMainAlone != 0) break;
    }
    reads->count = before;
    st = kept;
    return false;
}

// The place of a line pair in the frame, its end points times `scale` (16 for pixels, 1 for
// points already in sixteenths), for the read histories' view key.
void SetPlace(const GEO_POINT &a0, const GEO_POINT &a1, const GEO_POINT &b0, const GEO_POINT &b1, f64 scale) {
    const GEO_POINT *points[4] = {&a0, &a1, &b0, &b1};
    i32 c[8];
    for (int k = 0; k < 4; ++k) {
        c[2 * k] = static_cast<i32>(points[k]->x * scale);
        c[2 * k + 1] = static_cast<i32>(points[k]->y * scale);
    }
    Line_SetViewPlace(c, 8);
}

bool HitConfirmed(const LINEIMG_READ_SET *reads) {
    const i32 id = g_lineImgState.id;
    const bool oneRead = id == 26 || id == 36 || id == 37 || Line_IsMultiReadConfirmed() != 0;
    if (oneRead && reads->count > 0 && reads->length[reads->count - 1] > 0) return true;
    return LineImg_IsReadConfirmed(reads) == 1;
}

}  // namespace

// The last read of the set becomes result run.count.
int LineImg_AppendRunResult(LINEIMG_RUN *run, const LINEIMG_READ_SET *reads, const REGION_QUAD *quad,
                            GEO_POINT centre, u8 kind) {
    const i32 i = run->count;
    if (run == nullptr || reads == nullptr || quad == nullptr) return 0;
    if (i < 0 || i >= kLineImgResultCap || i >= run->limit || reads->count <= 0 || reads->count > kLineImgReadCap) return 0;
    const i32 last = reads->count - 1;
    i32 n = reads->length[last];
    if (n < 0) n = 0;
    if (n > kLineImgTextBytes - 1) n = kLineImgTextBytes - 1;
    if (run->text[i] != nullptr) {
        if (n > 0 && reads->buffer[last] != nullptr) std::memcpy(run->text[i], reads->buffer[last], static_cast<size_t>(n));
        run->text[i][n] = 0;
    }
    const LINEIMG_LINE_STATE &st = g_lineImgState;
    run->length[i] = n;
    run->id[i] = st.id;
    run->linkFlag[i] = st.linkFlag;
    run->quad[i] = *quad;
    run->centre[i] = centre;
    run->auxDirection[i] = Line_GetResultAuxDirection();
    run->aim[i][0] = static_cast<char>(st.aimLetter);
    run->aim[i][1] = static_cast<char>(st.aimModifier);
    run->orientation[i] = kind;
    run->count = i + 1;
    return 1;
}

void LineImg_RecordLineRead(LINEIMG_LINE_STATE *state, LINEIMG_LINE_RECORD *record) {
    if (state == nullptr || record == nullptr) return;
    state->region = static_cast<u16>(state->nextRegion > 0 ? state->nextRegion - 1 : 0);
    CopyReadToRecord(record);
    LineImg_StoreLineResult(record);
}

void LineImg_ResetLineState() {
    for (LINE_AUX_ENTRY &e : g_tallyEntries) e = LINE_AUX_ENTRY{};
    g_tally = LINE_AUX{};
    g_tally.segments = g_tallyEntries;
    g_tally.segmentCapacity = kLineImgTallyCap;
}

int LineImg_AppendRead(LINEIMG_READ_SET *reads) {
    if (reads == nullptr || reads->count < 0 || reads->count >= kLineImgReadCap) return 0;
    const i32 k = reads->count;
    const u8 *data = Line_GetResultData();
    i32 n = data != nullptr ? Line_GetResultLength() : 0;
    if (n > kLineImgTextBytes - 1) n = kLineImgTextBytes - 1;
    if (reads->buffer[k] == nullptr) return 0;
    if (n > 0) std::memcpy(reads->buffer[k], data, static_cast<size_t>(n));
    reads->buffer[k][n] = 0;
    reads->length[k] = n;
    reads->ids[k] = Line_GetResultSymbology();
    reads->count = k + 1;
    return 1;
}

int LineImg_IsReadConfirmed(const LINEIMG_READ_SET *reads) {
    if (reads == nullptr || reads->count < 2 || reads->count > kLineImgReadCap) return 0;
    const i32 last = reads->count - 1;
    const i32 n = reads->length[last];
    i32 same = 0;
    for (i32 k = 0; k < reads->count; ++k) {
        // A shorter read that the last one extends (an EAN/UPC symbol read on a line that
        // missed its add-on) is passed over: it does not say the last read is wrong.
        if (reads->length[k] < n && reads->length[k] > 0 && reads->buffer[k] != nullptr &&
            reads->buffer[last] != nullptr &&
            std::memcmp(reads->buffer[k], reads->buffer[last], static_cast<size_t>(reads->length[k])) == 0)
            continue;
        if (reads->length[k] != n) return 0;
        if (n > 0 && reads->buffer[k] != nullptr && reads->buffer[last] != nullptr &&
            std::memcmp(reads->buffer[k], reads->buffer[last], static_cast<size_t>(n)) == 0)
            ++same;
    }
    return same >= 2 ? 1 : 0;
}

void LineImg_StoreLineResult(const LINEIMG_LINE_RECORD *record) {
    if (record == nullptr) return;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    i32 lo = 0, hi = 0;
    Line_GetResultElementRange(&lo, &hi);
    if (hi > record->widthCount) hi = record->widthCount;
    if (lo < 0 || lo >= hi || record->widths == nullptr) {
        st.narrowWidth2 = -2;
    } else {
        i32 narrow = record->widths[lo];
        for (i32 k = lo + 1; k < hi; ++k)
            if (record->widths[k] < narrow) narrow = record->widths[k];
        st.narrowWidth2 = 2 * narrow;
    }
    st.id = record->id;
    st.linkFlag = Line_GetResultLinkFlag();
    st.aimLetter = static_cast<u8>(record->aimLetter);
    st.aimModifier = static_cast<u8>(record->aimModifier);
    AppendLineRecord(0, 0);
}

int LineImg_ReviewAttempts() {
    i16 dirs[kLineAttemptLimit] = {};
    CastVote(dirs, Line_CopyAttemptDirections(dirs));
    u8 codes[kLineAttemptLimit] = {};
    const i32 c = Line_CopyAttemptCodes(codes);
    if (c == 0) return 0;
    if (c == 3) return 3;
    LINE_AUX_ENTRY segments[kLineSegmentCapacity] = {};
    LINE_AUX part{};
    part.segments = segments;
    part.segmentCapacity = kLineSegmentCapacity;
    const int partial = Line_CopyPartialSegment(&part);
    LINEIMG_LINE_STATE &st = g_lineImgState;
    if (c == 1) {
        if (codes[0] == kAttemptDisabled || codes[0] == kAttemptLength) return 1;
        if (codes[0] != kAttemptCheck) return 0;
        if (st.code11Count < 0xFFFF) ++st.code11Count;
        return st.code11Count > 2 ? 2 : 0;
    }
    if (partial == 1) MergeIntoTally(part);
    if (g_tally.segmentCount == 0 || st.segmentCount >= kLineImgLineRecordCap) return 0;
    for (u16 k = 0; k < g_tally.segmentCount && k < kLineImgTallyCap; ++k) {
        const LINE_AUX_ENTRY &e = g_tallyEntries[k];
        if (e.count > 2) {
            AppendLineRecord(e.finder, e.count);
            return 3;
        }
    }
    return 0;
}

using LineLocateFn = int (*)(LINE_LOCATE_STATE *);

// The edge line decoded by one symbology's locate alone: 1 when that symbology read.
int DecodeOnly(LineLocateFn locate, i32 symbology) {
    return Line_DecodeEdgeLineWith(locate) == 1 && Line_GetResultSymbology() == symbology ? 1 : 0;
}

// A fine line on which GS1 DataBar Expanded pairs were found and no symbol read: under
// blur at under 2 px a module, edges at the gradient's centroid leave one-module elements
// about as wide as two-module ones, so the line is decoded again with its edges placed
// where it crosses the level between the bars' and spaces' extremes nearby, for DataBar
// Expanded alone (on the whole-pixel lines too it lost a stacked composite). `samples`
// holds line A.
//
// The same for Code 39 alone, on a fine line of a pair where a Code 39 start was measured and
// failed the start character's width test and nothing read: at 1.5 px a module under blur
// the centroid edges leave narrow elements wide and wide ones narrow (a ratio near 1.5), and
// on the fine lines the start often does not even locate.
int LevelledRead(LINE_SCRATCH *s, const u8 *samples, i32 n, LineLocateFn locate, i32 symbology) {
    const i32 m = s->record.edgeCount / 2;
    LineImg_LevelEdges(samples, n, s->fallA[0], s->riseA[0], m);
    if (LineImg_WriteWidths(s->fallA[0], s->riseA[0], m, &s->record) == 0) return 0;
    if (LineImg_WriteEdgeInput(s->fallA[0], s->riseA[0], m) == 0) return 0;
    return DecodeOnly(locate, symbology);
}

// Line B's fine ends laid from A's whole-pixel ends by the exact step between the pair's
// lines along the region's sides, in 1/16 pixel.
void ExactLineB(const REGION_QUAD *q, const LINEIMG_LINE_PAIR *pair, GEO_POINT *b0, GEO_POINT *b1) {
    const GEO_POINT tl{q->c[kTopLeft].x * 16, q->c[kTopLeft].y * 16};
    const GEO_POINT bl{q->c[kBottomLeft].x * 16, q->c[kBottomLeft].y * 16};
    const GEO_POINT tr{q->c[kTopRight].x * 16, q->c[kTopRight].y * 16};
    const GEO_POINT br{q->c[kBottomRight].x * 16, q->c[kBottomRight].y * 16};
    GEO_POINT l{}, r{};
    Geo_StepTowards(&tl, &bl, &l, 16 * kPairGap);
    Geo_StepTowards(&tr, &br, &r, 16 * kPairGap);
    *b0 = GEO_POINT{pair->a0.x * 16 + l.x - tl.x, pair->a0.y * 16 + l.y - tl.y};
    *b1 = GEO_POINT{pair->a1.x * 16 + r.x - tr.x, pair->a1.y * 16 + r.y - tr.y};
}

// Samples along line A by which the exact line B's ends lie from the whole-pixel one's, the
// larger of the two ends, in sixteenths of a sample.
i32 LineBShift(const LINEIMG_LINE_PAIR *pair, const GEO_POINT &b0, const GEO_POINT &b1, i32 pixels) {
    const f64 ux = pair->a1.x - pair->a0.x, uy = pair->a1.y - pair->a0.y;
    const f64 along0 = (b0.x - pair->b0.x * 16) * ux + (b0.y - pair->b0.y * 16) * uy;
    const f64 along1 = (b1.x - pair->b1.x * 16) * ux + (b1.y - pair->b1.y * 16) * uy;
    const f64 most = (along0 < 0 ? -along0 : along0) > (along1 < 0 ? -along1 : along1) ? along0 : along1;
    const f64 shift = (most < 0 ? -most : most) * kLineImgFineSamples / (static_cast<f64>(pixels) * pixels);
    return static_cast<i32>(shift);
}

// Code 39 starts refused before the pair's whole-pixel line A was decoded.
static u32 pairStartsRefused;

int LineDeodeSub(const LINEIMG_LINE_PAIR *pair, LINEIMG_LINE_STATE *state, LINEIMG_READ_SET *reads,
                 const REGION_QUAD *quad) {
    (void)quad;
    pairStartsRefused = g_code39StartsRefused;
    if (pair == nullptr || state == nullptr || reads == nullptr) return 0;
    u8 *work = Pix_WorkMemory(kAreaEnd);
    if (work == nullptr || g_image.data == nullptr) return 0;
    LINE_SCRATCH s{};
    s.samples = work + kAreaSamples;
    i32 *lists = reinterpret_cast<i32 *>(work + kAreaLists);
    i32 **slots[8] = {&s.riseA[0], &s.riseA[1], &s.fallA[0], &s.fallA[1],
                      &s.riseB[0], &s.riseB[1], &s.fallB[0], &s.fallB[1]};
    for (i32 k = 0; k < 8; ++k) *slots[k] = lists + k * kLineImgEdgeCap;
    s.cap = kLineImgEdgeCap;
    s.record.edges = reinterpret_cast<u16 *>(work + kAreaRecordEdges);
    s.record.widths = reinterpret_cast<u16 *>(work + kAreaRecordWidths);
    s.record.room = kLineImgRecordRoom;
    s.record.text = work + kAreaRecordText;
    s.record.capacity = kLineImgTextBytes;

    i32 nrA = 0, nfA = 0, nrB = 0, nfB = 0;
    const i32 nA = Geo_SampleLine(g_image.data, &pair->a0, &pair->a1, s.samples, kLineImgSampleBytes);
    g_lineEdgeInput.sampleCount = static_cast<u16>(nA);
    LineEdges(s.samples, nA, state->minStep, s.riseA, s.fallA, s.cap, &nrA, &nfA);
    // Line A alone can refuse the pair (see BuildEdgeInput): then line B is not sampled.
    if (!LineAUsable(nrA, nfA)) return -1;
    const i32 nB = Geo_SampleLine(g_image.data, &pair->b0, &pair->b1, s.samples, kLineImgSampleBytes);
    LineEdges(s.samples, nB, state->minStep, s.riseB, s.fallB, s.cap, &nrB, &nfB);
    if (BuildEdgeInput(&s, nrA, nfA, nrB, nfB) != 1) return -1;
    g_lineEdgeInput.sampleCount = static_cast<u16>(nA);
    state->lastLineSamples = static_cast<u16>(nA);
    SetPlace(pair->a0, pair->a1, pair->b0, pair->b1, 16);
    if (Line_DecodeEdgeLine() != 1) return 0;
    if (LineImg_AppendRead(reads) == 0) return 0;
    LineImg_RecordLineRead(state, &s.record);
    return 1;
}

i32 LineImg_SampleLineFine(const GEO_POINT *p, const GEO_POINT *q, u8 *buffer) {
    if (p == nullptr || q == nullptr || buffer == nullptr) return 0;
    const f64 length = Geo_Distance(p->x, p->y, q->x, q->y);
    if (g_frame.sampleBilinearMany == nullptr) {
        std::memset(buffer, 128, kLineImgFineSamples);
        return kLineImgFineSamples;
    }
    // The points first, then one call samples them all (no call per point).
    i32 xs[kLineImgFineSamples];
    i32 ys[kLineImgFineSamples];
    // Point i's k, in independent lanes the compiler works out two or four at a time.
    const auto kAt = [length](i32 i) {
        return static_cast<i32>(static_cast<f64>(i) * length / kLineImgFineSamples + 0.75);
    };
    const i32 kLast = kAt(kLineImgFineSamples - 1);
    const i64 dx = static_cast<i64>(q->x) - p->x;
    const i64 dy = static_cast<i64>(q->y) - p->y;
    const i64 ax = dx < 0 ? -dx : dx;
    const i64 ay = dy < 0 ? -dy : dy;
    const i64 major = ax > ay ? ax : ay;
    const i64 reach = std::max(std::abs(static_cast<i64>(p->x)), std::abs(static_cast<i64>(p->y))) + kLast;
    const i64 twiceA = 2 * (ax >= ay ? ay : ax);
    if (major != 0 && reach < INT32_MAX && kLast < (1 << 25) && twiceA < (i64{1} << 26)) {
        // Each point's k, its major coordinate and its minor one in one pass. The minor
        // quotient is divided out in double precision: the numerator (below 2^52, k and a
        // being below 2^25) and 2 L are whole numbers, so the rounded quotient lies nearer to
        // the exact one than any fraction n / 2 L does to a whole number, and its truncation
        // is the floor of Geo_SegmentPointAt's (2 k a + L) / 2 L. A sign of -1 is a flip
        // mask: x ^ -1 - -1 is -x (lanes have no 32-bit multiply).
        const bool xMajor = ax >= ay;
        const i32 majorFlip = (xMajor ? dx : dy) < 0 ? -1 : 0;
        const i32 minorFlip = (xMajor ? dy : dx) < 0 ? -1 : 0;
        const i32 majorOrigin = xMajor ? p->x : p->y;
        const i32 minorOrigin = xMajor ? p->y : p->x;
        const f64 twiceAf = static_cast<f64>(twiceA), majorF = static_cast<f64>(major);
        const f64 twiceLf = static_cast<f64>(2 * major);
        const auto place = [&](i32 *majorOut, i32 *minorOut) {
            for (i32 i = 0; i < kLineImgFineSamples; ++i) {
                const i32 k = kAt(i);
                majorOut[i] = majorOrigin + ((k ^ majorFlip) - majorFlip);
                const f64 quotient = (static_cast<f64>(k) * twiceAf + majorF) / twiceLf;
                minorOut[i] = minorOrigin + ((static_cast<i32>(quotient) ^ minorFlip) - minorFlip);
            }
        };
        if (xMajor) {
            place(xs, ys);
        } else {
            place(ys, xs);
        }
        g_frame.sampleBilinearMany(xs, ys, kLineImgFineSamples, 128, buffer);
        return kLineImgFineSamples;
    }
    i32 ks[kLineImgFineSamples];
    for (i32 i = 0; i < kLineImgFineSamples; ++i) ks[i] = kAt(i);
    if (major == 0 || reach >= INT32_MAX) {
        // A point, or points that may need Geo_SegmentPointAt's clamp: its closed form each.
        SEGMENT_STEP s{p->x, p->y, q->x, q->y, 0, 0, 0};
        for (i32 i = 0; i < kLineImgFineSamples; ++i) {
            s.k = ks[i];
            Geo_SegmentPointAt(&s);
            xs[i] = s.outX;
            ys[i] = s.outY;
        }
    } else {
        // (Lines too long for the pass above.) Geo_SegmentPointAt's points without its
        // divisions: k only grows, the major axis moves by k itself, and the minor axis's
        // floor((2 k a + L) / 2 L) (a its extent, L the major's) is carried as a quotient and
        // remainder, stepped by the two step sizes that k's spacing takes (another size, which
        // rounding may give, is worked out anew).
        const bool xMajor = ax >= ay;
        const i32 majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
        const i32 minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
        const i32 majorOrigin = xMajor ? p->x : p->y;
        const i32 minorOrigin = xMajor ? p->y : p->x;
        i32 *majorOut = xMajor ? xs : ys;
        i32 *minorOut = xMajor ? ys : xs;
        const i64 twiceA = 2 * (xMajor ? ay : ax);
        const i64 twiceL = 2 * major;
        // A sign of -1 as a flip mask: x ^ -1 - -1 is -x. Lanes have no 32-bit multiply, and
        // the compiler's stand-in for `sign * x` cost eight instructions a lane group.
        const i32 majorFlip = majorSign < 0 ? -1 : 0;
        for (i32 i = 0; i < kLineImgFineSamples; ++i) majorOut[i] = majorOrigin + ((ks[i] ^ majorFlip) - majorFlip);
        const i32 d0 = static_cast<i32>(length / kLineImgFineSamples);
        const i64 q0 = d0 * twiceA / twiceL, r0 = d0 * twiceA % twiceL;
        const i64 q1 = (d0 + 1) * twiceA / twiceL, r1 = (d0 + 1) * twiceA % twiceL;
        i64 quotient = 0, remainder = major;
        i32 k = 0;
        for (i32 i = 0; i < kLineImgFineSamples; ++i) {
            const i32 next = ks[i];
            const i32 d = next - k;
            if (d == d0) {
                quotient += q0;
                remainder += r0;
            } else if (d == d0 + 1) {
                quotient += q1;
                remainder += r1;
            } else {
                quotient = (next * twiceA + major) / twiceL;
                remainder = (next * twiceA + major) % twiceL;
            }
            if (remainder >= twiceL) {
                remainder -= twiceL;
                ++quotient;
            }
            k = next;
            minorOut[i] = minorOrigin + minorSign * static_cast<i32>(quotient);
        }
    }
    g_frame.sampleBilinearMany(xs, ys, kLineImgFineSamples, 128, buffer);
    return kLineImgFineSamples;
}

int LineImg_DecodeLineFine(const LINEIMG_LINE_PAIR *pair, LINEIMG_LINE_STATE *state, LINEIMG_READ_SET *reads,
                           const REGION_QUAD *quad) {
    if (pair == nullptr || state == nullptr || reads == nullptr) return 0;
    constexpr i32 kBlocks = 12;
    constexpr i32 sizes[kBlocks] = {kFineListBytes, kFineListBytes, kFineListBytes, kFineListBytes, kFineListBytes,
                                    kFineListBytes, kFineListBytes, kFineListBytes, 1280,
                                    kFineRecordBytes, kFineRecordBytes, kLineImgTextBytes};
    void *held[kBlocks] = {};
    u8 *blocks[kBlocks] = {};
    i32 taken = 0;
    for (; taken < kBlocks; ++taken) {
        blocks[taken] = Mem_Alloc(sizes[taken]);
        held[taken] = blocks[taken];
        if (blocks[taken] == nullptr) break;
    }
    int answer = 0;
    if (taken == kBlocks) {
        LINE_SCRATCH s{};
        i32 **slots[8] = {&s.riseA[0], &s.riseA[1], &s.fallA[0], &s.fallA[1],
                          &s.riseB[0], &s.riseB[1], &s.fallB[0], &s.fallB[1]};
        for (i32 k = 0; k < 8; ++k) *slots[k] = reinterpret_cast<i32 *>(blocks[k]);
        s.samples = blocks[8];
        s.cap = kLineImgEdgeCap;
        s.record.edges = reinterpret_cast<u16 *>(blocks[9]);
        s.record.widths = reinterpret_cast<u16 *>(blocks[10]);
        s.record.room = kFineRecordBytes / 2;
        s.record.text = blocks[11];
        s.record.capacity = kLineImgTextBytes;
        const GEO_POINT a0{pair->a0.x * 16, pair->a0.y * 16}, a1{pair->a1.x * 16, pair->a1.y * 16};
        const i32 pixels = static_cast<i32>(Geo_Distance(pair->a0.x, pair->a0.y, pair->a1.x, pair->a1.y) + 0.5);
        // Line A's samples, taken once: every pass and levelled read of the pair reads them.
        u8 lineA[kLineImgFineSamples];
        LineImg_SampleLineFine(&a0, &a1, lineA);
        auto pass = [&](const GEO_POINT &b0, const GEO_POINT &b1, bool code39Only) {
            int result = -1;
            i32 nrA = 0, nfA = 0, nrB = 0, nfB = 0;
            LineEdges(lineA, kLineImgFineSamples, kFineStep, s.riseA, s.fallA, s.cap, &nrA, &nfA);
            if (nrA <= 1 || !LineAUsable(nrA, nfA)) return result;  // line B cannot change that
            LineImg_SampleLineFine(&b0, &b1, s.samples);
            LineEdges(s.samples, kLineImgFineSamples, kFineStep, s.riseB, s.fallB, s.cap, &nrB, &nfB);
            if (nrB > 1) result = BuildEdgeInput(&s, nrA, nfA, nrB, nfB);
            if (result != 1) return result;
            // The edges are in sixteenths of the 1040 samples handed over, not of a pixel.
            g_lineEdgeInput.sampleCount = kLineImgFineSamples;
            const u32 runs = g_dataBarExpanded.runs, refused = pairStartsRefused;
            SetPlace(a0, a1, b0, b1, 1);
            int line = code39Only ? DecodeOnly(&Code39_Locate, kSymCode39) : Line_DecodeEdgeLine();
            if (line != 1 && g_dataBarExpanded.runs != runs) {
                line = LevelledRead(&s, lineA, kLineImgFineSamples, &DataBar_LocateExpanded, kSymDataBar);
            } else if (line != 1 && g_code39StartsRefused != refused) {
                line = LevelledRead(&s, lineA, kLineImgFineSamples, &Code39_Locate, kSymCode39);
            }
            if (line == 1 && LineImg_AppendRead(reads) == 1 && Line_GetResultSymbology() != 31) {
                LineImg_RecordLineRead(state, &s.record);
                if (state->narrowWidth2 != -2)
                    state->narrowWidth2 =
                        static_cast<i32>(static_cast<i64>(state->narrowWidth2) * pixels / kLineImgFineSamples);
                return 1;
            }
            return 0;
        };
        answer = pass(GEO_POINT{pair->b0.x * 16, pair->b0.y * 16}, GEO_POINT{pair->b1.x * 16, pair->b1.y * 16}, false);
        // Line B from whole-pixel ends lies up to a pixel along the line from where the pair's
        // spacing puts it on a turned region, and the two lines' edges must agree within two
        // samples (most of a Code 39's edges at 1.5 px turned 15 degrees fell out). When
        // nothing read and a Code 39 start was refused on the pair, a pair whose B lies a
        // sample or more off is tried once more with B laid exactly, for Code 39 alone.
        if (answer != 1 && quad != nullptr && pixels > 0 && g_code39StartsRefused != pairStartsRefused) {
            GEO_POINT b0{}, b1{};
            ExactLineB(quad, pair, &b0, &b1);
            if (LineBShift(pair, b0, b1, pixels) >= 16 && pass(b0, b1, true) == 1) answer = 1;
        }
    }
    Mem_FreeList(held, taken);
    return answer;
}

int LineImg_ScanRegion(LINEIMG_RUN *run, const REGION_QUAD *quad, u8 *status, u8 kind, LINEIMG_READ_SET *reads) {
    if (run == nullptr || quad == nullptr || status == nullptr || reads == nullptr) return 0;
    if (run->count >= run->limit || IsFinished(*status)) return 0;
    const POINT_I32 *c = quad->c;
    const i64 dx = c[0].x > c[1].x ? static_cast<i64>(c[0].x) - c[1].x : static_cast<i64>(c[1].x) - c[0].x;
    const i64 dy = c[0].y > c[1].y ? static_cast<i64>(c[0].y) - c[1].y : static_cast<i64>(c[1].y) - c[0].y;
    if (10 * (dx > dy ? dx : dy) > 12 * static_cast<i64>(g_image.width)) return 0;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    const i32 length = static_cast<i32>(Geo_Distance(c[kTopLeft].x, c[kTopLeft].y, c[kBottomLeft].x, c[kBottomLeft].y));
    i32 step = length / kPairsPerSide;
    if (step < 1) step = 1;
    st.code11Count = 0;
    st.minStep = kStrongStep;
    const u16 region = st.region;
    i32 hits = 0, lastHit = 0, pairNo = 0, wholePairs = 0;
    GEO_POINT centre{};
    i32 k = step;
    for (; step < length && k < length; k += step + kPairGap, ++pairNo) {
        LINEIMG_LINE_PAIR pair{};
        LinePair(quad, k, &pair);
        // Only pairs lying whole in the frame spend the region's patience: a symbol turned so
        // that its bars run off the frame gives a region whose first lines leave the frame
        // inside the bars, and its whole lines lie further on (EAN-13 at 11.5 px turned 45
        // degrees, EAN-8 at 16.5 px turned 30 degrees on 1280 x 960).
        const bool whole = InFrame(pair.a0) && InFrame(pair.a1) && InFrame(pair.b0) && InFrame(pair.b1);
        if (whole) ++wholePairs;
        else if (g_lineImgWholeLinesOnly != 0) continue;
        const i32 spent = wholePairs - 1;
        st.minStep = pairNo % 2 == 0 ? kStrongStep : kWeakStep;
        const i32 readsBefore = reads->count;
        int r = LineDeodeSub(&pair, &st, reads, quad);
        // A low row is read by the main lines alone (the fine lines cost more than they gain there).
        int r2 = r != 1 && st.dataBarOnly == 0 && g_lineImgStripScan == 0 ? LineImg_DecodeLineFine(&pair, &st, reads, quad) : 0;
        if (st.dataBarOnly != 0 && (r == 1 || r2 == 1) && Line_GetResultSymbology() != kSymDataBar) {
            reads->count = readsBefore;
            r = r2 = 0;
        }
        if (r == 1 || r2 == 1) {
            const GEO_POINT here{Mean4(pair.a0.x, pair.a1.x, pair.b0.x, pair.b1.x),
                                 Mean4(pair.a0.y, pair.a1.y, pair.b0.y, pair.b1.y)};
            centre = hits == 0 ? here : GEO_POINT{(centre.x + here.x) / 2, (centre.y + here.y) / 2};
            ++hits;
            if (HitConfirmed(reads)) {
                if (reads->count > kLineImgReadCap - 1) break;
                AddOnReadAtMiddle(quad, k, length, step, reads);
                LineImg_ReviewAttempts();
                if (LineImg_AppendRunResult(run, reads, quad, centre, kind) == 0) break;
                *status = kRegionFinished;
                return 1;
            }
            lastHit = spent;
        } else if (!(r == -1 && r2 == -1)) {
            const int v = LineImg_ReviewAttempts();
            st.regionStop = static_cast<u16>(v);
            if (v != 0 && region < kLineImgRegionCap && ++g_lineImgRegions.failCount[region] > kFailLimit) break;
            if (spent - lastHit > kPatience && Line_IsMultiReadPending() == 0) {
                st.regionStop = kStopUnreadable;
                break;
            }
        }
        if (hits == 0 && wholePairs >= kPatience && Line_IsMultiReadPending() == 0 && g_lineImgStripScan == 0) break;
    }
    // A DataBar stacked row read and not joined: its other row lies further on in the region
    // (which the region's patience may not reach) or beside it (a row of 5 modules, a
    // separator and one of 7 are often too low to be regions of their own). Lines are laid
    // over the rest of the region, and sparser ones past both long edges, up to 1.6 times
    // the region's height, unless a region still to be read lies there; only a DataBar
    // symbol read there counts. Only a region three times as long as it is high can be
    // such rows (a stacked symbol is 50 modules long, 13 high).
    const i32 along = static_cast<i32>(Geo_Distance(c[kTopLeft].x, c[kTopLeft].y, c[kTopRight].x, c[kTopRight].y));
    if (along >= 3 * length && DataBar_StackedRowWaiting() != 0 && !RegionBeside(quad, length)) {
        const i32 readsBefore = reads->count;
        const i32 sparse = step + kPairGap > length / 6 ? step + kPairGap : length / 6;
        for (i32 side = 0; side < 3; ++side)
            for (i32 d = side == 0 ? k : step; d < (side == 0 ? length : length * 8 / 5);
                 d += side == 0 ? step + kPairGap : sparse) {
                LINEIMG_LINE_PAIR pair{};
                LinePair(quad, side == 0 ? d : side == 1 ? -d - kPairGap : length + d, &pair);
                st.minStep = kWeakStep;
                const int r = LineDeodeSub(&pair, &st, reads, quad);
                const int r2 = r != 1 ? LineImg_DecodeLineFine(&pair, &st, reads, quad) : 0;
                if ((r == 1 || r2 == 1) && Line_GetResultSymbology() != kSymDataBar) {
                    reads->count = readsBefore;
                    continue;
                }
                if ((r == 1 || r2 == 1) && HitConfirmed(reads)) {
                    if (reads->count > kLineImgReadCap - 1) break;
                    LineImg_ReviewAttempts();
                    const GEO_POINT here{Mean4(pair.a0.x, pair.a1.x, pair.b0.x, pair.b1.x),
                                         Mean4(pair.a0.y, pair.a1.y, pair.b0.y, pair.b1.y)};
                    if (LineImg_AppendRunResult(run, reads, quad, hits == 0 ? here : centre, kind) == 0) break;
                    *status = kRegionFinished;
                    return 1;
                }
            }
        reads->count = readsBefore;
    }
    *status = kRegionScanned;
    return 0;
}

}  // namespace vexo
