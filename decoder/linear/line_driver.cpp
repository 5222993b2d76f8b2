/*
 * Tries to read one scan line's edge list as a linear symbol by giving each row of a symbology
 * table a turn. Line_DecodeEdgeLine clears the static state, bounds the edge counts, fills a line
 * context and walks the table. For each record Line_TryRecord alternates its locate and decode
 * slots, and AfterDecode and Judge settle whether a candidate is dropped, merged as a partial
 * segment or stored. A stored result ends the walk. The accessors read g_lineDriver, so call them
 * before the next decode overwrites it.
 */
#include "linear/line_driver.h"

#include <cstring>
#include <initializer_list>

#include "core/params.h"
#include "linear/code128.h"
#include "linear/line_edge_input.h"
#include "linear/line_table.h"

namespace vexo {

LINE_DRIVER_STATE g_lineDriver;
u16 g_lineEdgeWidthRoom[kLineEdgeRoom];
u16 g_lineEdgePositionRoom[kLineEdgeRoom];
// The zero counts make a decode that runs before a line was written see an empty line, while the
// pointers already lead to usable room.
LINEIMG_EDGE_INPUT g_lineEdgeInput = {
    .edgeCount = 0, .widthCount = 0, .sampleCount = 0, .widths = g_lineEdgeWidthRoom, .edges = g_lineEdgePositionRoom};

namespace {

// What one candidate's decode leaves for the rest of Line_TryRecord.
enum class Decoded { kNextCandidate, kEndRecord, kJudge };

// A locate slot advances behind each failed candidate, so a line yields a bounded number of
// them: each alignment once per phase (at most ten phases) in either direction. The budget
// only stops a slot that would hand out the same candidate forever.
u32 CandidateBudget(u32 edgeCount) { return 16 + 24 * edgeCount; }

// The id comes out of a decode context, so it is checked against the number of flag words before
// it indexes them; an id past the end counts as disabled.
bool IdEnabled(u16 id) {
    return id < sizeof g_params.flagsWord / sizeof g_params.flagsWord[0] &&
           (g_params.flagsWord[id] & kFlagEnabled) != 0;
}

bool Code128ResetPerLine() {
    return ((g_params.flagsWord[kSymCode128] | g_params.flagsWord[kSymGs1128] |
             g_params.flagsWord[kSymCode128Fnc1Second]) &
            kFlagCode128ResetPerLine) != 0;
}

// Rotates one row to the top: with rows A B C D and index 3 the table becomes D A B C. The row is
// copied first because the shift overwrites its place; the other rows keep their relative order.
void MoveToFront(int index) {
    const LINE_SYMBOLOGY rec = g_lineTable.records[index];
    for (int k = index; k > 0; --k) g_lineTable.records[k] = g_lineTable.records[k - 1];
    g_lineTable.records[0] = rec;
}

// The memsets also wipe the pointers inside the slots, so the wiring below has to follow them.
void ClearSlots(LINE_DRIVER_STATE &s) {
    std::memset(s.results, 0, sizeof s.results);
    std::memset(s.aux, 0, sizeof s.aux);
    std::memset(s.rows, 0, sizeof s.rows);
    std::memset(s.segments, 0, sizeof s.segments);
    std::memset(s.rowItems, 0, sizeof s.rowItems);
    std::memset(s.text, 0, sizeof s.text);
    for (int i = 0; i < kLineResultSlots; ++i) {
        s.results[i].aux = &s.aux[i];
        s.results[i].rows = &s.rows[i];
        s.results[i].aimLetter = 'X';
        s.results[i].aimModifier = '0';
    }
    // Slot 0 alone gets text, segment and row storage. Later slots stay at null pointers and
    // capacity 0 until PrepareNextSlot hands them what the slot before left over.
    s.results[0].data = s.text;
    s.results[0].capacity = kLineTextCapacity;
    s.aux[0].segments = s.segments;
    s.aux[0].segmentCapacity = kLineSegmentCapacity;
    s.rows[0].items = s.rowItems;
    s.rows[0].capacity = kLineRowCapacity;
}

// The counts of the caller's edge list that both of its arrays can back.
void BoundEdgeCounts(LINE_DRIVER_STATE &s) {
    const LINEIMG_EDGE_INPUT &in = g_lineEdgeInput;
    // An edge count of 10 with a width count of 6 gives 7 edges and 6 widths; 5 edges with 9
    // widths give 5 and 4. A negative width count must zero n first, since the cast to unsigned
    // below would turn it into a huge bound.
    u32 n = in.edgeCount;
    if (in.edges == nullptr || in.widths == nullptr || in.widthCount < 0) n = 0;
    if (n > static_cast<u32>(in.widthCount) + 1) n = static_cast<u32>(in.widthCount) + 1;
    s.edgeCount = static_cast<u16>(n);
    s.widthCount = static_cast<u16>(n > 0 ? n - 1 : 0);
}

void FillContext(LINE_DRIVER_STATE &s) {
    LINE_CONTEXT &c = s.context;
    // Starting from a fresh context drops the previous line's result count and attempt log.
    c = LINE_CONTEXT{};
    c.results = s.results;
    c.wanted = kLineResultsWanted;
    c.capacity = kLineResultSlots;
    // The context holds the address of the caller's array pointers but of the driver's own bounded
    // counts, so a record sees the trimmed line and not the raw input counts.
    c.widths = &g_lineEdgeInput.widths;
    c.widthCount = &s.widthCount;
    c.edges = &g_lineEdgeInput.edges;
    c.edgeCount = &s.edgeCount;
    c.verifyOn = 1;
    // Edge positions are in 1/16 sample, so the length is scaled to match: 1000 samples make
    // 16000.
    c.lineLength = static_cast<u32>(g_lineEdgeInput.sampleCount) * 16u;
    c.attemptLimit = kLineAttemptLimit;
}

// Decoders write their segment entry here and not into a result slot, so a failed candidate leaves
// no trace in the stored segment list. Runs before every decode.
void ResetCandidateAux() {
    LINE_DRIVER_STATE &s = g_lineDriver;
    s.candidateAux = LINE_AUX{};
    std::memset(s.candidateSegments, 0, sizeof s.candidateSegments);
    s.candidateAux.segments = s.candidateSegments;
    s.candidateAux.segmentCapacity = kLineSegmentCapacity;
}

LINE_DECODE_CTX BuildDecodeContext(const LINE_CONTEXT &line, const LINE_LOCATE_STATE &st, LINE_RESULT &slot,
                                   i16 direction) {
    // For a reversed symbol s is the higher index, so widths and edges point at its right end and
    // the decoder has to step downwards. If s is the last edge, widths points just past the last
    // counted width.
    const u16 s = st.startIndex;
    const u16 e = st.endIndex;
    LINE_DECODE_CTX ctx{};
    ctx.widths = st.widths + s;
    ctx.widthCount = st.widthCount;
    ctx.direction = direction;
    ctx.data = slot.data;
    ctx.capacity = slot.capacity;
    ctx.locateValue = st.locateValue;
    ctx.edges = st.edges + s;
    // Counts both end edges: 4 to 10 and 10 to 4 each give 7.
    ctx.elementCount = static_cast<u16>((s > e ? s - e : e - s) + 1);
    ctx.edgesBase = st.edges;
    ctx.edgeCount = st.edgeCount;
    ctx.aimLetter = slot.aimLetter;  // "X0" stands until a verify slot sets its own
    ctx.aimModifier = slot.aimModifier;
    ctx.startIndex = s;
    ctx.endIndex = e;
    ctx.aux = &g_lineDriver.candidateAux;
    // Rows, unlike the aux record, are the slot's own and are not cleared between candidates here,
    // so a row state left by one candidate is still seen after the next decode.
    ctx.rows = slot.rows;
    ctx.option1 = line.option1;
    ctx.option2 = line.option2;
    ctx.option3 = line.option3;
    return ctx;
}

u16 RowState(const LINE_DECODE_CTX &ctx) { return ctx.rows != nullptr ? ctx.rows->state : 0; }

// The direction takes no part in the empty or equality tests of Line_AccumulateSegment, so setting
// it does not make an empty entry count as a segment.
void StoreCandidateDirection(i16 direction) { g_lineDriver.candidateSegments[0].direction = direction; }

// Steps after the decode slot: whether the candidate goes to judgement (with *v set), the
// record tries its next candidate, or the record is done with the line.
Decoded AfterDecode(const LINE_SYMBOLOGY *rec, LINE_CONTEXT *line, LINE_DECODE_CTX &ctx, u16 n, int *v) {
    const LINE_AUX &cand = g_lineDriver.candidateAux;
    // With verifyOn at 1 a record that has no verify slot gets *v = 0, which Judge then refuses;
    // any other verifyOn value accepts without asking.
    if (n > 0) {
        StoreCandidateDirection(ctx.direction);
        *v = line->verifyOn != 1 ? 1 : (rec->verify != nullptr ? rec->verify(&ctx) : 0);
        return Decoded::kJudge;
    }
    // No text, no segment kind and no row state: the candidate gave nothing, so locate is asked
    // for another.
    if (cand.kind == 0 && RowState(ctx) == 0) return Decoded::kNextCandidate;
    StoreCandidateDirection(ctx.direction);
    // A partial symbol goes into slot 0's segment list, whichever slot is current. The record ends
    // but goOn stays untouched, so the records after it still get the line.
    if (cand.kind == 1) {
        Line_AccumulateSegment(line->results[0].aux, &cand);
        if (cand.variant == 1) Line_LogAttempt(line, kAttemptStackedRow, ctx.direction);
        if (cand.variant == 3) Line_LogAttempt(line, kAttemptExpandedRow, ctx.direction);
        return Decoded::kEndRecord;
    }
    // Row state 1 ends the record without a result. What remains, a kind other than 0 and 1 or
    // another non-zero row state, is judged as a read without text.
    if (RowState(ctx) == 1) return Decoded::kEndRecord;
    *v = 1;  // an accepted result of length 0
    return Decoded::kJudge;
}

// The text is already in place because decode wrote through ctx.data; this copies the description
// of it. Segment data, variant and element range go to slot 0's aux record even when slot is a
// later one, since the accessors look there.
void StoreResult(LINE_CONTEXT *line, LINE_RESULT &slot, const LINE_DECODE_CTX &ctx) {
    LINE_RESULT &first = line->results[0];
    LINE_AUX &firstAux = *first.aux;
    firstAux.variant = g_lineDriver.candidateAux.variant;
    Line_AccumulateSegment(&firstAux, &g_lineDriver.candidateAux);
    Line_LogAttempt(line, kAttemptRead, ctx.direction);

    slot.length = ctx.length;
    slot.symbologyId = ctx.symbologyId;
    slot.aimLetter = ctx.aimLetter;
    slot.aimModifier = ctx.aimModifier;
    slot.direction = ctx.direction;
    slot.linkFlag = ctx.linkFlag;
    first.direction = ctx.direction;
    // The merge above may have raised the count of an older entry and left its direction alone, so
    // the first entry is set again to the direction of this read.
    if (firstAux.segments != nullptr && firstAux.segmentCapacity > 0) firstAux.segments[0].direction = ctx.direction;
    // Ordered by index, so a symbol read from 10 down to 4 also reports 4 and 10.
    firstAux.elementFirst = ctx.startIndex < ctx.endIndex ? ctx.startIndex : ctx.endIndex;
    firstAux.elementLast = ctx.startIndex < ctx.endIndex ? ctx.endIndex : ctx.startIndex;
}

// Accepted results of length 0 take up a slot but do not count towards the wanted number.
int NonEmptyResults(const LINE_CONTEXT *line) {
    int k = 0;
    for (int i = 0; i < line->count; ++i) k += line->results[i].length != 0 ? 1 : 0;
    return k;
}

// The next slot continues in the room the stored one left.
void PrepareNextSlot(LINE_CONTEXT *line, const LINE_RESULT &prev) {
    LINE_RESULT &next = line->results[line->count];
    // The clamp keeps the subtraction below from wrapping. With a capacity of 100 and a length of
    // 30 the next slot starts 30 bytes on and has 70 left.
    const u16 used = prev.length < prev.capacity ? prev.length : prev.capacity;
    next.data = prev.data != nullptr ? prev.data + used : nullptr;
    next.capacity = static_cast<u16>(prev.capacity - used);
    if (prev.aux != nullptr && next.aux != nullptr && prev.aux->segments != nullptr) {
        const u16 n = prev.aux->segmentCount < prev.aux->segmentCapacity ? prev.aux->segmentCount
                                                                          : prev.aux->segmentCapacity;
        next.aux->segments = prev.aux->segments + n;
        next.aux->segmentCapacity = static_cast<u16>(prev.aux->segmentCapacity - n);
    }
    if (prev.rows != nullptr && next.rows != nullptr && prev.rows->items != nullptr) {
        const u16 n = prev.rows->count < prev.rows->capacity ? prev.rows->count : prev.rows->capacity;
        next.rows->items = prev.rows->items + n;
        next.rows->capacity = static_cast<u16>(prev.rows->capacity - n);
    }
}

// Judges a candidate that decoded: a length or check error, or a symbology not enabled,
// ends the record's turn (logged); a read that fits the slot is stored. 1 stored, 0 the
// record ends, -1 the next candidate.
int Judge(LINE_CONTEXT *line, LINE_RESULT &slot, const LINE_DECODE_CTX &ctx, int v, int *goOn) {
    // Tested before v, so an error code set by a verify that refused the candidate still stops the
    // whole walk and not just this record.
    if (ctx.errorCode == kLineErrorLength || ctx.errorCode == kLineErrorCheck) {
        Line_LogAttempt(line, ctx.errorCode, ctx.direction);
        *goOn = 0;
        return 0;
    }
    if (ctx.linkFlag == 0 && !IdEnabled(ctx.symbologyId)) {
        Line_LogAttempt(line, kAttemptDisabled, ctx.direction);
        *goOn = 0;
        return 0;
    }
    // A length beyond the slot's room cannot be a read of this slot.
    if (v == 0 || ctx.length > slot.capacity) return -1;
    StoreResult(line, slot, ctx);
    // The count goes up first because PrepareNextSlot finds the next slot at results[count]; the
    // capacity test ahead of that call keeps the index inside the array.
    line->count = static_cast<u16>(line->count + 1);
    if (line->count < line->capacity && NonEmptyResults(line) < line->wanted) PrepareNextSlot(line, slot);
    *goOn = 0;
    return 1;
}

}  // namespace

void Line_LogAttempt(LINE_CONTEXT *line, u8 code, i16 direction) {
    // The smaller of the two limits holds; once it is reached, further codes are dropped silently
    // and the earliest ones stay.
    const u8 limit = line->attemptLimit < kLineAttemptLimit ? line->attemptLimit : kLineAttemptLimit;
    if (line->attemptCount >= limit) return;
    line->attemptCodes[line->attemptCount] = code;
    if (code == kAttemptRead || code == kAttemptStackedRow || code == kAttemptExpandedRow)
        line->attemptDirections[line->attemptCount] = static_cast<i8>(direction);
    line->attemptCount = static_cast<u8>(line->attemptCount + 1);
}

void Line_AccumulateSegment(LINE_AUX *list, const LINE_AUX *from) {
    if (list == nullptr || from == nullptr || from->segments == nullptr || from->segmentCapacity == 0) return;
    const LINE_AUX_ENTRY &e = from->segments[0];
    // An entry with only a direction or a count still counts as empty.
    if (e.value1 == 0 && e.value2 == 0 && e.finder == 0 && e.present == 0) return;
    if (list->segments == nullptr) return;
    const u16 count = list->segmentCount < list->segmentCapacity ? list->segmentCount : list->segmentCapacity;
    for (u16 i = 0; i < count; ++i) {
        LINE_AUX_ENTRY &held = list->segments[i];
        // The present field is not compared, so a match keeps the value of the entry seen first.
        if (held.value1 == e.value1 && held.finder == e.finder && held.value2 == e.value2) {
            // Saturates at 65535 instead of wrapping to 0.
            if (held.count < 0xFFFF) ++held.count;
            return;
        }
    }
    if (list->segmentCount >= list->segmentCapacity) return;
    LINE_AUX_ENTRY &added = list->segments[list->segmentCount];
    added = LINE_AUX_ENTRY{};
    added.value1 = e.value1;
    added.value2 = e.value2;
    added.finder = e.finder;
    added.present = e.present;
    added.direction = e.direction;
    // An entry that arrives with present set starts at 1 and reaches 2 when seen again; one
    // without it starts at 0 and reaches 1.
    added.count = e.present != 0 ? 1 : 0;
    list->segmentCount = static_cast<u16>(list->segmentCount + 1);
}

int Line_TryRecord(const LINE_SYMBOLOGY *rec, LINE_CONTEXT *line, int *goOn) {
    if (rec->locate == nullptr || line->count >= line->capacity) return 0;
    LINE_RESULT &slot = line->results[line->count];
    // Lives across the whole loop: locate picks up from the state it left behind, so it must not
    // be rebuilt per candidate.
    LINE_LOCATE_STATE st{};
    st.widths = *line->widths;
    st.widthCount = *line->widthCount;
    st.edges = *line->edges;
    st.edgeCount = *line->edgeCount;
    st.lineLength = line->lineLength;
    const u32 n = st.edgeCount;
    for (u32 budget = CandidateBudget(n); budget > 0; --budget) {
        // The record has run out of candidates. goOn is left alone, so the walk moves on to the
        // next record.
        if (rec->locate(&st) != 1) return 0;
        st.found = 1;
        const u16 s = st.startIndex;
        const u16 e = st.endIndex;
        if (s >= n || e >= n) return 0;  // a candidate off the line: nothing more to read
        const bool reversed = s > e;
        // Written for each candidate, also those that fail later; the slot's length stays 0 then,
        // and Line_PickNearestResult passes over it.
        slot.startPos = st.edges[reversed ? e : s];
        slot.endPos = st.edges[reversed ? s : e];
        // One past the higher edge in either direction: 3 to 9 and 9 to 3 both give 10.
        st.nextPos = static_cast<u16>((reversed ? s : e) + 1);

        ResetCandidateAux();
        LINE_DECODE_CTX ctx = BuildDecodeContext(*line, st, slot, reversed ? -1 : 1);
        const u16 count = rec->decode != nullptr ? rec->decode(&ctx) : 0;
        // The returned count replaces any length the decoder put in the context. Verify runs after
        // this and may still change it, and Judge uses the value left then.
        ctx.length = count;
        int v = 0;
        const Decoded d = AfterDecode(rec, line, ctx, count, &v);
        if (d == Decoded::kEndRecord) return 0;
        if (d == Decoded::kNextCandidate) continue;
        const int outcome = Judge(line, slot, ctx, v, goOn);
        if (outcome >= 0) return outcome;
    }
    return 0;
}

namespace {
int (*g_walkOnly)(LINE_LOCATE_STATE *) = nullptr;  // the one record a walk tries, or all
}  // namespace

int Line_WalkTable(LINE_CONTEXT *line) {
    int goOn = 1;
    if (Code128ResetPerLine()) Code128_Reset();
    for (int i = 0; i < kLineRecordCount; ++i) {
        // A copy, because MoveToFront shifts the rows while this record is still in use.
        const LINE_SYMBOLOGY rec = g_lineTable.records[i];
        if (rec.isEnabled == nullptr) continue;
        // Matched by function and not by index, since the table order changes as records succeed.
        if (g_walkOnly != nullptr && rec.locate != g_walkOnly) continue;
        // The rotation touches rows 0 to i alone, so the rows still to come keep their places.
        if (Line_TryRecord(&rec, line, &goOn) == 1 && i > 0) MoveToFront(i);
        if (goOn == 0) break;
    }
    return line->count != 0 ? 1 : 0;
}

int Line_PickNearestResult(const LINE_RESULT *results, int count, u32 lineLength) {
    // The nearer end of a symbol decides, not its centre. With a length of 16000 the middle is
    // 8000: a symbol from 2000 to 14000 is 6000 away and loses to one from 7000 to 9500, which is
    // 1000 away.
    const i64 half = lineLength / 2;
    i64 best = -1;
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        if (results[i].length == 0) continue;
        for (const u16 pos : {results[i].startPos, results[i].endPos}) {
            const i64 d = pos > half ? pos - half : half - pos;
            if (best < 0 || d < best) {
                best = d;
                chosen = i;
            }
        }
    }
    return chosen;
}

