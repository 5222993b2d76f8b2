// Module records and walks: the arrays as loaded, the walks, the stacked order, read-back
// by decode source, module positions, typed callbacks and status words.
#include <string>

#include "aztec_maxicode/azt_module.h"
#include "aztec_maxicode/azt_services.h"
#include "aztec_maxicode/azt_symbol.h"
#include "core/modules.h"
#include "core/multi_code.h"
#include "core/pixel.h"
#include "core/state.h"
#include "decoder_test.h"
#include "fake_modules.h"
#include "hanxin/cscn_services.h"
#include "linear_image/lineimg_module.h"
#include "linear_image/lineimg_services.h"

namespace {

using namespace vexo;
using vexo_test::CallLog;
using vexo_test::DecoderTest;
using vexo_test::Fake;
using vexo_test::LogText;

// LogText() is compared as a whole string below, so an entry left by an earlier test would fail
// the comparison. The log is emptied after the base set-up, which also drops anything logged
// there.
class ModulesTest : public DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        CallLog().clear();
    }
};

TEST_F(ModulesTest, ArraysAsLoadedHoldTheSymbologyModules) {
    struct Row {
        u32 kind, id;
        bool resets;
    };
    // Position and module id are different numbers: record 0 has id 4, while record 5 has id 3.
    // The success flags and matrixIndex go by position, decodedModuleId by id. The last row is the
    // empty record.
    const Row matrix[kMatrixModules] = {{0xC2, 4, false}, {0xC2, 5, false}, {0xC2, 6, false}, {0xC2, 7, false},
                                        {0xC2, 8, false}, {0xC2, 3, false}, {0, 0, false}};
    for (int i = 0; i < kMatrixModules; ++i) {
        EXPECT_EQ(g_modules.matrix[i].kind, matrix[i].kind) << i;
        EXPECT_EQ(g_modules.matrix[i].moduleId, matrix[i].id) << i;
        EXPECT_EQ(g_modules.matrix[i].resetForImage, nullptr) << i;
        EXPECT_EQ(g_modules.matrix[i].slot14, nullptr);
        EXPECT_EQ(g_modules.matrix[i].slot22, nullptr);
    }
    EXPECT_EQ(g_modules.matrix[6].decode, nullptr);
    EXPECT_EQ(g_modules.stacked[0].kind, 0xC2u);
    EXPECT_EQ(g_modules.stacked[0].moduleId, 2u);
    EXPECT_NE(g_modules.stacked[0].resetForImage, nullptr) << "only PDF417 resets per image";
    // The two stacked records differ in kind as well as id, and the linear lookup tested further
    // down needs both to match.
    EXPECT_EQ(g_modules.stacked[1].kind, 0xC1u);
    EXPECT_EQ(g_modules.stacked[1].moduleId, 1u);
    EXPECT_NE(g_modules.stacked[1].setLinkage, nullptr);
    EXPECT_EQ(g_modules.stacked[2].kind, 0u);
    EXPECT_EQ(g_modules.external.kind, 0u);
    EXPECT_EQ(g_modules.ocr.decode, nullptr);
}

