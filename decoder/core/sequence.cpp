#include "core/sequence.h"

#include "core/adapters.h"
#include "core/api.h"
#include "core/arena.h"
#include "core/frame_margins.h"
#include "core/modules.h"
#include "core/multi_code.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "locate/box_list.h"
#include "locate/finder.h"
#include "locate/projection.h"
#include "locate/region_select.h"
#include "locate/region_table.h"
#include "aztec_maxicode/azt_symbol.h"
#include "aztec_maxicode/maxi_driver.h"
#include "datamatrix/dm_types.h"
#include "hanxin/cscn_services.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_services.h"
#include "qr/qr_state.h"

namespace vexo {

i32 g_resultCopyFactor = 1;

namespace {

constexpr int kProjectionQuads = 40;
constexpr u32 kLinkageColumns = 5;
constexpr u32 kLinkageRows = 2;  // added to the column flags: 7
constexpr u32 kLinkageMask = 7;
constexpr i32 kPdfBoxGrowX = 60;
constexpr i32 kPdfBoxGrowY = 16;
constexpr i32 kPdfHitMargin = 100;
constexpr i8 kPdfCandidateCode = 2;
constexpr u8 kTagHorizontal = 1;
constexpr u8 kTagVertical = 2;

// Boxes left in the ROI table by the last region selection.
int g_selectedBoxes;

// Set while the stages run over a reduced copy of the frame.
bool g_onReducedCopy;

// The finders whose success byte the frame's own pass raised in some region (bit = finder id).
u32 g_framePassFinders;

// The reduced copy of the frame (2 x 2 or 4 x 4 pixels averaged) for the large-module pass.
u8 g_reducedImage[kInternalImageBytes / 4];

// The large-module gate: a row of the frame (every kGateLineStep-th) crossed by at least
// kGateMinEdges sharp edges (a grey step of kGateEdgeStep across 2 x kGateSample pixels),
// kGateWidePercent of them at least a given run apart, and a column that shows them too.
// Modules of that size give such rows and columns alike; text, noise and the texture of
// smaller symbols do not. Every kGateSample-th pixel is tested (an edge up to kGateSample
// pixels wide is seen), so a frame without large elements pays next to nothing.
constexpr i32 kGateLineStep = 32;
// Columns are looked at only once a row shows large elements, closer and with fewer edges:
// a stacked symbol's column crosses only its few rows.
constexpr i32 kGateColumnStep = 8;
constexpr int kGateColumnEdges = 4;
constexpr i32 kGateSample = 4;
constexpr i32 kGateEdgeStep = 40;
constexpr int kGateMinEdges = 8;
constexpr int kGateWidePercent = 95;
// The half copy for edges at least kHalfRun apart (the 2D stages read modules up to about
// 12 px, PDF417 up to 8 px); the quarter copy when they are at least kQuarterRun apart
// (modules that stay above 12 px in the half copy). Runs are measured in kGateSample steps.
constexpr i32 kHalfRun = 8;
constexpr i32 kQuarterRun = 20;
// A reduced copy must keep room for a symbol: at least this many pixels a side.
constexpr i32 kReducedMinSide = 120;

// On a reduced copy the symbol's modules are near the 8 x 8 blocks of region selection, whose
// 3 x 3 corner test then sees a module edge in some blocks only: the textured blocks break up
// and no region holds the whole symbol (clean upright symbols at 16 px a module on 752 x 480,
// Data Matrix at 16-40 px on 1280 x 960). After the regions found, the whole copy (within the
// frame margins) is one more region, unless one of them already holds half its area.
int AddWholeCopyRegion(REGION_QUAD *listA, int n) {
    const FRAME_MARGINS &m = g_frameMargins;
    const ROI_BOX whole{static_cast<i16>(m.firstRow), static_cast<i16>(m.lastRow), static_cast<i16>(m.firstColumn),
                        static_cast<i16>(m.lastColumn)};
    const i64 wholeArea = static_cast<i64>(whole.right - whole.left + 1) * (whole.bottom - whole.top + 1);
    for (int i = 0; i < n; ++i) {
        const ROI_BOX &b = g_roiTable[i];
        if (2 * static_cast<i64>(b.right - b.left + 1) * (b.bottom - b.top + 1) >= wholeArea) return n;
    }
    g_roiTable[n] = whole;
    Dec_ExpandCandidateBoxes(&g_roiTable[n], 1, &listA[n], 0, 0);
    return n + 1;
}

i32 ClampInside(i32 v, i32 size) {
    if (v <= 3) return 4;
    if (v >= size - 3) return size - 4;
    return v;
}

// Smoothing of every second frame, into the working image and back. Frames larger than
// the working image are left alone.
void SmoothAlternateFrames() {
    if (g_state.smoothing == 0) return;
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    if ((g_state.frameCounter & 1) != 0 && w > 0 && h > 0 && static_cast<i64>(w) * h <= kInternalImageBytes) {
        Dec_SmoothImage(g_image.data, g_image.buffer2, w, h);
    }
    ++g_state.frameCounter;
}

// A symbol a 2D finder located in the frame was seen at its scale: a reduced copy would not
// read what the frame did not.
constexpr u32 kFinderBits = (1u << kFinderIdQr) | (1u << kFinderIdDataMatrix) | (1u << kFinderIdAztec) |
                            (1u << kFinderIdCsCode) | (1u << kFinderIdMaxiCode);

// Runs the linear module on each proposal quad in turn.
int TryLinearOnQuads(REGION_QUAD *quads, int n) {
    if (n > kProjectionQuads) n = kProjectionQuads;
    for (int i = 0; i < n; ++i) {
        Loc_LoadRegions(&quads[i], 1);
        if (Dec_TryLinearModule(g_state.linearLinkage) == 1) return 1;
    }
    return 0;
}

// Edge thresholds estimated on the region's midline, then the 2D finders over it: 1 when
// the region is crossed by bars.
int RunFinders(REGION_QUAD *aligned, REGION_QUAD *raw) {
    u32 minStep = kDefaultEdgeThresholds.minStep;
    const int ratio = Loc_QuadMidlineThresholds(aligned, &minStep);
    g_edgeThresholds.ratio = static_cast<u16>(ratio);
    g_edgeThresholds.minStep = minStep;
    Loc_ResetFinders(aligned, raw);
    return Loc_RunFinders(aligned);
}

// The matrix modules over one region; 1 when a result was taken.
int DecodeRegion(REGION_QUAD *listB, int i) {
    g_state.stageRegionOriginal = listB[i];
    if (Dec_WalkMatrixModules() == 0) return 0;
    REGION_QUAD quad{};
    if (Dec_GetModulePosition(g_state.matrixIndex, &quad) == 0) return 0;
    Dec_RecordDecodedQuad(&quad);
    if (Dec_GateMultiResult(&quad) == 0) return 0;
    if (Dec_TakePendingResult() == 1) return 1;
    return Dec_TakeJoinedResult(0) != 0 ? 1 : 0;
}

// The stages in order; the first success ends the sequence.
int RunStages(REGION_QUAD *listA, REGION_QUAD *listB) {
    const u32 enable = g_state.stageEnable;
    g_state.decodeSource = kSourceNone;
    if ((enable & kStageLinear) != 0 && Dec_RunLinearStage() == 1) return 1;
    g_state.decodeSource = kSourceNone;
    const int n = Dec_SelectRegions(listA);
    g_state.decodeSource = kSourceNone;
    if ((enable & kStageFastPdf) != 0 && Dec_RunFastPdfStage() == 1) return 1;
    g_state.decodeSource = kSourceNone;
    Dec_PrepareRegions(listA, n);
    g_state.decodeSource = kSourceNone;
    if ((enable & kStageRegion) != 0 && Dec_RunRegionStage(listA, listB, n) == 1) return 1;
    g_state.decodeSource = kSourceNone;
    if ((enable & kStagePdfWalk) != 0) {
        Dec_SelectPdfWalk();
        if (Dec_WalkStackedModules() == 1) return 1;
    }
    g_state.decodeSource = kSourceNone;
    if ((enable & kStageRegionWalk) != 0) {
        Dec_SelectRegionWalk();
        const i32 located = g_state.locatedCount < kMaxRegions ? g_state.locatedCount : kMaxRegions;
        g_state.walkRegionCount = located > 0 ? located : 0;
        if (located > 0) {
            for (int i = 0; i < located; ++i) g_state.walkRegions[i] = g_state.locatedRegions[i];
            if (Dec_WalkStackedModules() == 1) return 1;
        }
    }
    g_state.decodeSource = kSourceNone;
    if (!g_onReducedCopy && Dec_RunExternalDecoder(g_state.extensionArgs) == 1) return 1;
    g_state.decodeSource = kSourceNone;
    return (enable & kStageOcrPostal) != 0 && Dec_RunOcrPostal() == 1 ? 1 : 0;
}

// The longest run r (kHalfRun or kQuarterRun) such that the line (n pixels stride apart)
// holds minEdges sharp edges, nearly all r or more apart; 0 for none. *nearMiss (when
// given) is set where only one run short of kHalfRun keeps the line from passing, and the
// runs on both sides of it are kQuarterRun or longer: a large module's corner clipped.
i32 LineElementRun(const u8 *line, i64 stride, i32 n, int minEdges, bool *nearMiss = nullptr) {
    int edges = 0;
    int half = 0;
    int quarter = 0;
    i32 last = -1;
    i32 lastSign = 0;
    i32 lastRun = 0;     // the run before the latest edge (0: none yet)
    i32 shortBefore = 0; // the runs beside the latest short run
    i32 shortAfter = -1; // -1: no run after it yet
    const i64 span = kGateSample / 2 * stride;
    for (i32 i = kGateSample / 2; i + kGateSample / 2 < n; i += kGateSample) {
        const u8 *p = line + i * stride;
        const i32 d = p[span] - p[-span];
        if (d < kGateEdgeStep && d > -kGateEdgeStep) continue;
        const i32 sign = d < 0 ? -1 : 1;
        if (last >= 0 && sign == lastSign && i - last <= kGateSample) continue;  // the same blurred step
        if (last >= 0) {
            const i32 run = i - last;
            half += run >= kHalfRun ? 1 : 0;
            quarter += run >= kQuarterRun ? 1 : 0;
            if (shortAfter < 0) shortAfter = run;
            if (run < kHalfRun) {
                shortBefore = lastRun;
                shortAfter = -1;
            }
            lastRun = run;
        }
        last = i;
        lastSign = sign;
        ++edges;
    }
    if (edges < minEdges) return 0;
    if (100 * quarter >= kGateWidePercent * (edges - 1)) return kQuarterRun;
    if (100 * half >= kGateWidePercent * (edges - 1)) return kHalfRun;
    if (nearMiss != nullptr)
        *nearMiss = edges - 1 - half == 1 && shortBefore >= kQuarterRun && shortAfter >= kQuarterRun;
    return 0;
}

// The largest element run shown by some row and by some column alike (0: none): the
// elements of a 2D symbol are large across and along.
i32 FrameElementRun() {
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    if (g_image.data == nullptr || w <= 4 || h <= 4) return 0;
    i32 rows = 0;
    for (i32 y = kGateLineStep / 2; y < h && rows < kQuarterRun; y += kGateLineStep) {
        bool nearMiss = false;
        i32 r = LineElementRun(g_image.data + static_cast<i64>(y) * w, 1, w, kGateMinEdges, &nearMiss);
        // A row across a turned symbol of large modules passes close to module corners,
        // where it clips a corner in a run of one sample between two long runs; one such
        // run fails the row (12 x 26 at 16 px, 30 degrees through the camera: every 32nd
        // row clips one, a third of all rows none). A row failing by that one run has the
        // rows a quarter step above and below looked at too.
        for (i32 dy = -kGateLineStep / 4; nearMiss && r == 0 && dy <= kGateLineStep / 4; dy += kGateLineStep / 2) {
            if (y + dy >= 0 && y + dy < h) r = LineElementRun(g_image.data + static_cast<i64>(y + dy) * w, 1, w, kGateMinEdges);
        }
        rows = r > rows ? r : rows;
    }
    if (rows == 0) return 0;
    i32 columns = 0;
    for (i32 x = kGateColumnStep / 2; x < w && columns < rows; x += kGateColumnStep) {
        const i32 r = LineElementRun(g_image.data + x, w, h, kGateColumnEdges);
        columns = r > columns ? r : columns;
    }
    return rows < columns ? rows : columns;
}

// The frame into g_reducedImage, each f x f block averaged; false when the copy would not
// fit or would be too small to hold a symbol.
bool MakeReducedCopy(const u8 *src, i32 w, i32 h, i32 f, i32 *rw, i32 *rh) {
    const i32 cw = w / f;
    const i32 ch = h / f;
    if (src == nullptr || cw < kReducedMinSide || ch < kReducedMinSide) return false;
    if (static_cast<i64>(cw) * ch > static_cast<i64>(sizeof g_reducedImage)) return false;
    const int shift = f == 2 ? 2 : 4;
    for (i32 r = 0; r < ch; ++r) {
        u8 *o = g_reducedImage + static_cast<i64>(r) * cw;
        for (i32 c = 0; c < cw; ++c) {
            int sum = 0;
            for (i32 dy = 0; dy < f; ++dy) {
                const u8 *p = src + static_cast<i64>(f * r + dy) * w + f * c;
                for (i32 dx = 0; dx < f; ++dx) sum += p[dx];
            }
            o[c] = static_cast<u8>((sum + (1 << (shift - 1))) >> shift);
        }
    }
    *rw = cw;
    *rh = ch;
    return true;
}

// The per-decode state every pass over an installed image starts from.
void ResetForPass() {
    Mem_ResetArena();
    Dec_ResetMultiResultList();
    Dec_ClearStatusWords();
    Dec_EnableAllStages();
    Dec_SetJoinedCount(0);
    Dec_ClearModuleWords();
    Dec_ResetPerDecode();
    Dec_ComputeFrameMargins();
    Dec_ResetResultStore();
}

// A point of the reduced copy in the frame's pixels: the centre of its f x f block.
void ScaleQuad(REGION_QUAD *q, i32 f) {
    for (POINT_I32 &c : q->c) {
        c.x = c.x * f + (f - 1) / 2;
        c.y = c.y * f + (f - 1) / 2;
    }
}

// Every position a result leaves behind, from the reduced copy's pixels to the frame's.
void ScaleResultPositions(i32 f) {
    RESULT_STORE &rs = g_params.resultStore;
    for (int i = 0; i < rs.storedCount && i < 2; ++i) ScaleQuad(&rs.storedQuad[i], f);
    for (int i = 0; i < g_multiList.entryCount && i < kMultiEntries; ++i) ScaleQuad(&g_multiList.entries[i].outline, f);
    for (int i = 0; i < g_state.decodedQuadCount && i < kMaxDecodedQuads; ++i) ScaleQuad(&g_state.decodedQuads[i], f);
    ScaleQuad(&g_state.decodeRecordQuad, f);
    // The 2D modules' own corners, which their position getters report.
    switch (g_state.decodedModuleId) {
        case kModuleQr: ScaleQuad(&g_qrResult.corners, f); break;
        case kModuleDataMatrix: ScaleQuad(&g_dmResult.corners, f); break;
        case kModuleAztec: ScaleQuad(&g_aztDriver.corners, f); break;
        case kModuleMaxiCode: ScaleQuad(&g_maxiResult.corners, f); break;
        case kModuleCsCode: CSCN_ScaleCorners(f); break;
        default: break;
    }
}

// One pass of the stages over the frame reduced f times; 1 when a 2D or stacked symbol
// read there (its positions then in the frame's pixels).
[[gnu::noinline]] int RunStagesReduced(REGION_QUAD *listA, REGION_QUAD *listB, i32 f) {
    u8 *const data = g_image.data;
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    i32 rw = 0;
    i32 rh = 0;
    if (!MakeReducedCopy(data, w, h, f, &rw, &rh)) return 0;
    Pix_SetImagePointer(g_reducedImage);
    Pix_SetImageSize(rw, rh);
    ResetForPass();
    // Not the linear stage: its scan lines over a reduced frame take small print and fine
    // bars elsewhere in it for symbols. The copy's reads all come from the region stage (its
    // finders and the matrix modules); the PDF417 search, the module walks and the postal
    // pass read there nothing the frame's pass did not, and only cost a failed frame.
    g_state.stageEnable &= ~(kStageLinear | kStageFastPdf | kStagePdfWalk | kStageRegionWalk | kStageOcrPostal);
    Dec_ComputeRoiBox();
    Dec_ResetModulesForImage();
    g_state.decoded = 0;
    g_state.decodedModuleId = 0;
    g_state.decodeRecordQuad = REGION_QUAD{};
    // Only 2D and stacked symbols are taken: the linear decoders, reached from the region
    // stages too, read the same false symbols there.
    // The linear module is left out of the region walk for the same reason.
    int (*linearDecode)() = nullptr;
    for (SYM_MODULE &m : g_modules.stacked) {
        if (m.kind != kKindLinear) continue;
        linearDecode = m.decode;
        m.decode = nullptr;
    }
    MODULE_RESULT found{};
    g_onReducedCopy = true;
    if (RunStages(listA, listB) == 1) Dec_FillModuleResult(&found);
    g_onReducedCopy = false;
    for (SYM_MODULE &m : g_modules.stacked) {
        if (m.kind == kKindLinear) m.decode = linearDecode;
    }
    const int result = found.kind == kKindMatrix ? 1 : 0;
    if (result == 0) {
        g_state.decoded = 0;
        g_state.decodeSource = kSourceNone;
    } else {
        ScaleResultPositions(f);
        g_resultCopyFactor = f;
    }
    Pix_SetImagePointer(data);
    Pix_SetImageSize(w, h);
    Dec_ComputeFrameMargins();
    Dec_ComputeRoiBox();
    return result;
}

// Windows, run caps and 8 x 8 block tests in the stages that run before any module is
// measured (region selection, the finder framework's row scan) are in pixels and lose
// symbols whose modules are large, and on frames from 1280 x 960 the search keeps to the
// central 960 x 640: when nothing read and the frame shows large elements in rows and
// columns, the same stages run again on a half-size copy, and on a quarter-size one when
// the elements stay large there. Not with an explicit ROI, whose box is in the frame's
// pixels, and not when a 2D finder located a symbol in the frame (its scale was read there;
// the copy's pass would only pay again).
int RunStagesOnReducedCopies(REGION_QUAD *listA, REGION_QUAD *listB) {
    if (g_state.roiExplicit != 0 || (g_framePassFinders & kFinderBits) != 0) return 0;
    const i32 run = FrameElementRun();
    if (run == 0) return 0;
    if (RunStagesReduced(listA, listB, 2) == 1) return 1;
    return run >= kQuarterRun && RunStagesReduced(listA, listB, 4) == 1 ? 1 : 0;
}

// The linear module holds a short Interleaved 2 of 5 read back while the frame is read: its
// few bars stand in other prints, and another symbol of the frame, read by any stage, is
// the result instead. Reported only when nothing else read.
int TakeHeldLinearRead() {
    if (Sym_Composite1DDecodeHeld() != 1) return 0;
    g_state.decodeSource = kSourceStacked;
    g_state.decodedModuleId = static_cast<u16>(kModuleComposite1D);
    return 1;
}

}  // namespace

void Dec_ResetContext() {
    g_state.decoded = 0;
    g_state.image = IMAGE_RECORD{};
    for (int i = 0; i < 3; ++i) g_state.extensionArgs[i] = nullptr;
    Pix_SetImagePointer(nullptr);
    Pix_SetSecondBuffer(nullptr);
    Pix_SetImageSize(0, 0);
    g_state.initialised = 1;
    g_boxList = BOX_LIST{};
    g_boxList.capacity = 2;
    g_state.imageCopyFlags = 0;
    g_state.imageCopyDest = nullptr;
}

void Dec_EnableAllStages() { g_state.stageEnable = kAllStages; }

void Dec_ResetPerDecode() {
    g_state.stageWord = 0;
    g_state.stageWordAux = 0;
    g_candidateStore = CANDIDATE_STORE{};
    for (PDF_CANDIDATE_BOX &b : g_state.pdfCandidateBoxes) b = PDF_CANDIDATE_BOX{};
    for (u8 &t : g_state.pdfCandidateTags) t = 0;
    g_state.locatedCount = 0;
    g_state.pdfCandidateCount = 0;
    g_state.walkRegionCount = 0;
    for (REGION_QUAD &q : g_state.walkRegions) q = REGION_QUAD{};
    g_selectedBoxes = 0;
}

u32 Dec_DecodeImage() {
    REGION_QUAD listA[kRegionListSize] = {};
    REGION_QUAD listB[kRegionListSize] = {};
    ResetForPass();
    ++g_state.imageSerial;
    SmoothAlternateFrames();
    // The PDF417 family's column walks kept for this call only: its images stay as they are.
    struct WalkMemo {
        WalkMemo() { PDF_BeginIndicatorMemo(); }
        ~WalkMemo() { PDF_EndIndicatorMemo(); }
        WalkMemo(const WalkMemo &) = delete;
        WalkMemo &operator=(const WalkMemo &) = delete;
    } walkMemo;
    if (g_state.roiExplicit == 0) Dec_ComputeRoiBox();
    for (u8 &b : g_state.decodeRecord) b = 0;
    g_state.decodeRecordWord = 0;
    g_state.decodeRecordQuad = REGION_QUAD{};
    if (g_state.initialised == 0) Dec_ResetContext();
    Dec_ResetModulesForImage();
    g_state.decoded = 0;
    g_state.decodedModuleId = 0;
    g_framePassFinders = 0;
    g_resultCopyFactor = 1;
    if (RunStages(listA, listB) == 1 || RunStagesOnReducedCopies(listA, listB) == 1 || TakeHeldLinearRead() == 1)
        g_state.decoded = 1;
    const int length = Dec_GetDecodedLength();
    const u8 *data = Dec_GetDecodedData();
    if (g_state.decoded != 1 || data == nullptr || length <= 0) {
        // A stage that claimed success without text reports nothing: no getter may show
        // this image (or the previous one) as decoded.
        g_state.decoded = 0;
        g_state.decodeSource = kSourceNone;
        return 0;
    }
    Dec_AfterLinearDecode();
    Dec_FillModuleResult(&g_state.moduleResult);
    g_state.moduleResult.length = static_cast<u16>(length);
    return 1;
}

void Dec_AfterLinearDecode() { Sym_Composite1DPostDecode(); }

int Dec_RunLinearStage() {
    if (Loc_ProjectionThresholds() == 0) return 0;
    REGION_QUAD quads[kProjectionQuads];
    int n = Loc_ColumnProjectionQuads(quads, kProjectionQuads);
    g_state.linearLinkage |= kLinkageColumns;
    int result = TryLinearOnQuads(quads, n);
    if (result == 0) {
        n = Loc_RowProjectionQuads(quads, kProjectionQuads);
        g_state.linearLinkage |= kLinkageRows;
        result = TryLinearOnQuads(quads, n);
    }
    g_state.linearLinkage &= ~kLinkageMask;
    Dec_SetLinearLinkage(g_state.linearLinkage);
    return result;
}

int Dec_SelectRegions(REGION_QUAD *listA) {
    int n = Loc_SelectRegions(listA);
    if (g_onReducedCopy && n > 0 && n < kRoiTableSize && n < kRegionListSize) n = AddWholeCopyRegion(listA, n);
    g_selectedBoxes = n < 0 ? 0 : (n > kRoiTableSize ? kRoiTableSize : n);
    return n;
}

void Dec_AddPdfCandidate(const PDF_PATTERN_HIT *hit, int k) {
    if (hit == nullptr || k < 0 || k >= kMaxRegions) return;
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    const i32 m = kPdfHitMargin;
    REGION_QUAD q{{{hit->topLeft.x - m, hit->topLeft.y - m},
                   {hit->topRight.x + m, hit->topRight.y - m},
                   {hit->bottomLeft.x - m, hit->bottomLeft.y + m},
                   {hit->bottomRight.x + m, hit->bottomRight.y + m}}};
    PDF_CANDIDATE_BOX box{};
    for (int j = 0; j < 4; ++j) {
        POINT_I32 &c = q.c[j];
        c.x = ClampInside(c.x, w);
        c.y = ClampInside(c.y, h);
        box.top = j == 0 || c.y < box.top ? c.y : box.top;
        box.left = j == 0 || c.x < box.left ? c.x : box.left;
        box.right = j == 0 || c.x > box.right ? c.x : box.right;
        box.bottom = j == 0 || c.y > box.bottom ? c.y : box.bottom;
    }
    g_state.pdfCandidateBoxes[k] = box;
    g_state.pdfCandidateTags[k] = hit->horizontal != 0 ? kTagHorizontal : kTagVertical;
    const i8 tag = static_cast<i8>(g_state.pdfCandidateTags[k]);
    Dec_StoreCandidateBoxes(&q, 1, &tag, kPdfCandidateCode);
}

int Dec_RunFastPdfStage() {
    g_state.stageWord = kStageWordFastPdf;
    REGION_QUAD quads[kRoiTableSize];
    const int n = g_selectedBoxes;
    Dec_ExpandCandidateBoxes(g_roiTable, n, quads, kPdfBoxGrowX, kPdfBoxGrowY);
    int k = 0;
    for (int i = 0; i < n && k < kMaxRegions; ++i) {
        PDF_PATTERN_HIT hit{};
        if (Loc_SearchPdfInQuad(&quads[i], &hit) != 1) continue;
        Dec_AddPdfCandidate(&hit, k);
        ++k;
    }
    g_state.pdfCandidateCount = k;
    if (k == 0) return 0;
    return Dec_TryPdfModule();
}

void Dec_PrepareRegions(REGION_QUAD *listA, int count) { Loc_LoadRegions(listA, count); }

REGION_QUAD Dec_AlignRegionTop(const REGION_QUAD &q) {
    REGION_QUAD a = q;
    const i32 y0 = q.c[kTopLeft].y;
    const i32 y = y0 + 4 - (y0 % 4);
    a.c[kTopLeft].y = y;
    a.c[kTopRight].y = y;
    return a;
}

int Dec_RunRegionStage(REGION_QUAD *listA, REGION_QUAD *listB, int count) {
    Dec_ResetMultiResultList();
    Dec_ResetDecodedQuads();
    Dec_ClearResultStore();
    if (listA == nullptr || listB == nullptr) count = 0;
    if (count > kRegionListSize) count = kRegionListSize;
    for (int i = 0; i < count; ++i) {
        REGION_QUAD raw = listA[i];
        g_state.stageRegionRaw = raw;
        REGION_QUAD aligned = Dec_AlignRegionTop(raw);
        Dec_TrimRegionByDecoded(&aligned);
        g_state.stageRegionAligned = aligned;
        if (RunFinders(&aligned, &raw) == 1) {
            g_state.regionClass[i] = kRegionClassBars;
            continue;
        }
        if (!g_onReducedCopy) {
            for (int id = 0; id < 8; ++id) g_framePassFinders |= g_finderState.success[id] != 0 ? 1u << id : 0u;
        }
        if (DecodeRegion(listB, i) == 1) return 1;
    }
    return Dec_TakeJoinedResult(1) == 1 ? 1 : 0;
}

void Dec_SelectPdfWalk() {
    g_state.walkCount = 1;
    g_state.walkIds[0] = static_cast<u8>(kModulePdf417);
    g_state.stageWord = kStageWordPdfWalk;
}

void Dec_SelectRegionWalk() {
    g_state.walkCount = 4;
    g_state.walkIds[0] = 5;
    g_state.walkIds[1] = 1;
    g_state.walkIds[2] = 15;
    g_state.walkIds[3] = 9;
    g_state.stageWord = kStageWordRegionWalk;
}

int Dec_RunExternalDecoder(void *args) {
    if (g_modules.external.decode == nullptr || g_modules.external.decode(args) != 1) return 0;
    g_state.decodeSource = kSourceExternal;
    return 1;
}

int Dec_RunOcrPostal() {
    if (g_modules.ocr.decode == nullptr || g_modules.ocr.decode() != 1) return 0;
    g_state.ocrSuccess = 1;
    g_state.ocrIndex = 0;
    g_state.decodeSource = kSourceOcrPostal;
    return 1;
}

}  // namespace vexo