int Line_DecodeEdgeLine() {
    LINE_DRIVER_STATE &s = g_lineDriver;
    s.walkOk = 0;
    ClearSlots(s);
    BoundEdgeCounts(s);
    FillContext(s);
    s.walkOk = Line_WalkTable(&s.context);
    if (s.walkOk == 0) return 0;
    const int chosen = Line_PickNearestResult(s.results, s.context.count, s.context.lineLength);
    // A stored result of length 0 ends here: the answer is 0 although walkOk is 1, so the
    // accessors then report slot 0 with length 0.
    if (chosen < 0) return 0;
    // Copies the pointers, not the text; slot 0 then refers to the chosen slot's storage until
    // ClearSlots wires it again.
    if (chosen != 0) s.results[0] = s.results[chosen];
    return 1;
}

int Line_DecodeEdgeLineWith(int (*locate)(LINE_LOCATE_STATE *)) {
    // The line's whole walk stays for the image side (attempt log, stacked rows) unless
    // this one reads.
    static LINE_DRIVER_STATE kept;
    // The state holds pointers into itself, such as results[i].aux. They stay right because the
    // copy is put back into the same object; kept must not be used in its place. Being static, it
    // also makes this function unfit for nested calls.
    kept = g_lineDriver;
    g_walkOnly = locate;
    const int read = Line_DecodeEdgeLine();
    // Must be cleared on the way out, or the next full walk would try this one record alone.
    g_walkOnly = nullptr;
    if (read != 1) g_lineDriver = kept;
    return read;
}