// Fakes replace records 0 to 2. The log shows which of them were asked and in what order, so a
// walk that went on past the success would show up as an extra AZ entry.
TEST_F(ModulesTest, MatrixWalkStopsAtTheFirstSuccessAndRecordsIt) {
    Fake<0>::Matrix(0, "QR");
    Fake<1>::Matrix(1, "DM");
    Fake<2>::Matrix(2, "AZ");
    Fake<1>::S().success = 1;
    // One answer is queued, so the first walk gets 1 from DM. In the second walk DM answers 0,
    // which is what lets that walk reach AZ.
    Fake<1>::S().answers = {1};
    Fake<1>::S().header = MODULE_HEADER{0xC2, 3, ')'};
    // The result store is cleared before every module is asked.
    Fake<1>::S().onDecode = [] { EXPECT_EQ(g_params.resultStore.storedCount, 0); };
    // Preset to a non-zero count so that the check inside onDecode can only pass if the walk
    // itself clears the store.
    g_params.resultStore.storedCount = 2;
    g_state.matrixIndex = -1;
    ASSERT_EQ(Dec_WalkMatrixModules(), 1);
    EXPECT_EQ(LogText(), "decode:QR@0 decode:DM@0 ");
    EXPECT_EQ(g_state.decodeSource, kSourceMatrix);
    EXPECT_EQ(g_state.matrixIndex, 1);
    EXPECT_EQ(g_state.matrixSuccess[1], 1);
    EXPECT_EQ(g_state.matrixSuccess[0], 0);
    // The header comes from the module that succeeded, so later steps can tell the symbology
    // without going back to the record.
    EXPECT_EQ(g_state.moduleHeader.codeChar, static_cast<u32>(')'));
    // The matrix walk leaves the module id alone, whereas the stacked walk below sets it as soon
    // as a module succeeds.
    EXPECT_EQ(g_state.decodedModuleId, 0) << "set when a result is taken";

    // Nothing decodes: 0, and the source is left alone.
    CallLog().clear();
    g_state.decodeSource = kSourceNone;
    EXPECT_EQ(Dec_WalkMatrixModules(), 0);
    EXPECT_EQ(g_state.decodeSource, kSourceNone);
    EXPECT_EQ(LogText(), "decode:QR@0 decode:DM@0 decode:AZ@0 ");
}

// The order of calls follows the records, not the list: ids {1, 2, 2} ask PDF twice and then C1D,
// because each record in turn is compared with the listed ids. Ids without a record, such as 5 or
// 9, are passed over.
TEST_F(ModulesTest, StackedWalkAsksRecordsWhoseIdStandsInTheWalkList) {
    Fake<0>::Stacked(0, 0xC2, 2, "PDF");
    Fake<1>::Stacked(1, 0xC1, 1, "C1D");
    struct Case {
        std::vector<u8> ids;
        std::string log;
    };
    const Case cases[] = {
        {{2}, "decode:PDF@0 "},
        {{5, 1, 15, 9}, "decode:C1D@0 "},
        {{1, 2, 2}, "decode:PDF@0 decode:PDF@0 decode:C1D@0 "},  // twice in the list: asked twice
        {{1, 2, 5, 9}, "decode:PDF@0 decode:C1D@0 "},
        {{9}, ""},
    };
    for (const Case &c : cases) {
        CallLog().clear();
        g_state.walkCount = static_cast<u32>(c.ids.size());
        // Entries beyond the new count keep the ids of the case before. For {9} the array still
        // reads 9, 2, 5, 9, and the empty log shows that only the first walkCount entries are
        // used.
        for (size_t i = 0; i < c.ids.size() && i < 4; ++i) g_state.walkIds[i] = c.ids[i];
        EXPECT_EQ(Dec_WalkStackedModules(), 0);
        EXPECT_EQ(LogText(), c.log);
    }
    // A walk count above the list's four entries reads only the four.
    CallLog().clear();
    g_state.walkCount = 200;
    g_state.walkIds[0] = 7;
    g_state.walkIds[1] = 7;
    g_state.walkIds[2] = 7;
    // Only the fourth entry names a record here, so the single C1D call shows that the list is
    // read to its end and no further.
    g_state.walkIds[3] = 1;
    EXPECT_EQ(Dec_WalkStackedModules(), 0);
    EXPECT_EQ(LogText(), "decode:C1D@0 ");
    // Any non-zero answer is a success.
    Fake<1>::S().answers = {3};
    // The module's 3 comes back as a plain 1, and the module id is that of the record which
    // answered.
    EXPECT_EQ(Dec_WalkStackedModules(), 1);
    EXPECT_EQ(g_state.decodeSource, kSourceStacked);
    EXPECT_EQ(g_state.decodedModuleId, 1);
}

