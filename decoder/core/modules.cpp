/*
 * Runs a table of decoder modules through the function pointers in their records: resets them for
 * an image, asks them in turn to decode, then reads the outcome back. A successful walk or try
 * leaves its decode source in g_state, and the read-back functions switch on that source to choose
 * the records they ask. Stacked decodes also set the module id. The matrix walk sets a success
 * flag and index instead, while matrix read-back also compares decodedModuleId, so that id must be
 * set before data is fetched. The shared result store is cleared before each matrix attempt.
 */
#include "core/modules.h"

#include <cstring>

#include "aztec_maxicode/azt_module.h"
#include "aztec_maxicode/azt_symbol.h"
#include "core/adapters_records.h"
#include "core/frame_margins.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "linear_image/lineimg_module.h"
#include "locate/finder.h"
#include "toolkit/quad.h"

namespace vexo {

MODULE_ARRAYS g_modules = kDefaultModules;
u32 g_statusWords[kStatusWordCount];

namespace {

// Indexed by type minus 1, so types 1 to 7 use slots 0 to 6; a null slot means no callback.
TypedCallback g_callbacks[kCallbackTypes];

constexpr i32 kClassStackedPdfFirst = 2000;
// Symbology number for which Dec_GetModulePosition answers 1 without asking the record for
// corners.
constexpr u32 kHeaderWithoutCorners = 9;
constexpr int kLastLocatedMatrix = 5;

bool IsLinearRecord(const SYM_MODULE &m) { return m.kind == kKindLinear && m.moduleId == kModuleComposite1D; }
bool IsPdfRecord(const SYM_MODULE &m) { return m.kind == kKindMatrix && m.moduleId == kModulePdf417; }

// Success flags last for the whole image, so several records can be flagged after several regions;
// the module id picks out the one whose result was taken.
bool MatrixRecordDecoded(int i) {
    return g_state.matrixSuccess[i] != 0 && g_modules.matrix[i].moduleId == g_state.decodedModuleId;
}

// An empty slot counts as length 0, which the callers' "> 0" tests treat as no result.
int LengthOf(int (*getLength)()) { return getLength != nullptr ? getLength() : 0; }

// Appends one record's version line and, while room remains, its line end.
int AppendVersionLine(int (*getVersion)(char *, int), u32 kind, char *buf, int cap, int used) {
    if (kind == 0 || getVersion == nullptr || used >= cap) return used;
    // The module sees only the room that is left, and the two clamps below keep used between its
    // old value and cap whatever the module answers.
    int n = getVersion(buf + used, cap - used);
    if (n < 0) n = 0;
    if (n > cap - used) n = cap - used;
    used += n;
    if (n > 0 && cap - used > 10) {
        // Five bytes are copied but used grows by four: the fifth is the terminating zero, which
        // the next line overwrites. With cap 100 and a first line of 20 characters, bytes 20 to 24
        // are written and the next line starts at 24.
        std::memcpy(buf + used, "\r\n  ", 5);
        used += 4;
    }
    return used;
}

}  // namespace

// ---- Per image and walks.

void Dec_ResetModulesForImage() {
    g_edgeThresholds = kDefaultEdgeThresholds;
    g_state.decodeSource = kSourceNone;
    // -1 stands for no record; the list functions that index the matrix array by this value test
    // for it first.
    g_state.matrixIndex = -1;
    g_state.ocrIndex = -1;
    g_state.decodedModuleId = 0;
    for (const SYM_MODULE &m : g_modules.matrix) {
        if (m.resetForImage != nullptr) m.resetForImage();
    }
    // A flag left from the previous image would let MatrixRecordDecoded accept a module that has
    // not decoded in this one.
    for (u8 &f : g_state.matrixSuccess) f = 0;
    for (const SYM_MODULE &m : g_modules.stacked) {
        if (m.resetForImage != nullptr) m.resetForImage();
    }
    // Append records and text offsets are not cleared: each append rewrites those it needs, and
    // offset 0 is left alone because appending writes offsets only from index 1 on.
    g_multiList.entryCount = 0;
    g_multiList.textTotal = 0;
    for (i32 &c : g_multiList.classCount) c = 0;
    // The entries themselves must be zeroed, because Dec_CheckDuplicateResult can scan the whole
    // array without looking at entryCount.
    for (MULTI_ENTRY &e : g_multiList.entries) e = MULTI_ENTRY{};
}

int Dec_WalkMatrixModules() {
    for (int i = 0; i < kMatrixModules; ++i) {
        const SYM_MODULE &m = g_modules.matrix[i];
        if (m.decode == nullptr) continue;
        // Without this, results stored by a module that then failed would be credited to the next
        // one that succeeds.
        Dec_ClearResultStore();
        // Only an answer of exactly 1 counts here, whereas the stacked walk accepts any non-zero
        // answer.
        if (m.decode() != 1) continue;
        g_state.decodeSource = kSourceMatrix;
        g_state.matrixSuccess[i] = 1;
        // The multi-result list takes kind, symbology number and class from this header. A record
        // without the slot leaves the previous header in place.
        if (m.getHeader != nullptr) m.getHeader(&g_state.moduleHeader);
        g_state.matrixIndex = i;
        return 1;
    }
    return 0;
}

// Each exchange tests the present order first, so repeating a call with the same class changes
// nothing. Class 1000 followed by 2000 swaps there and back; any other class keeps the order left
// by the previous region.
void Dec_OrderStackedModules() {
    SYM_MODULE *s = g_modules.stacked;
    const i32 c = g_state.regionClass[0];
    const bool pdfFirst = s[0].moduleId == kModulePdf417 && s[1].moduleId == kModuleComposite1D;
    const bool linearFirst = s[0].moduleId == kModuleComposite1D && s[1].moduleId == kModulePdf417;
    if ((c == kRegionClassBars && pdfFirst) || (c == kClassStackedPdfFirst && linearFirst)) {
        const SYM_MODULE t = s[0];
        s[0] = s[1];
        s[1] = t;
    }
}

int Dec_WalkStackedModules() {
    Dec_OrderStackedModules();
    // Only the first four walk ids are read, even if walkCount is larger.
    const u32 count = g_state.walkCount < 4 ? g_state.walkCount : 4;
    for (const SYM_MODULE &m : g_modules.stacked) {
        // The limit is tested once before each record, so it does not interrupt the repeated
        // attempts of one module.
        if (Dec_TimeLimitReached() != 0) return 0;
        // The record array sets the order of attempts, not the walk list: with ids {2, 1} and
        // records ordered 1, 2, module 1 is asked first. An id listed twice gives a failing module
        // a second attempt.
        for (u32 j = 0; j < count; ++j) {
            if (g_state.walkIds[j] != m.moduleId || m.decode == nullptr) continue;
            if (m.decode() == 0) continue;
            g_state.decodedModuleId = static_cast<u16>(m.moduleId);
            g_state.decodeSource = kSourceStacked;
            return 1;
        }
    }
    return 0;
}

int Dec_TryLinearModule(u32 flags) {
    for (const SYM_MODULE &m : g_modules.stacked) {
        if (!IsLinearRecord(m)) continue;
        // The flags must reach the module before decode, since the decode call itself takes no
        // arguments.
        if (m.setLinkage != nullptr) m.setLinkage(flags);
        if (m.decode != nullptr && m.decode() == 1) {
            g_state.decodeSource = kSourceStacked;
            g_state.decodedModuleId = static_cast<u16>(kModuleComposite1D);
            return 1;
        }
    }
    return 0;
}

int Dec_TryPdfModule() {
    for (const SYM_MODULE &m : g_modules.stacked) {
        if (!IsPdfRecord(m) || m.decode == nullptr) continue;
        // Any non-zero answer is success for this record; the linear record must answer exactly 1.
        if (m.decode() != 0) {
            g_state.decodeSource = kSourceStacked;
            g_state.decodedModuleId = static_cast<u16>(kModulePdf417);
            return 1;
        }
    }
    return 0;
}

void Dec_SetLinearLinkage(u32 flags) {
    for (const SYM_MODULE &m : g_modules.stacked) {
        if (IsLinearRecord(m) && m.setLinkage != nullptr) m.setLinkage(flags);
    }
}

// ---- Read-back by decode source.

const u8 *Dec_GetDecodedData() {
    switch (g_state.decodeSource) {
        case kSourceMatrix:
            for (int i = 0; i < kMatrixModules; ++i) {
                const SYM_MODULE &m = g_modules.matrix[i];
                // A flagged record that returns null does not end the search; the loop goes on to
                // the next match.
                if (!MatrixRecordDecoded(i) || m.getData == nullptr) continue;
                if (const u8 *p = m.getData()) return p;
            }
            return nullptr;
        case kSourceStacked:
            // The first record in the current array order that gives data answers. The module id
            // is not compared, so this relies on a record that did not decode returning null.
            for (const SYM_MODULE &m : g_modules.stacked) {
                if (m.getData == nullptr) continue;
                if (const u8 *p = m.getData()) return p;
            }
            return nullptr;
        case kSourceExternal:
            return g_modules.external.getData != nullptr ? g_modules.external.getData(g_state.extensionArgs) : nullptr;
        case kSourceOcrPostal:
            return g_state.ocrSuccess != 0 && g_modules.ocr.getData != nullptr ? g_modules.ocr.getData() : nullptr;
        default:
            return nullptr;
    }
}

int Dec_GetDecodedLength() {
    switch (g_state.decodeSource) {
        case kSourceMatrix:
            for (int i = 0; i < kMatrixModules; ++i) {
                if (!MatrixRecordDecoded(i)) continue;
                const int n = LengthOf(g_modules.matrix[i].getLength);
                // Zero and negative lengths both mean no result, so callers get 0 or a positive
                // length.
                if (n > 0) return n;
            }
            return 0;
        case kSourceStacked:
            for (const SYM_MODULE &m : g_modules.stacked) {
                const int n = LengthOf(m.getLength);
                if (n > 0) return n;
            }
            return 0;
        case kSourceExternal: {
            const int n = LengthOf(g_modules.external.getLength);
            return n > 0 ? n : 0;
        }
        case kSourceOcrPostal: {
            const int n = g_state.ocrSuccess != 0 ? LengthOf(g_modules.ocr.getLength) : 0;
            return n > 0 ? n : 0;
        }
        default:
            return 0;
    }
}

// For the matrix source the identifier comes from the same module as the data: the one
// whose id was taken as the result. That module need not be the one at the matrix index
// when a joined set completes after the last region.
void Dec_GetAimIdBySource(char *out) {
    if (out == nullptr) return;
    switch (g_state.decodeSource) {
        case kSourceStacked:
            for (const SYM_MODULE &m : g_modules.stacked) {
                // Here the id is compared as well as the length, so the identifier comes from the
                // module that was recorded as the decoder.
                if (m.moduleId != g_state.decodedModuleId || LengthOf(m.getLength) <= 0) continue;
                if (m.getAimId != nullptr) m.getAimId(out);
            }
            return;
        case kSourceMatrix:
            for (int i = 0; i < kMatrixModules; ++i) {
                const SYM_MODULE &m = g_modules.matrix[i];
                if (!MatrixRecordDecoded(i) || LengthOf(m.getLength) <= 0) continue;
                if (m.getAimId != nullptr) m.getAimId(out);
                return;
            }
            return;
        case kSourceOcrPostal:
            // Besides the success flag, the OCR index must be 0; with another index out keeps its
            // content.
            if (g_state.ocrSuccess != 0 && g_state.ocrIndex == 0 && LengthOf(g_modules.ocr.getLength) > 0 &&
                g_modules.ocr.getAimId != nullptr) {
                g_modules.ocr.getAimId(out);
            }
            return;
        default:
            return;
    }
}

void Dec_FillModuleResult(MODULE_RESULT *out) {
    if (out == nullptr) return;
    switch (g_state.decodeSource) {
        case kSourceStacked:
            for (const SYM_MODULE &m : g_modules.stacked) {
                if (LengthOf(m.getLength) <= 0) continue;
                // The search ends at the first record with a positive length, even if that record
                // has no fill slot; out is then left as it was.
                if (m.fillResult != nullptr) m.fillResult(out);
                return;
            }
            return;
        case kSourceMatrix:
            for (const SYM_MODULE &m : g_modules.matrix) {
                if (m.moduleId != g_state.decodedModuleId || LengthOf(m.getLength) <= 0) continue;
                if (m.fillResult != nullptr) m.fillResult(out);
                return;
            }
            return;
        case kSourceExternal:
            if (LengthOf(g_modules.external.getLength) > 0 && g_modules.external.fillResult != nullptr) {
                g_modules.external.fillResult(out);
            }
            return;
        case kSourceOcrPostal:
            if (LengthOf(g_modules.ocr.getLength) > 0 && g_modules.ocr.fillResult != nullptr) {
                g_modules.ocr.fillResult(out);
            }
            return;
        default:
            return;
    }
}

int Dec_GetModulePosition(int index, REGION_QUAD *out) {
    // The cast folds both bounds into one test: -1 becomes 4294967295, which is above 5.
    if (static_cast<u32>(index) > kLastLocatedMatrix) return 1;
    const SYM_MODULE &m = g_modules.matrix[index];
    if (m.getHeader == nullptr) return 0;
    // This replaces the header that the matrix walk left, so list entries appended afterwards take
    // their class from the record asked here.
    m.getHeader(&g_state.moduleHeader);
    if (g_state.moduleHeader.kind == kKindMatrix && g_state.moduleHeader.symbologyNumber == kHeaderWithoutCorners) {
        return 1;
    }
    if (m.getCorners == nullptr || out == nullptr) return 0;
    m.getCorners(out);
    return 1;
}

// ---- Result store.

void Dec_ClearResultStore() {
    RESULT_STORE &s = g_params.resultStore;
    s.storedLength[0] = 0;
    s.storedLength[1] = 0;
    s.storedQuad[0] = REGION_QUAD{};
    s.storedQuad[1] = REGION_QUAD{};
    s.storedCount = 0;
}

void Dec_ResetResultStore() {
    Dec_ClearResultStore();
    std::memset(g_params.resultStore.storedData0, 0, sizeof g_params.resultStore.storedData0);
    std::memset(g_params.resultStore.storedData1, 0, sizeof g_params.resultStore.storedData1);
}

int Dec_StoreResult(const u8 *text, i32 length, const REGION_QUAD *quad) {
    RESULT_STORE &rs = g_params.resultStore;
    // The overlap test comes first, so a second sight of the stored symbol answers 0 whatever its
    // length. It runs only with one result stored; quad must point to an outline.
    if (rs.storedCount == 1 && Geo_QuadsOverlap(&rs.storedQuad[0], quad) != 0) return 0;
    // A full store answers 1 without storing, so a third symbol is dropped and is not reported as
    // a failure.
    if (rs.storedCount < 0 || rs.storedCount > 1) return 1;
    if (length < 0 || length > kStoredResultBytes) return 0;
    const i32 slot = rs.storedCount;
    // A null text still takes a slot with its outline, and so still takes part in the overlap
    // test.
    const i32 n = text == nullptr ? 0 : length;
    rs.storedLength[slot] = n;
    rs.storedQuad[slot] = *quad;
    // The first result goes to slot 0 and storedData0, the second to slot 1 and storedData1; the
    // count rises only after the slot is filled.
    if (n > 0) std::memcpy(slot == 0 ? rs.storedData0 : rs.storedData1, text, static_cast<size_t>(n));
    ++rs.storedCount;
    return 1;
}

// ---- Typed callbacks.

void Dec_InstallCallback(int type, TypedCallback fn) {
    // Installing null empties the entry again.
    if (type >= 1 && type <= kCallbackTypes) g_callbacks[type - 1] = fn;
}

int Dec_CallTypedCallback(int type, void *data) {
    if (type < 1 || type > kCallbackTypes) return 0;
    const TypedCallback fn = g_callbacks[type - 1];
    // An answer of 0 can come from the callback itself or from an empty entry; the caller cannot
    // tell them apart.
    return fn != nullptr ? fn(data) : 0;
}

void Dec_ClearCallbacks() {
    for (TypedCallback &fn : g_callbacks) fn = nullptr;
}

// ---- Version lines.

int Dec_AppendStackedVersions(char *buf, int cap, int used) {
    // Each call receives the length reached so far and returns the new one, so the lines follow
    // one another in buf. Records of kind 0 are skipped.
    for (const SYM_MODULE &m : g_modules.stacked) used = AppendVersionLine(m.getVersion, m.kind, buf, cap, used);
    return used;
}

int Dec_AppendMatrixVersions(char *buf, int cap, int used) {
    for (const SYM_MODULE &m : g_modules.matrix) used = AppendVersionLine(m.getVersion, m.kind, buf, cap, used);
    return used;
}

int Dec_AppendOcrVersion(char *buf, int cap, int used) {
    return AppendVersionLine(g_modules.ocr.getVersion, g_modules.ocr.kind, buf, cap, used);
}

int Dec_AppendExternalVersion(char *buf, int cap, int used) {
    return AppendVersionLine(g_modules.external.getVersion, g_modules.external.kind, buf, cap, used);
}

int Dec_CollectVersions(char *buf, int cap, int used) {
    if (buf == nullptr || cap <= 0) return used - 2;
    if (used < 0) used = 0;
    used = Dec_AppendStackedVersions(buf, cap, used);
    used = Dec_AppendMatrixVersions(buf, cap, used);
    used = Dec_AppendOcrVersion(buf, cap, used);
    used = Dec_AppendExternalVersion(buf, cap, used);
    // Takes off the two blanks that follow the last line end. A single line of 20 characters
    // brings used to 24, and the answer is 22, which still counts the carriage return and line
    // feed.
    return used - 2;
}

i32 Dec_GetLastSymbologyCode() { return g_state.lastSymbologyCode; }

// ---- Status words.

void Dec_ClearStatusWords() {
    for (u32 &w : g_statusWords) w = 0;
}

void Dec_AddStatusBits(u32 bits) { g_statusWords[2] |= bits; }

u32 Dec_GetStatusWord(int i) { return i >= 0 && i < kStatusWordCount ? g_statusWords[i] : 0; }

// The modules' own words, so that a module that does not run in an image reports nothing
// left from an earlier one.
void Dec_ClearModuleWords() {
    g_lineImgOutput.decoded = 0;
    g_lineImgOutput.length = 0;
    g_aztDriver.textLength = 0;
    g_aztState.append.present = 0;
    // Assigning a fresh value clears the whole structure, so a field added to it later is cleared
    // here as well.
    g_moduleWords = MODULE_WORDS{};
}

// ---- Trace points.

void Dec_TraceLabel(const char *) {}
void Dec_TraceNote(const char *) {}
void Dec_TraceApi(const char *) {}
// The value comes back unchanged, so a call can stand inside an expression.
i32 Dec_TraceValue(i32 value) { return value; }
const void *Dec_TraceBuffer(const void *buf, i32) { return buf; }
void Dec_FilterText(u8 *, i32, i32, i32) {}
void Dec_DebugMark(const void *, i32) {}
i32 Dec_PassResult(i32 value) { return value; }

}  // namespace vexo