u8 *Line_GetResultData() { return g_lineDriver.walkOk == 1 ? g_lineDriver.results[0].data : nullptr; }

u16 Line_GetResultLength() { return g_lineDriver.walkOk == 1 ? g_lineDriver.results[0].length : 0; }

u16 Line_GetResultSymbology() { return g_lineDriver.walkOk == 1 ? g_lineDriver.results[0].symbologyId : 0; }

char *Line_WriteResultAimId(char *buf) {
    if (buf == nullptr) return nullptr;
    buf[0] = ']';
    buf[1] = 'X';
    buf[2] = '0';
    if (g_lineDriver.walkOk == 1) {
        buf[1] = g_lineDriver.results[0].aimLetter;
        buf[2] = g_lineDriver.results[0].aimModifier;
    }
    return buf;
}

// Needs no walkOk test: ClearSlots zeroes the value and StoreResult sets it, so a walk that stored
// nothing gives 0.
u16 Line_GetResultLinkFlag() { return g_lineDriver.results[0].linkFlag; }

u16 Line_GetResultAuxDirection() {
    // The aux pointer is null until the first decode wires the slots, hence the null tests here
    // and in the accessors below.
    const LINE_AUX *aux = g_lineDriver.results[0].aux;
    if (aux == nullptr || aux->segments == nullptr || aux->segmentCapacity == 0) return 0;
    return static_cast<u16>(aux->segments[0].direction);
}