// The order is observed through the public version list, which names the stacked modules in their
// current order.
TEST_F(ModulesTest, RegionClassesReorderTheStackedRecordsAndTheOrderPersists) {
    auto versions = [] {
        vexo_test::TextOut out(512);
        EXPECT_EQ(ZPT_SE_VexoDec_Get(VEXO_ID_VERSION_LIST, &out.desc), 1);
        // The 40 characters hold the first entry (20), the line break and indent (4) and 16 of the
        // second entry, which is why the second version number is cut short in the expected
        // strings.
        return out.Text().substr(31, 40);
    };
    const std::string pdfFirst = "PDF417:     3.01.001\r\n  Composite1D:2.00";
    const std::string linearFirst = "Composite1D:2.00.017\r\n  PDF417:     3.01";
    EXPECT_EQ(versions(), pdfFirst);
    // With an empty walk list no module is asked, so reordering is the only effect of the walk
    // that this test sees.
    g_state.walkCount = 0;
    struct Step {
        i32 firstClass;
        const std::string *after;
    };
    // Class 1000 puts the linear record first and 2000 the PDF417 record; 0 keeps whatever order
    // stands. The repeated 1000 shows that the class selects an order and does not toggle it.
    const Step steps[] = {{0, &pdfFirst},           {2000, &pdfFirst}, {1000, &linearFirst},
                          {0, &linearFirst},        {1000, &linearFirst}, {2000, &pdfFirst}};
    for (const Step &s : steps) {
        g_state.regionClass[0] = s.firstClass;
        Dec_WalkStackedModules();
        EXPECT_EQ(versions(), *s.after) << "class " << s.firstClass;
    }
    // The exchange moves whole records: the linear lookup still finds its record.
    g_state.regionClass[0] = 1000;
    // The last step left PDF417 first, so this call has to make the exchange. The linkage slot
    // must travel with the id and kind, or the linear lookup would find a record it cannot use.
    Dec_OrderStackedModules();
    EXPECT_EQ(g_modules.stacked[0].moduleId, 1u);
    EXPECT_EQ(g_modules.stacked[0].kind, 0xC1u);
    EXPECT_NE(g_modules.stacked[0].setLinkage, nullptr);
}

