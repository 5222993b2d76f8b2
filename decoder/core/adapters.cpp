/*
 * Runs the decoder modules through one table-driven pattern and presents their results in common
 * records. Sym_DecodeThrough takes a table row, checks that the module may run, calls its entry,
 * applies the length limits and leaves the outcome in g_adapterStatus. The fill, append and file
 * id functions read afterwards, so they describe the latest decode and must follow it. Two status
 * stores exist side by side: g_adapterStatus by adapter, and g_reported, from which the matrix
 * results are filled. The end of the file compares symbol outlines, allowing a few pixels of
 * slack.
 */
#include "core/adapters.h"

#include <cstdio>
#include <cstring>

#include "aztec_maxicode/azt_services.h"
#include "aztec_maxicode/maxi_services.h"
#include "core/modules.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "datamatrix/dm_services.h"
#include "hanxin/cscn_services.h"
#include "linear_image/lineimg_module.h"
#include "linear_image/lineimg_services.h"
#include "locate/finder.h"
#include "pdf417/pdf417_services.h"
#include "qr/qr_services.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

// Indexed by AdapterIndex, while g_reported has its own kReported... indices; the two must not be
// mixed.
i32 g_adapterStatus[kAdapterCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
REPORTED_RESULT g_reported[kReportedCount + 1] = {
    {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 0, -1},
    {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 0, -1},
};

namespace {

// The highest decodeRecord[0] that still admits a row with refuseOnRecord set: 64 passes, 65 is
// refused.
constexpr u8 kDecodeRecordLimit = 64;
// A 12-character padded label plus an 8-character version; a label or version of another width
// would be cut or break the alignment.
constexpr int kVersionLineLength = 20;

// One decoder entry serves both symbologies, so either one being enabled is enough to run it.
int QrEnabled() { return Par_Enabled(kSymQr) || Par_Enabled(kSymMicroQr) ? 1 : 0; }
int DmEnabled() { return Par_Enabled(kSymDataMatrix) ? 1 : 0; }
// Being enabled is not enough here: the finder must also have raised its success byte, so the
// region has to be scanned before this is asked.
int AztecEnabled() { return Par_Enabled(kSymAztec) && Sym_AztecCandidateRaised() ? 1 : 0; }
int MaxiEnabled() { return Par_Enabled(kSymMaxiCode) && Sym_MaxiCodeCandidateRaised() ? 1 : 0; }
int CsEnabled() { return Par_Enabled(kSymCsCode) ? 1 : 0; }
int MicroPdfEnabled() { return Par_Enabled(kSymMicroPdf417) ? 1 : 0; }
int PdfEnabled() { return Par_Enabled(kSymPdf417) ? 1 : 0; }

// Asks the QR module about its current symbol, so it is meaningful after a decode. When the module
// gives no type, the answer is 0 and the symbol counts as full QR.
int QrIsMicro() {
    u32 type = 0;
    return QR_GetSymbolType(&type) == 1 && type == kQrTypeMicro ? 1 : 0;
}

// Zeros out; when the module reports a result, fills it from the reported words.
void FillFromReported(int m, u32 bit, u32 extra, bool statusOnly, MODULE_RESULT *out) {
    // With statusOnly a status other than kStatusNothing is enough; otherwise null data or a
    // length of 0 or less also leaves the record zeroed. The caller's record is overwritten either
    // way, so no old result stays in it.
    if (out == nullptr) return;
    *out = MODULE_RESULT{};
    const REPORTED_RESULT &r = g_reported[m];
    if (r.status == kStatusNothing) return;
    if (!statusOnly && (r.data == nullptr || r.length <= 0)) return;
    *out = MODULE_RESULT{kKindMatrix, bit, r.data, static_cast<u32>(r.length), r.status, 0, extra};
}

void WriteHeader(MODULE_HEADER *out, u32 number, u32 codeChar) {
    if (out != nullptr) *out = MODULE_HEADER{kKindMatrix, number, codeChar};
}

// Tests for kStatusNothing alone, so the getters built on it still answer after a decode that was
// refused for its length.
bool NothingDecoded(int a) { return g_adapterStatus[a] == kStatusNothing; }

// Callback entries installed by the PDF417 record at every image.
int CallPdfDecodeInQuad(void *request) { return PDF_DecodeInQuad(static_cast<CC_PDF_REQUEST *>(request)); }
// The callback table passes an untyped pointer; the cast is right only if the caller hands over a
// CC_READ_REQUEST for this entry.
int CallCcReadInQuad(void *request) { return CC_ReadInQuad(static_cast<CC_READ_REQUEST *>(request)); }

}  // namespace

// The module table of the common decode pattern, in AdapterIndex order.
const ADAPTER_DESC g_adapterDesc[kAdapterCount] = {
    {"QRCode:     ", "3.04.000", QrEnabled, 0, nullptr, QR_DecodeImage, 1, 0, kSlotQr, QrIsMicro, kSlotMicroQr,
     QR_GetResultLength, &g_adapterStatus[kAdapterQr], nullptr},
    {"DataMatrix: ", "2.03.015", DmEnabled, 0, nullptr, DM_DecodeImage, 0, 261, kSlotDataMatrix, nullptr, -1,
     DM_GetResultLength, &g_adapterStatus[kAdapterDataMatrix], nullptr},
    {"AztecCode:  ", "1.04.008", AztecEnabled, 0, nullptr, AztbProcMain, 1, 260, kSlotAztec, nullptr, -1,
     Azt_GetResultLength, &g_adapterStatus[kAdapterAztec], nullptr},
    {"MaxiCode:   ", "2.00.001", MaxiEnabled, 0, nullptr, Maxi_DecodeWholeImage, 1, 262, -1, nullptr, -1,
     Maxi_GetResultLength, &g_adapterStatus[kAdapterMaxiCode], nullptr},
    {"CS Code:    ", "2.00.019", CsEnabled, 0, nullptr, CSCNProcMain, 1, 263, kSlotCsCode, nullptr, -1,
     CSCN_GetResultLength, &g_adapterStatus[kAdapterCsCode], nullptr},
    {"MicroPDF417:", "1.00.002", MicroPdfEnabled, 0, nullptr, MPDF_DecodeImage, 1, 257, kSlotMicroPdf417, nullptr,
     -1, MPDF_GetResultLength, &g_adapterStatus[kAdapterMicroPdf417], nullptr},
    {"PDF417:     ", "3.01.001", PdfEnabled, 1, PDF_ReadModeBits, PDF_DecodeImage, 1, 256, kSlotPdf417, nullptr, -1,
     PDF_GetResultLength, &g_adapterStatus[kAdapterPdf417], &g_reported[kReportedPdf417].status},
    {"Composite1D:", "2.00.017", nullptr, 1, nullptr, LineImg_Decode, 1, 0, -1, nullptr, -1, nullptr,
     &g_adapterStatus[kAdapterComposite1D], nullptr},
};

void Sym_ResetReportedWords() {
    // Runs over the whole array, including the one entry beyond kReportedCount.
    for (REPORTED_RESULT &r : g_reported) r = REPORTED_RESULT{nullptr, nullptr, 0, kStatusNothing};
}

// Both limits are inclusive: with a minimum of 5 and a maximum of 10, lengths 5 and 10 pass and 11
// fails. A slot outside the table refuses every length, so callers that want no limit must not
// ask.
int Sym_LengthAccepted(int slot, i32 n) {
    if (slot < 0 || slot >= static_cast<int>(sizeof g_params.lengthWord / sizeof g_params.lengthWord[0])) return 0;
    return static_cast<i64>(n) >= Par_MinLength2D(slot) && static_cast<i64>(n) <= Par_MaxLength2D(slot) ? 1 : 0;
}

// Answers 1 only when the module decoded and its length was accepted. The status tells the other
// outcomes apart: kStatusNothing for a disabled or failed module, kStatusLengthRefused for a
// symbol that was read but is too short or too long.
int Sym_DecodeThrough(const ADAPTER_DESC *a) {
    if (a == nullptr || a->entry == nullptr || a->status == nullptr) return 0;
    // This refusal comes before the status is reset, so the status of the previous run stays in
    // place. Only the PDF417 and Composite1D rows set the flag.
    if (a->refuseOnRecord != 0 && g_state.decodeRecord[0] > kDecodeRecordLimit) return 0;
    *a->status = kStatusNothing;
    // Of the table's rows only PDF417 mirrors its status into g_reported here; both copies must
    // change together at each outcome.
    if (a->reportedStatus != nullptr) *a->reportedStatus = kStatusNothing;
    if (a->enabled != nullptr && a->enabled() == 0) return 0;
    // Runs after the enabled test, so a disabled module is not prepared, and before the entry,
    // which depends on it.
    if (a->prepare != nullptr) a->prepare();
    // The answer that means success differs by row: Data Matrix reports it with 0, the others with
    // 1.
    if (a->entry() != a->successAnswer) return 0;
    *a->status = kStatusDecoded;
    if (a->reportedStatus != nullptr) *a->reportedStatus = kStatusDecoded;
    // Set before the length test, so a symbol refused for its length still leaves its code. Rows
    // with code 0, QR and Composite1D, keep the previous value.
    if (a->symbologyCode != 0) g_state.lastSymbologyCode = a->symbologyCode;
    // The slot can be chosen only now, because QR and Micro QR share an entry and the type is
    // known after the decode.
    const int slot = a->useAltSlot != nullptr && a->useAltSlot() == 1 ? a->altLengthSlot : a->lengthSlot;
    // A negative slot, as for MaxiCode and Composite1D, means that no length limit applies.
    if (slot < 0) return 1;
    const i32 n = a->resultLength != nullptr ? a->resultLength() : 0;
    if (Sym_LengthAccepted(slot, n) == 1) return 1;
    *a->status = kStatusLengthRefused;
    if (a->reportedStatus != nullptr) *a->reportedStatus = kStatusLengthRefused;
    return 0;
}

// Copies at most len characters of label and version and returns how many. No terminator is
// written, so the caller must use the count: a buffer of 8 gets the first 8 characters and the
// answer 8.
int Sym_FormatVersion(const ADAPTER_DESC *a, char *buf, int len) {
    if (a == nullptr || buf == nullptr || len <= 0) return 0;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%s%s", a->label, a->version);
    if (n <= 0) return 0;
    // snprintf answers the full length even when it truncates; the cap at 20 keeps the copy inside
    // line.
    int count = n < kVersionLineLength ? n : kVersionLineLength;
    if (count > len) count = len;
    std::memcpy(buf, line, static_cast<size_t>(count));
    return count;
}

// The bulls-eye finders raise their success byte for the region just scanned.
int Sym_AztecCandidateRaised() { return g_finderState.success[kFinderIdAztec] != 0 ? 1 : 0; }
int Sym_MaxiCodeCandidateRaised() { return g_finderState.success[kFinderIdMaxiCode] != 0 ? 1 : 0; }

// ---- QR Code and Micro QR.

void Sym_QrFillResult(MODULE_RESULT *out) {
    const u32 bit = QrIsMicro() ? kBitMicroQr : kBitQr;
    // The extra word carries the structured append flag.
    FillFromReported(kReportedQr, bit, static_cast<u32>(QR_HasSa()), false, out);
}
int Sym_QrAppendPresent() { return NothingDecoded(kAdapterQr) ? 0 : QR_HasSa(); }
int Sym_QrAppendIndex() { return NothingDecoded(kAdapterQr) ? 0 : QR_GetSaIndex(); }
int Sym_QrAppendCount() { return NothingDecoded(kAdapterQr) ? 0 : QR_GetSaCount(); }
int Sym_QrFileIdLength() { return NothingDecoded(kAdapterQr) ? 0 : 1; }
// The file id of a QR append set is its single parity value, so only item 0 exists.
int Sym_QrFileIdItem(int i) { return NothingDecoded(kAdapterQr) || i != 0 ? 0 : QR_GetSaParity(); }
void Sym_QrGetHeader(MODULE_HEADER *out) {
    if (QrIsMicro()) {
        WriteHeader(out, kNumberMicroQr, kCharMicroQr);
    } else {
        WriteHeader(out, kNumberQr, kCharQr);
    }
}

// ---- Data Matrix.

void Sym_DmFillResult(MODULE_RESULT *out) {
    FillFromReported(kReportedDataMatrix, kBitDataMatrix, static_cast<u32>(DM_HasSa()), false, out);
}
int Sym_DmAppendPresent() { return NothingDecoded(kAdapterDataMatrix) ? 0 : DM_HasSa(); }
int Sym_DmAppendIndex() { return NothingDecoded(kAdapterDataMatrix) ? 0 : DM_GetSaPosition(); }
int Sym_DmAppendCount() { return NothingDecoded(kAdapterDataMatrix) ? 0 : DM_GetSaTotal(); }
int Sym_DmFileIdLength() { return NothingDecoded(kAdapterDataMatrix) ? 0 : 2; }
int Sym_DmFileIdItem(int i) {
    if (NothingDecoded(kAdapterDataMatrix) || (i != 0 && i != 1)) return 0;
    // Keeps the low byte, so an item is in 0..255.
    return DM_GetSaFileId(i) & 0xFF;
}
void Sym_DmGetHeader(MODULE_HEADER *out) { WriteHeader(out, kNumberDataMatrix, kCharDataMatrix); }

// ---- Aztec and MaxiCode.

void Sym_AztecFillResult(MODULE_RESULT *out) { FillFromReported(kReportedAztec, kBitAztec, 0, false, out); }
void Sym_AztecGetHeader(MODULE_HEADER *out) { WriteHeader(out, kNumberAztec, kCharAztec); }
void Sym_MaxiFillResult(MODULE_RESULT *out) { FillFromReported(kReportedMaxiCode, kBitMaxiCode, 0, false, out); }
void Sym_MaxiGetHeader(MODULE_HEADER *out) { WriteHeader(out, kNumberMaxiCode, kCharMaxiCode); }

// ---- Han Xin Code: its append getters answer only after a decode whose status is 0.

void Sym_CsFillResult(MODULE_RESULT *out) { FillFromReported(kReportedCsCode, kBitCsCode, 0, false, out); }
int Sym_CsAppendPresent() { return g_adapterStatus[kAdapterCsCode] != 0 ? 0 : CSCN_HasSa(); }
int Sym_CsAppendIndex() { return g_adapterStatus[kAdapterCsCode] != 0 ? 0 : CSCN_GetSaIndex(); }
int Sym_CsAppendCount() { return g_adapterStatus[kAdapterCsCode] != 0 ? 0 : CSCN_GetSaCount(); }
int Sym_CsFileIdLength() { return g_adapterStatus[kAdapterCsCode] != 0 ? 0 : 1; }
int Sym_CsFileIdItem(int) { return g_adapterStatus[kAdapterCsCode] != 0 ? 0 : CSCN_GetSaParity(); }
void Sym_CsGetHeader(MODULE_HEADER *out) { WriteHeader(out, kNumberCsCode, kCharCsCode); }

// ---- MicroPDF417.

void Sym_MicroPdf417FillResult(MODULE_RESULT *out) {
    FillFromReported(kReportedMicroPdf417, kBitMicroPdf417, 0, true, out);
}
void Sym_MicroPdf417GetHeader(MODULE_HEADER *out) { WriteHeader(out, kNumberMicroPdf417, kCharMicroPdf417); }
// Gives the outline of the whole installed image instead of the symbol's own, in the order top
// left, top right, bottom left, bottom right. The far corners use width and height themselves, one
// past the last pixel.
void Sym_MicroPdf417GetCorners(REGION_QUAD *out) {
    if (out == nullptr) return;
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    *out = REGION_QUAD{{{0, 0}, {w, 0}, {0, h}, {w, h}}};
}

// ---- PDF417.

void Sym_Pdf417ResetForImage() {
    // The macro record is cleared along with the state, so segment values of an earlier image do
    // not show up in this one.
    PDF_ResetState();
    PDF_ClearMacroRecord();
    Dec_InstallCallback(kCallbackPdfComponent, CallPdfDecodeInQuad);
    Dec_InstallCallback(kCallbackCcComponent, CallCcReadInQuad);
}
// Not a plain getter: it also stores the pointer in g_reported, where Sym_PdfReportedData and the
// fill function read it.
const u8 *Sym_PdfGetData() {
    g_reported[kReportedPdf417].data = PDF_GetResultText();
    return g_reported[kReportedPdf417].data;
}
int Sym_PdfGetLength() {
    g_reported[kReportedPdf417].length = PDF_GetResultLength();
    return g_reported[kReportedPdf417].length;
}
void Sym_PdfFillResult(MODULE_RESULT *out) {
    if (out == nullptr) return;
    // Data and length must be refreshed first, since FillFromReported reads the stored words and
    // leaves the record empty when they are null or 0. The status was already mirrored by
    // Sym_DecodeThrough.
    Sym_PdfGetData();
    Sym_PdfGetLength();
    FillFromReported(kReportedPdf417, kBitPdf417, static_cast<u32>(PDF_HasMacro()), false, out);
}
int Sym_PdfAppendPresent() { return NothingDecoded(kAdapterPdf417) ? 0 : PDF_HasMacro(); }
int Sym_PdfAppendIndex() { return NothingDecoded(kAdapterPdf417) ? 0 : PDF_GetMacroSegmentIndex(); }
int Sym_PdfAppendCount() { return NothingDecoded(kAdapterPdf417) ? 0 : PDF_GetMacroSegmentCount(); }
int Sym_PdfFileIdLength() { return NothingDecoded(kAdapterPdf417) ? 0 : 16; }
int Sym_PdfFileIdItem(int i) {
    // The file id has a fixed 16 items, 0 to 15; other indices answer 0 without reaching the
    // module.
    if (NothingDecoded(kAdapterPdf417) || i < 0 || i > 15) return 0;
    return PDF_GetMacroFileIdItem(i);
}
void Sym_Pdf417GetHeader(MODULE_HEADER *out) { WriteHeader(out, 0, kCharPdf417); }

// ---- Composite1D.

void Sym_Composite1DFillResult(MODULE_RESULT *out) {
    if (out == nullptr) return;
    *out = MODULE_RESULT{};
    // Composite1D takes its status from the adapter table, not from g_reported.
    const i32 status = g_adapterStatus[kAdapterComposite1D];
    if (status == kStatusNothing) return;
    i32 id = 0;
    // The call also delivers an id, which only the header needs.
    const u32 bit = LineImg_GetSymbologyBit(&id);
    // A negative length becomes 0 in the record, as the cast to unsigned would turn it into a huge
    // one.
    const i32 n = LineImg_GetResultLength();
    *out = MODULE_RESULT{kKindLinear, bit, LineImg_GetResultText(), static_cast<u32>(n > 0 ? n : 0), status, 0, 0};
}
void Sym_Composite1DPostDecode() { LineImg_ResetSymbologies(); }
void Sym_Composite1DGetHeader(MODULE_HEADER *out) {
    // No status is tested here, so the header reflects whatever symbology the module currently
    // holds.
    if (out == nullptr) return;
    i32 id = 0;
    const u32 bit = LineImg_GetSymbologyBit(&id);
    *out = MODULE_HEADER{kKindLinear, bit, static_cast<u32>(id)};
}


void Sym_LinearGetCorners(REGION_QUAD *out) { LineImg_GetCorners(out); }
int Sym_LinearGetDataBarValue(i32 *out) { return LineImg_GetDataBarValue(out); }
const u8 *Sym_Composite1DReportedData() { return LineImg_GetResultText(); }
int Sym_Composite1DReportedLength() { return LineImg_GetResultLength(); }
void Sym_Composite1DReportedAimId(char *out) {
    if (out != nullptr) LineImg_WriteAimId(out);
}
int Sym_Pdf417GetCorners(REGION_QUAD *out) { return PDF_GetCorners(out); }
// Returns the stored word without asking the module, so it is only as fresh as the last
// Sym_PdfGetData or reset.
const u8 *Sym_PdfReportedData() { return g_reported[kReportedPdf417].data; }
int Sym_PdfReportedLength() { return g_reported[kReportedPdf417].length; }
int Sym_AnswerZero() { return 0; }

namespace {

// Each corner moved outwards along both of its sides; corners in REGION_QUAD order, whose
// side neighbours are {1, 2}, {0, 3}, {0, 3} and {1, 2}.
REGION_QUAD StretchQuad(const REGION_QUAD &q, i32 d) {
    // The corner order runs by rows, so 0 and 3 are diagonal, as are 1 and 2; each corner's sides
    // lead to the two that are not opposite.
    static constexpr int kSide[4][2] = {{1, 2}, {0, 3}, {0, 3}, {1, 2}};
    REGION_QUAD out = q;
    for (int k = 0; k < 4; ++k) {
        GEO_POINT a{}, b{};
        // A negative distance steps away from the neighbour. The steps start from q, not out, so
        // corners already moved do not affect later ones.
        Geo_StepTowards(&q.c[k], &q.c[kSide[k][0]], &a, -d);
        Geo_StepTowards(&q.c[k], &q.c[kSide[k][1]], &b, -d);
        // Adds both displacements to the corner. For corner (10, 10) with neighbours (50, 10) and
        // (10, 50) and d = 4, a is (6, 10), b is (10, 6) and the result is (6, 6).
        out.c[k] = GEO_POINT{a.x + b.x - q.c[k].x, a.y + b.y - q.c[k].y};
    }
    return out;
}

// Testing the four corners is enough for a convex outer quad, which then contains the sides
// between them too.
bool CornersInside(const REGION_QUAD &inner, const REGION_QUAD &outer) {
    for (const GEO_POINT &c : inner.c)
        if (Geo_PointInQuad(&c, &outer) == 0) return false;
    return true;
}

}  // namespace

// The slack is this system's choice: two outlines of one symbol, from two finders or from a
// finder and a decoder, differ by a pixel or two at their corners (whole-pixel rounding, an
// edge placed within a blurred module); 4 pixels absorbs that, while a neighbouring symbol
// stands a quiet zone away and stays outside.
int Sym_EitherQuadContainsOther(const REGION_QUAD *a, const REGION_QUAD *b) {
    if (a == nullptr || b == nullptr) return 0;
    // Only the containing quad is stretched, and both directions are tried because either outline
    // may be the larger. Quads that merely overlap, each with a corner outside the other's
    // stretched outline, answer 0.
    if (CornersInside(*a, StretchQuad(*b, kQuadContainSlack))) return 1;
    return CornersInside(*b, StretchQuad(*a, kQuadContainSlack)) ? 1 : 0;
}

}  // namespace vexo