int Line_GetResultAuxValue() {
    const LINE_AUX *aux = g_lineDriver.results[0].aux;
    return aux != nullptr ? aux->variant : 0;
}

void Line_GetResultElementRange(i32 *first, i32 *last) {
    const LINE_AUX *aux = g_lineDriver.results[0].aux;
    if (first != nullptr) *first = aux != nullptr ? aux->elementFirst : 0;
    if (last != nullptr) *last = aux != nullptr ? aux->elementLast : 0;
}

u8 Line_CopyAttemptCodes(u8 *out) {
    const LINE_CONTEXT &c = g_lineDriver.context;
    // A null out asks for the count alone.
    if (out != nullptr) std::memcpy(out, c.attemptCodes, c.attemptCount);
    return c.attemptCount;
}

u8 Line_CopyAttemptDirections(i16 *out) {
    const LINE_CONTEXT &c = g_lineDriver.context;
    for (u8 i = 0; out != nullptr && i < c.attemptCount; ++i) out[i] = c.attemptDirections[i];
    return c.attemptCount;
}

int Line_CopyPartialSegment(LINE_AUX *out) {
    const LINE_CONTEXT &c = g_lineDriver.context;
    const LINE_AUX *first = g_lineDriver.results[0].aux;
    if (c.attemptFirst >= c.attemptCount || out == nullptr || first == nullptr) return 0;
    bool partial = false;
    // attemptFirst limits this search only; the log is copied from its beginning.
    for (u8 i = c.attemptFirst; i < c.attemptCount; ++i)
        partial = partial || c.attemptCodes[i] == kAttemptStackedRow || c.attemptCodes[i] == kAttemptExpandedRow;
    out->elementFirst = first->elementFirst;
    out->elementLast = first->elementLast;
    std::memcpy(out->attemptCodes, c.attemptCodes, c.attemptCount);
    out->attemptCount = c.attemptCount;
    if (!partial) return 0;
    const u16 n = first->segmentCount < kLineSegmentCapacity ? first->segmentCount : kLineSegmentCapacity;
    out->segmentCount = n;
    if (out->segments != nullptr && first->segments != nullptr)
        std::memcpy(out->segments, first->segments, sizeof(LINE_AUX_ENTRY) * n);
    out->kind = first->kind;
    out->linked = first->linked;
    out->variant = first->variant;
    return 1;
}

void Line_ResetAllRecords() {
    for (const LINE_SYMBOLOGY &rec : g_lineTable.records)
        if (rec.reset != nullptr) rec.reset();
}

void Line_Reset() { Line_ResetAllRecords(); }

}  // namespace vexo