// The records are installed in the reverse of their loaded order, so a lookup relying on a fixed
// position would reach the wrong one.
TEST_F(ModulesTest, LinearAndPdfLookupsFindTheirRecordsWherever) {
    Fake<0>::Stacked(0, 0xC1, 1, "C1D");
    Fake<1>::Stacked(1, 0xC2, 2, "PDF");
    EXPECT_EQ(Dec_TryLinearModule(5), 0);
    // The linkage is handed over before the decode, so the module already has it when it runs.
    EXPECT_EQ(LogText(), "link:C1D=5 decode:C1D@0 ");
    CallLog().clear();
    Dec_SetLinearLinkage(0);
    EXPECT_EQ(LogText(), "link:C1D=0 ") << "no decode";
    Fake<0>::S().answers = {2};
    EXPECT_EQ(Dec_TryLinearModule(7), 0) << "only an answer of 1 counts for the linear module";
    Fake<0>::S().answers = {1};
    EXPECT_EQ(Dec_TryLinearModule(7), 1);
    EXPECT_EQ(g_state.decodedModuleId, 1);
    EXPECT_EQ(g_state.decodeSource, kSourceStacked);
    // The PDF417 lookup takes any non-zero answer, here 5, while the linear lookup above refused a
    // 2.
    Fake<1>::S().answers = {5};
    EXPECT_EQ(Dec_TryPdfModule(), 1);
    EXPECT_EQ(g_state.decodedModuleId, 2);
    // A record of the right id but the wrong kind is not the linear module.
    Fake<0>::Stacked(0, 0xC2, 1, "odd");
    // The fake would succeed if asked. The 0 and the empty log therefore show that neither the
    // linkage nor the decode slot was called.
    Fake<0>::S().answers = {1};
    CallLog().clear();
    EXPECT_EQ(Dec_TryLinearModule(5), 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(ModulesTest, ReadBackFollowsTheDecodeSource) {
    Fake<0>::Stacked(0, 0xC2, 2, "PDF");
    Fake<1>::Stacked(1, 0xC1, 1, "C1D");
    Fake<1>::S().text = "linear";
    Fake<1>::S().decoded = true;
    Fake<1>::S().aim[1] = 'C';
    // Source 1: the first stacked record with data, whatever its id.
    g_state.decodeSource = kSourceStacked;
    // Deliberately the id of the record without data: text and length are still found in the
    // linear record, but the identifier is looked up by id and so is not written.
    g_state.decodedModuleId = 2;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dec_GetDecodedData())), "linear");
    EXPECT_EQ(Dec_GetDecodedLength(), 6);
    // The identifier is three characters without a terminator, so the strings are built with an
    // explicit length. The x filling reveals whether anything was written.
    char aim[3] = {'x', 'x', 'x'};
    Dec_GetAimIdBySource(aim);
    EXPECT_EQ(std::string(aim, 3), "xxx") << "the identifier only from the record with the module id";
    g_state.decodedModuleId = 1;
    Dec_GetAimIdBySource(aim);
    EXPECT_EQ(std::string(aim, 3), "]C1");
    MODULE_RESULT r{};
    Dec_FillModuleResult(&r);
    EXPECT_EQ(r.length, 6u);

    // Source 2: the matrix record that succeeded with the module id taken.
    g_reported[kReportedDataMatrix] = REPORTED_RESULT{reinterpret_cast<const u8 *>("dm-text"),
                                                      reinterpret_cast<const u8 *>("]d1"), 7, 0};
    g_reported[kReportedQr] = REPORTED_RESULT{reinterpret_cast<const u8 *>("qr"), reinterpret_cast<const u8 *>("]Q1"),
                                              2, 0};
    g_state.decodeSource = kSourceMatrix;
    // Id 5 belongs to record 1, so matrixSuccess[1] decides. Record 0's flag and matrixIndex 0
    // both point to QR, and following either would return "qr".
    g_state.decodedModuleId = 5;
    g_state.matrixIndex = 0;  // a later region's module; the result was taken for Data Matrix
    g_state.matrixSuccess[0] = 1;
    EXPECT_EQ(Dec_GetDecodedData(), nullptr) << "Data Matrix did not succeed in this image";
    EXPECT_EQ(Dec_GetDecodedLength(), 0);
    g_state.matrixSuccess[1] = 1;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dec_GetDecodedData())), "dm-text");
    EXPECT_EQ(Dec_GetDecodedLength(), 7);
    Dec_GetAimIdBySource(aim);
    EXPECT_EQ(std::string(aim, 3), "]d1");
    Dec_FillModuleResult(&r);
    EXPECT_EQ(r.symbologyBit, 0x8u);
    EXPECT_EQ(r.length, 7u);

    // Other sources, or no module answering.
    for (u8 source : {u8{0}, u8{3}, u8{4}, u8{9}}) {
        g_state.decodeSource = source;
        EXPECT_EQ(Dec_GetDecodedData(), nullptr) << int{source};
        EXPECT_EQ(Dec_GetDecodedLength(), 0) << int{source};
        // The buffer keeps its content when no record answers, so a caller has to preset it if it
        // needs a defined identifier.
        char same[3] = {'a', 'b', 'c'};
        Dec_GetAimIdBySource(same);
        EXPECT_EQ(std::string(same, 3), "abc");
    }
}

const u8 *OcrData() { return reinterpret_cast<const u8 *>("ocr"); }
int OcrLength() { return -4; }
// Answers only when handed g_state.extensionArgs, so reading "ext" back also proves that the
// stored argument was passed on.
const u8 *ExternalData(void *args) {
    return args == g_state.extensionArgs ? reinterpret_cast<const u8 *>("ext") : nullptr;
}
int ExternalLength() { return 3; }

TEST_F(ModulesTest, ExtensionSourcesReadTheirRecords) {
    EXT_MODULE ext{};
    ext.kind = 0xC2;
    ext.getData = ExternalData;
    ext.getLength = ExternalLength;
    Test_InstallExternalModule(&ext);
    // The external record is read as soon as it is the source; the OCR record further down also
    // needs ocrSuccess.
    g_state.decodeSource = kSourceExternal;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dec_GetDecodedData())), "ext");
    EXPECT_EQ(Dec_GetDecodedLength(), 3);
    SYM_MODULE ocr{};
    ocr.getData = OcrData;
    ocr.getLength = OcrLength;
    Test_InstallOcrModule(&ocr);
    g_state.decodeSource = kSourceOcrPostal;
    EXPECT_EQ(Dec_GetDecodedData(), nullptr) << "only after the OCR stage succeeded";
    g_state.ocrSuccess = 1;
    EXPECT_NE(Dec_GetDecodedData(), nullptr);
    EXPECT_EQ(Dec_GetDecodedLength(), 0) << "a negative length counts as 0";
}

