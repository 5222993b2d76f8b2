/*
 * Turns guard candidates found in image boxes into the text of one PDF417 symbol or of two joined
 * ones. PDF_DecodeImage and PDF_DecodeInQuad choose boxes and scan directions for
 * PDF_DecodeInRegions, which collects candidates and runs PDF_DecodeSymbol on them in turn. A
 * symbol goes through lines, rows, matrix, erasure budget and correction, and leaves text, length
 * and corners in g_pdfState, which the region loop must pick up before the next symbol overwrites
 * them. A matrix that fails is kept in g_pdfMatrixCache to fill weak cells of a later attempt of
 * the same shape.
 */
#include "pdf417/pdf417_decode.h"

#include <cstring>

#include "core/arena.h"
#include "core/frame_margins.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "locate/box_list.h"
#include "locate/region_select.h"
#include "pdf417/pdf417_arena.h"
#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_geometry.h"
#include "pdf417/pdf417_guards.h"
#include "pdf417/pdf417_interpret.h"
#include "pdf417/pdf417_macro.h"
#include "pdf417/pdf417_matrix.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_state.h"
#include "toolkit/geometry_points.h"
#include "toolkit/quad.h"

namespace vexo {

// A level of -1 marks the cache as empty, and PDF_MergeCachedMatrix refuses to merge from it.
PDF_MATRIX_CACHE g_pdfMatrixCache = {-1, -1, -1, {}, {}};

namespace {

constexpr i32 kPdfBoxGrowX = 60;
constexpr i32 kPdfBoxGrowY = 16;
constexpr u8 kScanRows = 1;
constexpr u8 kScanColumns = 2;
constexpr i32 kUsedBoxMargin = 2;

i32 Max32(i32 a, i32 b) { return a > b ? a : b; }
i32 Min32(i32 a, i32 b) { return a < b ? a : b; }
i32 Abs32(i32 v) { return v < 0 ? -v : v; }

GEO_POINT Away(GEO_POINT from, GEO_POINT at, i32 d) {
    GEO_POINT out = at;
    Geo_ShiftAlong(&from, &at, &at, d, &out);
    return out;
}

}  // namespace

// Among negative statuses the one nearer zero wins. From -41, the calls -10, 30, 20, -10 leave
// -10, 30, 20, 20, and a 0 then stays for good. The return value is the status passed in, not the
// best one, so callers can record and return in one expression.
i32 PDF_SetStatus(i32 s) {
    i32 &b = g_pdfState.bestStatus;
    if ((b < s && s <= 0) || (s >= 0 && (s < b || b < 0))) b = s;
    return s;
}

// The codewords may stay behind, because the level of -1 and the zero confidences keep a merge
// from using them.
void PDF_ClearMatrixCache() {
    g_pdfMatrixCache.columns = -1;
    g_pdfMatrixCache.rows = -1;
    g_pdfMatrixCache.level = -1;
    std::memset(g_pdfMatrixCache.confidence, 0, sizeof g_pdfMatrixCache.confidence);
}

// Replaces the cached matrix as a whole. ReadSymbol merges before it caches, so what is stored
// already carries the cells won by earlier attempts. A size outside 1 to kPdfMaxCells, or no
// confidences, leaves the old cache as it was.
void PDF_CacheMatrix(const PDF_CANDIDATE *c, const i32 *codewords, const u8 *confidences) {
    const i32 cells = c->rows * c->columns;
    if (cells <= 0 || cells > kPdfMaxCells || confidences == nullptr) return;
    g_pdfMatrixCache.columns = c->columns;
    g_pdfMatrixCache.rows = c->rows;
    g_pdfMatrixCache.level = c->level;
    std::memcpy(g_pdfMatrixCache.codewords, codewords, sizeof(i32) * static_cast<size_t>(cells));
    std::memcpy(g_pdfMatrixCache.confidence, confidences, static_cast<size_t>(cells));
}

// Takes cells from the cache where this reading is weak, provided level, rows and columns agree.
// The disagreement check runs over the whole matrix before any cell is written, so a refusal
// leaves the candidate and its codewords unchanged.
int PDF_MergeCachedMatrix(PDF_CANDIDATE *c, i32 *codewords, u8 *confidences) {
    const PDF_MATRIX_CACHE &m = g_pdfMatrixCache;
    if (m.level == -1 || m.level != c->level || m.columns != c->columns || m.rows != c->rows || confidences == nullptr) {
        return 0;
    }
    const i32 cells = c->rows * c->columns;
    i32 disagreements = 0;
    for (i32 i = 0; i < cells; ++i) {
        // Counts only cells where both readings have confidence 3 and still differ. Three such
        // cells are tolerated; the fourth means the cache probably belongs to another symbol.
        if (confidences[i] == 3 && m.confidence[i] == 3 && codewords[i] != m.codewords[i] && ++disagreements > 3) {
            return 0;
        }
    }
    for (i32 i = 0; i < cells; ++i) {
        if (m.confidence[i] > 1 && confidences[i] < 2) {
            // A cell of confidence 0 still counts as an erasure, so filling it lowers the count. A
            // cell of confidence 1 was already taken off and is just replaced.
            if (confidences[i] == 0) --c->erasures;
            codewords[i] = m.codewords[i];
            confidences[i] = m.confidence[i];
        }
    }
    return 1;
}

namespace {

// The symbol from its built lines on: rows, matrix, correction.
i32 ReadSymbol(PDF_CANDIDATE *c, i32 *codewords, PDF_ROW_ENTRY *rows) {
    // This status is returned without PDF_SetStatus, so bestStatus does not change here.
    // PDF_DecodeSymbol looks for it to decide on a second reading.
    if (PDF_ReadSymbolRows(c, rows) != 1) return kPdfStatusGeometry;
    g_pdfState.codewordWidth = c->guardWidth;
    const bool startKind = c->kind == 1 || c->kind == -1 || c->kind == 2 || c->kind == -2;
    const i32 last = c->rows - 1;
    const GEO_POINT firstNoted = startKind ? rows[0].firstFrom : rows[0].firstTo;
    const GEO_POINT lastNoted = startKind ? rows[last].lastFrom : rows[last].lastTo;
    const i32 w = Geo_DistanceInt(rows[0].firstFrom.x, rows[0].firstFrom.y, rows[0].firstTo.x, rows[0].firstTo.y);
    // The count starts with the full matrix as erased, so it stands for an unread matrix until
    // cells are read.
    c->erasures = c->rows * c->columns;
    const i32 read = PDF_ReadMatrix(c, rows, codewords);
    if (read < 0) return PDF_SetStatus(kPdfStatusMatrix);
    // Number of pattern widths from the near outer corner to the far side of the symbol. With 4
    // columns and a read of 1, k is 5.
    const i32 k = c->columns - read + 2;
    REGION_QUAD q{};  // top-left, top-right, bottom-left, bottom-right
    // The near corners come first because the far ones are measured from them: the line from the
    // near corner through the row's other noted point is followed for k widths. The other kinds
    // start at the right side and work towards the left in the same way.
    if (startKind) {
        q.c[0] = Away(rows[0].firstTo, firstNoted, w);
        q.c[2] = Away(rows[last].firstTo, lastNoted, w);
        q.c[1] = Away(q.c[0], rows[0].firstTo, k * w);
        q.c[3] = Away(q.c[2], rows[last].firstTo, k * w);
    } else {
        q.c[1] = Away(rows[0].firstFrom, firstNoted, w);
        q.c[3] = Away(rows[last].firstFrom, lastNoted, w);
        q.c[0] = Away(q.c[1], rows[0].firstFrom, k * w);
        q.c[2] = Away(q.c[3], rows[last].firstFrom, k * w);
    }
    // The corners are published before the data is known to decode. PDF_DecodeInRegions needs them
    // after a failure too, to find the symbol's other guard and to report the failed symbol.
    g_pdfState.symbolCorners = q;
    for (int i = 0; i < 4; ++i) c->symbolCorners[i] = q.c[i];
    // A symbol outside the regions of interest ends here, before the merge, so it neither uses nor
    // replaces the cached matrix. Joined and composite decoding skip this test.
    if (g_pdfState.joinedMode == 0 && g_pdfState.regionFlag == 0 && g_state.extraGeometryStep == 1 &&
        Geo_InRoi(&q, nullptr, 1) != 1) {
        return kPdfStatusNoData;
    }
    // Has to come before the erasure test, since cells filled from the cache may bring the count
    // below the limit.
    PDF_MergeCachedMatrix(c, codewords, c->confidence);
    // A symbol of level n has 2^(n+1) correction codewords. At level 2 that is 8, so 7 erasures go
    // on to correction and 8 are refused.
    if (c->erasures >= (1 << (c->level + 1))) {
        PDF_CacheMatrix(c, codewords, c->confidence);
        g_pdfState.readFailed = 1;
        return PDF_SetStatus(kPdfStatusErasures);
    }
    std::memset(g_pdfState.text, 0, sizeof g_pdfState.text);
    const i32 length = PDF_CorrectAndDecode(codewords, c->columns * c->rows, c->level, g_pdfState.text, kPdfTextCapacity);
    // Negative results are error codes and must not reach the stored length, which PDF_AddText and
    // the result getters take as a byte count.
    g_pdfState.length = Max32(length, 0);
    if (length == kPdfCorrectionFailed) {
        PDF_SetStatus(kPdfStatusCorrection);
        PDF_CacheMatrix(c, codewords, c->confidence);
        g_pdfState.readFailed = 1;
        return kPdfStatusCorrection;
    }
    // Correction succeeded, so the cached cells have done their work and must not leak into
    // another symbol of the same shape.
    PDF_ClearMatrixCache();
    return length > 0 ? kPdfStatusText : PDF_SetStatus(kPdfStatusNoData);
}

// Modules of about a pixel drawn on whole pixels put a pixel more or less into some element
// of every codeword, at the same place of a column on every row, and the pair sums misread
// (pdf417-1 03-aliased.png: 86 modules over 91 pixels, no row indicator read). A symbol whose
// rows were not found and run along the pixel grid is read once more on its columns' grids.
constexpr i32 kGridProbeReads = 24;
// With fewer rescued reads than this in the probe, the first status stands and no second reading
// is made.
constexpr i32 kGridProbeRescues = 8;

// Compares the guard's two fitted ends along the scan axis. Ends at x 120 and 121 count as running
// along the pixel grid, 120 and 122 do not. Orientation 1 scans down the image, so there the y
// values are compared.
bool WorthGridReads(const PDF_CANDIDATE *c, i32 status) {
    if (status != kPdfStatusGeometry || g_pdfState.regionFlag != 0 || c->rapMode != 0) return false;
    const i32 across = c->orientation == 1 ? c->end1.y - c->end2.y : c->end1.x - c->end2.x;
    return across >= -1 && across <= 1;
}

}  // namespace

i32 PDF_DecodeSymbol(PDF_CANDIDATE *c, i32 *codewords, PDF_ROW_ENTRY *rows) {
    if (rows == nullptr || PDF_BuildSymbolLines(c) != 1) return kPdfStatusGeometry;
    // Snapshot of the candidate with its lines built. ReadSymbol changes the candidate, and the
    // second reading has to start from the same geometry.
    const PDF_CANDIDATE lines = *c;
    const i32 status = ReadSymbol(c, codewords, rows);
    if (!WorthGridReads(&lines, status)) return status;
    // Switching on clears the votes, and the mode stays on from the probe into the second reading,
    // so votes gathered by the probe still count there. Both ways out switch it off again, or the
    // next symbol would be read on this one's grid.
    PDF_SetGridReads(1);
    // Only a column whose grid reads what the pair sums missed is worth the second reading.
    if (PDF_ProbeIndicatorGrid(&lines, kGridProbeReads) < kGridProbeRescues) {
        PDF_SetGridReads(0);
        return status;
    }
    *c = lines;
    // Rows and confidences go back to the zeros that Prepare gave the first reading, so nothing of
    // the failed attempt mixes with the new one.
    std::memset(rows, 0, sizeof(PDF_ROW_ENTRY) * kPdfRowTableEntries);
    if (c->confidence != nullptr) std::memset(c->confidence, 0, kPdfMaxCells);
    const i32 grid = ReadSymbol(c, codewords, rows);
    PDF_SetGridReads(0);
    return grid;
}

// ---- Results and modes.

void PDF_ResetState() {
    std::memset(g_pdfState.text, 0, sizeof g_pdfState.text);
    g_pdfState.length = 0;
    g_pdfState.bestStatus = 0;
    g_pdfState.regionFlag = 0;
    std::memset(g_pdfState.regionQuad, 0, sizeof g_pdfState.regionQuad);
    g_pdfState.codewordWidth = 0;
    g_pdfState.joinedMode = 0;
    g_pdfState.contrastMode = 0;
    PDF_ResetReadParams();
    PDF_ClearMatrixCache();
}

// The low four bits are compared as a number: 2 selects joining, while 3 does not. Bit 6 enables
// the contrast choice and bit 5 refines it, so bit 5 alone gives 0, bit 6 alone 1 and both
// together 2.
void PDF_ReadModeBits() {
    const u32 word = g_params.flagsWord[kSymPdf417];
    g_pdfState.joinedMode = (word & 0xFu) == 2 ? 2 : 0;
    g_pdfState.bothRequired = (word & kFlag2DCountOption) != 0 ? 1 : 0;
    const bool b5 = (word & (1u << 5)) != 0;
    const bool b6 = (word & (1u << 6)) != 0;
    g_pdfState.contrastMode = b6 ? (b5 ? 2 : 1) : 0;
}

// Points into the shared state, so the text lasts until the next decode or reset.
const u8 *PDF_GetResultText() { return g_pdfState.length > 0 ? g_pdfState.text : nullptr; }
int PDF_GetResultLength() { return g_pdfState.length; }
void PDF_ClearResultLength() { g_pdfState.length = 0; }
int PDF_HasMacro() { return g_pdfMacro.present; }
int PDF_GetMacroSegmentIndex() { return g_pdfMacro.segmentIndex; }
int PDF_GetMacroSegmentCount() { return g_pdfMacro.countWord; }
// The cast makes a negative index a huge one, so a single comparison keeps the index within 0 to
// 15.
int PDF_GetMacroFileIdItem(int i) { return static_cast<u32>(i) > 15u ? -1 : g_pdfMacro.fileId[i]; }
int PDF_GetCorners(REGION_QUAD *out) {
    if (out == nullptr || g_pdfState.storedCount <= 0) return 0;
    *out = g_pdfState.storedQuads[0];
    return 1;
}

// A null quad zeroes the stored corners while the flag is still taken as given.
void PDF_SetRegionQuad(i32 flag, const i32 *quad) {
    g_pdfState.regionFlag = flag;
    for (int k = 0; k < 4; ++k) g_pdfState.regionQuad[k] = quad != nullptr ? GEO_POINT{quad[2 * k], quad[2 * k + 1]} : GEO_POINT{};
}

// Clears pending and leaves the entries in place, so indices stay valid. The guard's midpoint is
// tested, moved by one pattern width along the scan for kinds 0 and 3. Only a result of -1 drops a
// candidate.
void PDF_DropCandidatesOutside(PDF_CANDIDATE *candidates, i32 count, const GEO_POINT *quad) {
    for (i32 i = 0; i < count; ++i) {
        PDF_CANDIDATE &c = candidates[i];
        GEO_POINT p{(c.end1.x + c.end2.x) / 2, (c.end1.y + c.end2.y) / 2};
        if (c.kind == 0 || c.kind == 3) {
            if (c.orientation == 1) {
                p.y += c.end1.width;
            } else {
                p.x += c.end1.width;
            }
        }
        if (Geo_PointInConvexPolygon(p, quad, 4) == -1) c.pending = 0;
    }
}

// The sum is made in 64 bits so that a large length cannot wrap past the capacity test. A refusal
// changes nothing.
int PDF_AddText(const u8 *text, i32 length, i32 front) {
    i32 &n = g_pdfState.length;
    if (length < 0 || n < 0 || static_cast<i64>(n) + length > kPdfTextCapacity) return 0;
    if (front != 0) {
        // Opens the gap before the new text is written. With 5 bytes held and 3 to put in front,
        // the old text moves to positions 3 to 7; the ranges overlap, hence memmove.
        std::memmove(g_pdfState.text + length, g_pdfState.text, static_cast<size_t>(n));
        std::memmove(g_pdfState.text, text, static_cast<size_t>(length));
    } else {
        std::memmove(g_pdfState.text + n, text, static_cast<size_t>(length));
    }
    n += length;
    return 1;
}

int PDF_InsertTextFront(const u8 *text, i32 length) { return PDF_AddText(text, length, 1); }

// A quad is flat when its top edge spans more across than down; an exact diagonal counts as steep.
i32 PDF_QuadPairLayout(const REGION_QUAD quads[2]) {
    bool flat[2];
    for (int k = 0; k < 2; ++k) {
        flat[k] = Abs32(quads[k].c[1].x - quads[k].c[0].x) > Abs32(quads[k].c[1].y - quads[k].c[0].y);
    }
    if (flat[0] == flat[1]) return 1;
    return flat[0] ? 3 : 2;
}

// Takes the mean of the four corners as the centre, summed in 64 bits.
int PDF_QuadCentreSeen(const REGION_QUAD *quads, i32 count, const REGION_QUAD *quad) {
    i64 sx = 0;
    i64 sy = 0;
    for (const GEO_POINT &p : quad->c) sx += p.x, sy += p.y;
    const GEO_POINT centre{static_cast<i32>(sx / 4), static_cast<i32>(sy / 4)};
    for (i32 i = 0; i < count; ++i) {
        if (Geo_PointInQuad(&centre, &quads[i]) != 0) return 1;
    }
    return 0;
}

// ---- One decode over a set of boxes.

namespace {

// Buffers of one PDF_DecodeInRegions call, shared by its candidates. Take asks for the next block
// only when the one before was granted, so a null rows pointer tells of any failure. Release frees
// in the opposite order, copes with a partial Take when the struct started zeroed, and passes the
// status through so that each exit can be a single return.
struct WORK {
    PDF_ALIGNED_BLOCK<PDF_CANDIDATE> candidateBlock;
    PDF_CANDIDATE *candidates;
    i32 *codewords;
    u8 *confidence;
    PDF_ROW_ENTRY *rows;
    bool Take() {
        candidates = candidateBlock.Take(kPdfMaxCandidates);
        codewords = candidates != nullptr ? Mem_AllocArray<i32>(kPdfMaxCells) : nullptr;
        confidence = codewords != nullptr ? Mem_AllocArray<u8>(kPdfMaxCells) : nullptr;
        rows = confidence != nullptr ? Mem_AllocArray<PDF_ROW_ENTRY>(kPdfRowTableEntries) : nullptr;
        return rows != nullptr;
    }
    i32 Release(i32 status) {
        if (rows != nullptr) Mem_Free(rows);
        if (confidence != nullptr) Mem_Free(confidence);
        if (codewords != nullptr) Mem_Free(codewords);
        candidateBlock.Release();
        return status;
    }
};

// Length of the quad edge p-q or r-s whose summed coordinate differences are larger.
i32 LongerEdge(GEO_POINT p, GEO_POINT q, GEO_POINT r, GEO_POINT s) {
    const i64 a = static_cast<i64>(Abs32(q.x - p.x)) + Abs32(q.y - p.y);
    const i64 b = static_cast<i64>(Abs32(s.x - r.x)) + Abs32(s.y - r.y);
    return a >= b ? Geo_DistanceInt(p.x, p.y, q.x, q.y) : Geo_DistanceInt(r.x, r.y, s.x, s.y);
}

// Reports the latest published corners if an attempt failed at the erasure limit or in correction.
// The second record word becomes 2 when the symbol covers more than 0.4 of the frame: in 640 by
// 480 the limit is 122880, so 400 by 320 gives 2 and 400 by 300 gives 0.
void ReportFailedSymbol() {
    if (g_pdfState.readFailed == 0) {
        g_state.decodeRecord[1] = 0;
        return;
    }
    const REGION_QUAD &q = g_pdfState.symbolCorners;
    g_state.decodeRecordWord = 1;
    g_state.decodeRecordQuad = q;
    const f64 across = LongerEdge(q.c[0], q.c[1], q.c[2], q.c[3]);
    const f64 down = LongerEdge(q.c[0], q.c[2], q.c[1], q.c[3]);
    const f64 frame = 0.4 * g_image.width * g_image.height;
    g_state.decodeRecord[1] = across * down > frame ? 2 : 0;
}

// Clearing pending first makes sure the region loop cannot pick the same candidate again, whatever
// the attempt returns.
void Prepare(WORK &w, PDF_CANDIDATE *c) {
    std::memset(w.rows, 0, sizeof(PDF_ROW_ENTRY) * kPdfRowTableEntries);
    std::memset(w.confidence, 0, kPdfMaxCells);
    c->pending = 0;
    c->rapMode = 0;
    c->confidence = w.confidence;
}

bool Store(const REGION_QUAD &q) {
    if (g_pdfState.storedCount >= 2) return false;
    g_pdfState.storedQuads[g_pdfState.storedCount++] = q;
    return true;
}

}  // namespace

// Scans the boxes for guards, then tries the candidates in order. Without joining, or with a
// region quad set, the first success ends the call. With joining, the first text is put aside
// until a second symbol decodes or the candidates run out.
i32 PDF_DecodeInRegions(const i32 (*boxes)[4], i32 count, const u8 *flags, i32 force) {
    WORK w{};
    if (!w.Take()) return w.Release(kPdfStatusArena);
    std::memset(w.candidates, 0, sizeof(PDF_CANDIDATE) * kPdfMaxCandidates);
    PDF_DECODER_STATE &s = g_pdfState;
    s.symbolCorners = REGION_QUAD{};
    s.storedQuads[0] = s.storedQuads[1] = REGION_QUAD{};
    // Lower than the other negative statuses, so the first one recorded replaces it.
    s.bestStatus = kPdfStatusNoneRecorded;
    s.readFailed = 0;
    s.storedCount = 0;
    i32 n = 0;
    for (i32 b = 0; b < count && boxes != nullptr && flags != nullptr; ++b) {
        if (force == 0 && b < kMaxRegions && g_state.regionClass[b] == kRegionClassBars) continue;
        // Further boxes are not scanned once four candidates are at hand.
        if (n > 3) break;
        if ((flags[b] & kScanRows) != 0 && n < kPdfMaxCandidates) {
            n += PDF_ScanRowsForGuards(w.candidates + n, kPdfMaxCandidates - n, s.contrastMode, boxes[b], g_image.height);
        }
        if ((flags[b] & kScanColumns) != 0 && n < kPdfMaxCandidates) {
            n += PDF_ScanColumnsForGuards(w.candidates + n, kPdfMaxCandidates - n, s.contrastMode, boxes[b],
                                          g_image.width);
        }
    }
    n = Min32(n, kPdfMaxCandidates);
    if (n == 0) return w.Release(kPdfStatusNoCandidate);
    // The first candidate's sign decides for the whole call: mode 0 refuses a negative kind, mode
    // 1 a positive one, and mode 2 takes either.
    if ((s.contrastMode == 0 && w.candidates[0].kind < 0) || (s.contrastMode == 1 && w.candidates[0].kind > 0)) {
        return w.Release(kPdfStatusContrast);
    }
    if (s.regionFlag != 0) PDF_DropCandidatesOutside(w.candidates, n, s.regionQuad);
    // Runs after the drop because it skips candidates no longer pending.
    // PDF_ReleaseCoveredCandidates relies on these centres.
    PDF_SetGuardCentres(w.candidates, n);
    PDF_SetReadParams(0, w.candidates[0].kind < 0 ? 1 : 0);
    i32 successes = 0;
    // n can grow inside the loop, since releasing covered candidates may append the uncovered half
    // of a guard.
    for (i32 i = 0; i < n && i < kPdfMaxCandidates; ++i) {
        PDF_CANDIDATE *c = &w.candidates[i];
        if (c->pending == 0) continue;
        if (s.storedCount >= 2) break;
        Prepare(w, c);
        i32 status = PDF_DecodeSymbol(c, w.codewords, w.rows);
        i32 decoded = -1;
        if (status == kPdfStatusText) {
            decoded = i;
            Store(s.symbolCorners);
            PDF_ReleaseCoveredCandidates(w.candidates, &n, i, 0);
        } else {
            // The failed status is nonzero and so also asks for the partner guard. The same symbol
            // then gets a second attempt from its other side, helped by the cached matrix if the
            // shape agrees.
            const i32 j = PDF_ReleaseCoveredCandidates(w.candidates, &n, i, status);
            if (j >= 0) {
                Prepare(w, &w.candidates[j]);
                status = PDF_DecodeSymbol(&w.candidates[j], w.codewords, w.rows);
                if (status != kPdfStatusText) continue;
                PDF_SetStatus(kPdfStatusText);
                Store(s.symbolCorners);
                // The same symbol from its other guard is not a second one.
                if (s.storedCount == 2 && PDF_QuadCentreSeen(s.storedQuads, 1, &s.storedQuads[1]) != 0) {
                    s.storedCount = 1;
                    continue;
                }
                decoded = j;
            }
        }
        if (decoded < 0) continue;
        Geo_AddQuadBox(&s.symbolCorners, &g_boxList, 1, kUsedBoxMargin);
        ++successes;
        if (s.joinedMode == 0 || s.regionFlag != 0) {
            PDF_SetStatus(kPdfStatusText);
            Dec_SetJoinedCount(successes);
            return w.Release(kPdfStatusText);
        }
        if (successes == 1) {
            // The next ReadSymbol clears s.text, so the first text has to be copied out now.
            std::memcpy(s.firstText, s.text, static_cast<size_t>(Min32(s.length, kPdfTextCapacity)));
            s.firstLength = Min32(s.length, kPdfTextCapacity);
            s.firstIndex = decoded;
            continue;
        }
        // At this point s.text holds the second symbol, and front says whether the first one's
        // text goes before it. Quads of like direction follow Geo_OrderQuadPair; otherwise the
        // flat symbol's text leads.
        i32 front = 0;
        const i32 layout = PDF_QuadPairLayout(s.storedQuads);
        if (layout == 1) {
            i32 order[2] = {0, 1};
            Geo_OrderQuadPair(s.storedQuads, 2, order);
            front = order[0] == 1 ? 0 : 1;
        } else {
            front = layout == 3 ? 1 : 0;
        }
        // A join that would not fit is refused: the image ends as with one success.
        if (PDF_AddText(s.firstText, s.firstLength, front) == 0) {
            // Falls through to the single-symbol ending, which puts the first text back over the
            // second.
            successes = 1;
            break;
        }
        s.bestStatus = kPdfStatusText;
        Dec_SetJoinedCount(2);
        return w.Release(kPdfStatusText);
    }
    if (successes == 1) {
        if (s.joinedMode == 2 && s.bothRequired != 0) return w.Release(kPdfStatusOneOfTwo);
        // A later failed attempt may have cleared or overwritten s.text, so the result is restored
        // from the saved copy.
        std::memcpy(s.text, s.firstText, static_cast<size_t>(s.firstLength));
        s.length = s.firstLength;
        PDF_SetStatus(kPdfStatusText);
        Dec_SetJoinedCount(1);
        return w.Release(kPdfStatusText);
    }
    ReportFailedSymbol();
    return w.Release(s.bestStatus);
}

int PDF_DecodeImage() {
    // The walk: where region selection found no textured block, its one region is the centred
    // stand-in, and no guard the walk could follow lies there (the PDF417 frames of seeds 11
    // and 23, the corpus and the module-size sweep read the same without it).
    if (g_state.stageWord == kStageWordPdfWalk && g_roiUntextured != 0) return 0;
    // In the fast stage the boxes and tags already in g_state are used as they are. Otherwise they
    // are rebuilt from the located regions, grown on both axes and scanned both ways.
    if (g_state.stageWord != kStageWordFastPdf) {
        REGION_QUAD quads[kMaxRegions];
        const i32 n = Max32(0, Min32(g_state.locatedCount, kMaxRegions));
        Dec_ExpandCandidateBoxes(g_roiTable, n, quads, kPdfBoxGrowX, kPdfBoxGrowY);
        for (i32 i = 0; i < n; ++i) {
            g_state.pdfCandidateBoxes[i] = PDF_CANDIDATE_BOX{quads[i].c[0].y, quads[i].c[0].x, quads[i].c[1].x,
                                                             quads[i].c[2].y};
            g_state.pdfCandidateTags[i] = kScanRows | kScanColumns;
        }
        g_state.pdfCandidateCount = n;
    }
    // The boxes are handed on as rows of four i32 in the order top, left, right, bottom, which
    // holds only without padding.
    static_assert(sizeof(PDF_CANDIDATE_BOX) == 4 * sizeof(i32));
    const i32 count = Max32(0, Min32(g_state.pdfCandidateCount, kMaxRegions));
    const auto *boxes = reinterpret_cast<const i32(*)[4]>(g_state.pdfCandidateBoxes);
    return PDF_DecodeInRegions(boxes, count, g_state.pdfCandidateTags, 0) == kPdfStatusText ? 1 : 0;
}

// Decodes one symbol inside the caller's quad. The length is zeroed first and set again only after
// the copy, so a failure reports no text.
int PDF_DecodeInQuad(CC_PDF_REQUEST *request) {
    if (request == nullptr || request->quad == nullptr) return 0;
    request->length = 0;
    PDF_SetRegionQuad(1, request->quad);
    i32 top = request->quad[1];
    i32 bottom = top;
    i32 left = request->quad[0];
    i32 right = left;
    for (int k = 1; k < 4; ++k) {
        left = Min32(left, request->quad[2 * k]);
        right = Max32(right, request->quad[2 * k]);
        top = Min32(top, request->quad[2 * k + 1]);
        bottom = Max32(bottom, request->quad[2 * k + 1]);
    }
    // The request's points may lie outside the frame; nothing else limits a forced scan.
    const i32 box[1][4] = {{Max32(top, 0), Max32(left, 0), Min32(right, g_image.width - 1),
                            Min32(bottom, g_image.height - 1)}};
    // The component's rows run along its first side: scan image columns when that side
    // stands upright (a symbol turned a quarter), whose start pattern no image row crosses.
    const i64 runX = static_cast<i64>(request->quad[2]) - request->quad[0];
    const i64 runY = static_cast<i64>(request->quad[3]) - request->quad[1];
    // A first side from (10,10) to (12,90) runs 2 across and 80 down, so columns are scanned.
    // Equal runs scan rows.
    const u8 flags[1] = {static_cast<u8>((runY < 0 ? -runY : runY) > (runX < 0 ? -runX : runX) ? kScanColumns : kScanRows)};
    i32 status = kPdfStatusNoCandidate;
    // Clipping can leave an empty box when the quad lies outside the frame; it is then not scanned
    // at all.
    if (box[0][0] <= box[0][3] && box[0][1] <= box[0][2]) status = PDF_DecodeInRegions(box, 1, flags, 1);
    // Must be undone before any return, or later image decodes would still be limited to this
    // quad.
    g_pdfState.regionFlag = 0;
    if (status != kPdfStatusText) return 0;
    const i32 length = PDF_GetResultLength();
    // Either way the component's text is not the PDF417 module's own result.
    PDF_ClearResultLength();
    if (length > request->capacity || request->buffer == nullptr) return 0;
    // The text bytes are still there, since PDF_ClearResultLength resets just the length. A text
    // longer than the caller's buffer was refused above, not cut.
    std::memcpy(request->buffer, g_pdfState.text, static_cast<size_t>(length));
    request->length = length;
    return 1;
}

}  // namespace vexo