TEST_F(ModulesTest, ModulePositionOfTheMatrixRecordThatDecoded) {
    Fake<0>::Matrix(0, "QR");
    Fake<0>::S().symbols = {{"x", vexo_test::Square(10, 20, 30)}};
    Fake<0>::S().decoded = true;
    // Index 6 is the empty last record and the others lie outside the array. All answer 1, so the
    // return value alone does not tell a caller that corners were filled in.
    for (int index : {6, -1, 7, 1000}) {
        REGION_QUAD q{};
        EXPECT_EQ(Dec_GetModulePosition(index, &q), 1) << index;
        EXPECT_EQ(q.c[3].x, 0) << "left cleared";
    }
    REGION_QUAD q{};
    ASSERT_EQ(Dec_GetModulePosition(0, &q), 1);
    // Corner 3 is the bottom right one: 10 + 30 = 40 across and 20 + 30 = 50 down.
    EXPECT_EQ(q.c[3].x, 40);
    EXPECT_EQ(q.c[3].y, 50);
    // A header {0xC2, 9} answers without corners.
    Fake<0>::S().header = MODULE_HEADER{0xC2, 9, 'x'};
    REGION_QUAD untouched{};
    EXPECT_EQ(Dec_GetModulePosition(0, &untouched), 1);
    EXPECT_EQ(untouched.c[3].x, 0);
    // Missing header or corner slot: 0.
    Test_InstallMatrixModule(0, nullptr);
    EXPECT_EQ(Dec_GetModulePosition(0, &q), 0);
    // A copy of the loaded record with just the corner slot removed, so the 0 can only come from
    // that slot.
    SYM_MODULE r = kDefaultModules.matrix[1];
    r.getCorners = nullptr;
    Test_InstallMatrixModule(1, &r);
    EXPECT_EQ(Dec_GetModulePosition(1, &q), 0);
}

int CallbackEcho(void *data) { return *static_cast<int *>(data); }

TEST_F(ModulesTest, TypedCallbacksAnswerOnlyForInstalledTypes) {
    int value = 42;
    // Runs past both ends of the type range, so types outside it must be answered with 0 as well.
    for (int type = -1; type <= 9; ++type) EXPECT_EQ(Dec_CallTypedCallback(type, &value), 0) << type;
    Dec_InstallCallback(3, CallbackEcho);
    Dec_InstallCallback(0, CallbackEcho);
    // Installing types 0 and 8 has no effect that a call can see: both still answer 0 below,
    // although the same function answers 42 under type 3.
    Dec_InstallCallback(8, CallbackEcho);
    EXPECT_EQ(Dec_CallTypedCallback(3, &value), 42);
    EXPECT_EQ(Dec_CallTypedCallback(8, &value), 0);
    EXPECT_EQ(Dec_CallTypedCallback(0, &value), 0);
    // The PDF417 record installs types 1 and 2 at every image; its readers find nothing yet.
    Dec_ResetModulesForImage();
    int request[16] = {};
    EXPECT_EQ(Dec_CallTypedCallback(1, request), 0);
    EXPECT_EQ(Dec_CallTypedCallback(2, request), 0);
}

TEST_F(ModulesTest, StatusWordsCollectBitsUntilCleared) {
    Dec_AddStatusBits(0x5);
    Dec_AddStatusBits(0x12);
    // Bits are merged into word 2: 0x5 and 0x12 give 0x17. Word 0 stays 0, and index -1 is
    // answered with 0.
    EXPECT_EQ(Dec_GetStatusWord(2), 0x17u);
    EXPECT_EQ(Dec_GetStatusWord(0), 0u);
    EXPECT_EQ(Dec_GetStatusWord(11), 0u);
    EXPECT_EQ(Dec_GetStatusWord(-1), 0u);
    Dec_ClearStatusWords();
    EXPECT_EQ(Dec_GetStatusWord(2), 0u);
}

// The words cleared at the start of every image are the ones each module reports its result
// from: a module that does not run in the next image reports nothing of the last one.
TEST_F(ModulesTest, ModuleWordsClearedPerImageAreTheModulesResultWords) {
    // Static because g_aztDriver.text is left pointing at it when the test ends.
    static u8 text[16] = "0123456789";
    struct Row {
        const char *what;
        i32 *word;
        int (*reported)();  // what the module reports while the other words stay set
    };
    const Row rows[] = {
        {"linear decoded flag", &g_lineImgOutput.decoded, [] { return LineImg_GetResultText() != nullptr ? 1 : 0; }},
        {"linear length", &g_lineImgOutput.length, [] { return LineImg_GetResultLength(); }},
        {"Aztec text length", &g_aztDriver.textLength, [] { return Azt_GetResultLength(); }},
        {"Aztec append flag", &g_aztState.append.present, [] { return static_cast<int>(g_aztState.append.present); }},
        {"Han Xin decoded flag", &g_moduleWords.csCode[0], [] { return CSCN_GetResultLength(); }},
        {"Han Xin total length", &g_moduleWords.csCode[1], [] { return CSCN_GetResultLength(); }},
    };
    for (const Row &r : rows) {
        // One clear empties the words of all modules together, so everything is set again for each
        // row.
        g_lineImgOutput.decoded = 1;
        g_lineImgOutput.length = 4;
        g_aztDriver.status = kAztStatusRead;
        g_aztDriver.text = text;
        g_aztDriver.textLength = 4;
        g_aztState.append.present = 1;
        g_moduleWords.csCode[0] = 1;
        g_moduleWords.csCode[1] = 4;
        // Without a non-zero report beforehand, the 0 after clearing would prove nothing.
        ASSERT_NE(r.reported(), 0) << r.what;
        Dec_ClearModuleWords();
        EXPECT_EQ(*r.word, 0) << r.what;
        EXPECT_EQ(r.reported(), 0) << r.what;
    }
    // What is not a result word stays.
    EXPECT_EQ(g_aztDriver.status, kAztStatusRead);
    EXPECT_EQ(g_aztDriver.text, text);
}

TEST_F(ModulesTest, ModuleResetRunsMatrixThenStackedResets) {
    Fake<0>::Matrix(0, "QR");
    Fake<1>::Matrix(4, "HX");
    Fake<2>::Stacked(0, 0xC2, 2, "PDF");
    Fake<3>::Stacked(1, 0xC1, 1, "C1D");
    g_state.matrixSuccess[4] = 1;
    Fake<2>::S().onDecode = nullptr;
    bool flagsClearedBeforeStacked = false;
    // The stacked reset sees the success flags already cleared.
    SYM_MODULE pdf = g_modules.stacked[0];
    // The reset slot is a plain function pointer, so its lambda cannot capture the local flag and
    // reaches it through this static pointer.
    static bool *seen = nullptr;
    seen = &flagsClearedBeforeStacked;
    pdf.resetForImage = [] {
        // The replaced slot no longer runs the fake's own reset, so it writes the log entry itself
        // to keep the order checkable.
        CallLog().push_back("reset:PDF");
        *seen = g_state.matrixSuccess[4] == 0;
    };
    Test_InstallStackedModule(0, &pdf);
    g_state.decodeSource = kSourceMatrix;
    g_state.matrixIndex = 3;
    g_state.decodedModuleId = 7;
    g_multiList.entryCount = 3;
    // A class far up the table, to show that the counts are cleared well beyond the first few.
    g_multiList.classCount[39] = 2;
    Dec_ResetModulesForImage();
    EXPECT_EQ(LogText(), "reset:QR reset:HX reset:PDF reset:C1D ");
    EXPECT_TRUE(flagsClearedBeforeStacked);
    EXPECT_EQ(g_state.decodeSource, kSourceNone);
    // None is -1 here because 0 is a valid record position; the module id can use 0, which no
    // loaded module has.
    EXPECT_EQ(g_state.matrixIndex, -1);
    EXPECT_EQ(g_state.ocrIndex, -1);
    EXPECT_EQ(g_state.decodedModuleId, 0);
    EXPECT_EQ(g_multiList.entryCount, 0);
    EXPECT_EQ(g_multiList.classCount[39], 0);
}

}  // namespace
