// Module adapters: the decode pattern with its enable tests and length limits, the status
// words, result summaries, append getters, headers and version lines.
#include <cstring>
#include <string>

#include "core/adapters.h"
#include "core/adapters_records.h"
#include "core/modules.h"
#include "core/multi_code.h"
#include "core/params.h"
#include "core/state.h"
#include "decoder_test.h"
#include "linear_image/lineimg_module.h"
#include "locate/finder.h"
#include "pdf417/pdf417_state.h"

namespace {

using namespace vexo;
using vexo_test::DecoderTest;
using vexo_test::TextOut;

// A scripted decoder entry behind an adapter row.
struct Entry {
    // A result of 1 means decoded for the adapters tested here, except Data Matrix, which takes 0
    // as success, so its cases override this default.
    int answer = 1;
    int length = 0;
    // Counted on entry, so a test can tell a decoder that was never reached from one that ran and
    // had its result refused.
    int calls = 0;
    // Read through the row's useAltSlot; nonzero makes the QR adapter check the length against the
    // Micro QR window instead of the QR one.
    int micro = 0;
};
// Adapter rows hold plain function pointers that carry no context, so the script has to live in a
// global that the three functions below can reach.
Entry g_entry;
int EntryDecode() {
    ++g_entry.calls;
    return g_entry.answer;
}
int EntryLength() { return g_entry.length; }
int EntryIsMicro() { return g_entry.micro; }

// The adapter row of module a with the decoder faked.
ADAPTER_DESC Faked(int a) {
    // The row is copied before it is changed, so the shared g_adapterDesc table keeps its real
    // decoders for the tests that go through g_modules.
    ADAPTER_DESC d = g_adapterDesc[a];
    d.entry = EntryDecode;
    d.resultLength = EntryLength;
    // A null useAltSlot means the row has a single length window. Filling it in regardless would
    // give such rows an alternate slot they do not have.
    if (d.useAltSlot != nullptr) d.useAltSlot = EntryIsMicro;
    return d;
}

// Packs a length word: minimum in the low 16 bits, maximum in the high 16. Window(1, 9) is
// 0x00090001, and 65535 is the largest maximum that fits. A minimum above 65535 would spill into
// the maximum.
u32 Window(u32 min, u32 max) { return min | (max << 16); }

class AdaptersTest : public DecoderTest {
protected:
    // The script is a global and outlives a test, so it is put back to its defaults after the base
    // fixture has set up the decoder.
    void SetUp() override {
        DecoderTest::SetUp();
        g_entry = Entry{};
    }
};

// Each case enables one symbology word, sets one length window and runs a faked row through
// Sym_DecodeThrough. A length inside the window, both ends included, gives status 0. One outside
// gives status 11 and answer 0, even though the decoder itself reported success.
TEST_F(AdaptersTest, LengthWindowDecidesBetweenSuccessAndStatus11) {
    struct Case {
        const char *what;
        int adapter;
        int flags;     // enabled word
        // Kept apart from the enabled word because the two can belong to different symbologies:
        // the Micro QR cases enable kSymQr but set the window in kSlotMicroQr.
        int slot;      // length word set to the window
        int micro;     // the QR decoder reports a Micro QR
        u32 min, max;
        int length;
        // What Sym_DecodeThrough returns, not what the scripted decoder answers. For Data Matrix
        // the two are opposite: the decoder's 0 becomes a 1 here.
        int answer;
        i32 status;
        // QR rows expect 0 even after a success. The other rows expect their code even when the
        // length is refused: Data Matrix with 3833 bytes ends with status 11 and code 261.
        i32 code;  // lastSymbologyCode afterwards
    };
    const Case cases[] = {
        {"QR 10 bytes, window 1-9", kAdapterQr, kSymQr, kSlotQr, 0, 1, 9, 10, 0, 11, 0},
        {"QR 9 bytes, window 1-9", kAdapterQr, kSymQr, kSlotQr, 0, 1, 9, 9, 1, 0, 0},
        {"QR 1 byte, window 1-9", kAdapterQr, kSymQr, kSlotQr, 0, 1, 9, 1, 1, 0, 0},
        {"QR 0 bytes, window 1-9", kAdapterQr, kSymQr, kSlotQr, 0, 1, 9, 0, 0, 11, 0},
        {"Micro QR uses its own window with only QR on", kAdapterQr, kSymQr, kSlotMicroQr, 1, 1, 5, 6, 0, 11, 0},
        {"Micro QR inside its window", kAdapterQr, kSymQr, kSlotMicroQr, 1, 1, 5, 5, 1, 0, 0},
        {"QR enabled through the Micro QR word", kAdapterQr, kSymMicroQr, kSlotQr, 0, 1, 50, 5, 1, 0, 0},
        {"Data Matrix 3832 bytes", kAdapterDataMatrix, kSymDataMatrix, kSlotDataMatrix, 0, 1, 3832, 3832, 1, 0, 261},
        {"Data Matrix 3833 bytes", kAdapterDataMatrix, kSymDataMatrix, kSlotDataMatrix, 0, 1, 3832, 3833, 0, 11, 261},
        {"Han Xin minimum 4", kAdapterCsCode, kSymCsCode, kSlotCsCode, 0, 4, 100, 3, 0, 11, 263},
        {"MicroPDF417", kAdapterMicroPdf417, kSymMicroPdf417, kSlotMicroPdf417, 0, 2, 2, 2, 1, 0, 257},
        {"PDF417 window 65535", kAdapterPdf417, kSymPdf417, kSlotPdf417, 0, 0, 65535, 65535, 1, 0, 256},
        {"PDF417 above", kAdapterPdf417, kSymPdf417, kSlotPdf417, 0, 5, 10, 11, 0, 11, 256},
        {"negative length", kAdapterPdf417, kSymPdf417, kSlotPdf417, 0, 0, 10, -1, 0, 11, 256},
    };
    for (const Case &c : cases) {
        // Without a full reset the enabled words of earlier cases would stay set, and the case
        // that enables QR through the Micro QR word alone would prove nothing.
        Test_ResetDecoderStatics();
        g_entry = Entry{};
        g_params.flagsWord[c.flags] = kFlagEnabled;
        g_params.lengthWord[c.slot] = Window(c.min, c.max);
        // The fake has to signal success in the way the adapter expects, or the Data Matrix cases
        // would fail at the decoder's answer and never get to the length check.
        g_entry.answer = c.adapter == kAdapterDataMatrix ? 0 : 1;
        g_entry.length = c.length;
        g_entry.micro = c.micro;
        const ADAPTER_DESC d = Faked(c.adapter);
        EXPECT_EQ(Sym_DecodeThrough(&d), c.answer) << c.what;
        EXPECT_EQ(g_adapterStatus[c.adapter], c.status) << c.what;
        EXPECT_EQ(g_state.lastSymbologyCode, c.code) << c.what;
        if (c.adapter == kAdapterPdf417) {
            // PDF417 keeps its status in two places, the adapter status table and its reported
            // result, and both have to show the same value after a success as well as after a
            // refusal.
            EXPECT_EQ(g_reported[kReportedPdf417].status, c.status) << "both PDF417 status words: " << c.what;
        }
    }
}

// MaxiCode and Composite1D have no length window. 100000 is beyond what a 16-bit maximum could
// express, so it would be refused if a window were applied by mistake.
TEST_F(AdaptersTest, ModulesWithoutLengthLimitsAcceptAnyLength) {
    g_params.flagsWord[kSymMaxiCode] = kFlagEnabled;
    for (int length : {0, 1, 150, 100000}) {
        g_entry.length = length;
        ADAPTER_DESC maxi = Faked(kAdapterMaxiCode);
        maxi.enabled = nullptr;  // the bulls-eye finder's flag is tested below
        EXPECT_EQ(Sym_DecodeThrough(&maxi), 1) << length;
        EXPECT_EQ(g_adapterStatus[kAdapterMaxiCode], 0);
        EXPECT_EQ(g_state.lastSymbologyCode, 262);
        const ADAPTER_DESC linear = Faked(kAdapterComposite1D);
        EXPECT_EQ(Sym_DecodeThrough(&linear), 1) << length;
        // The 262 is left over from the MaxiCode decode just above. The faked linear entry writes
        // no code, so finding it unchanged shows that the adapter leaves the word alone.
        EXPECT_EQ(g_state.lastSymbologyCode, 262) << "the linear module writes its own code";
    }
}

// The stages build on each other: enable words and finder flags set early stay set, and the call
// counter is cleared between stages so that each one counts from zero.
TEST_F(AdaptersTest, DisabledOrRefusedModulesNeverCallTheirDecoder) {
    // Disabled: status -1, answer 0, entry not called.
    for (int a : {kAdapterQr, kAdapterDataMatrix, kAdapterAztec, kAdapterMaxiCode, kAdapterCsCode,
                  kAdapterMicroPdf417, kAdapterPdf417}) {
        // Starting from 0 makes sure that the -1 checked below was written by this call and is not
        // a leftover.
        g_adapterStatus[a] = 0;
        const ADAPTER_DESC d = Faked(a);
        EXPECT_EQ(Sym_DecodeThrough(&d), 0) << a;
        EXPECT_EQ(g_adapterStatus[a], -1) << a;
    }
    EXPECT_EQ(g_entry.calls, 0);
    // Aztec and MaxiCode need their finder's candidate flag besides the enable bit.
    g_params.flagsWord[kSymAztec] = kFlagEnabled;
    g_params.flagsWord[kSymMaxiCode] = kFlagEnabled;
    const ADAPTER_DESC az = Faked(kAdapterAztec);
    const ADAPTER_DESC mx = Faked(kAdapterMaxiCode);
    // Both enable bits are on but neither finder has reported a candidate, so both adapters still
    // refuse without calling the decoder.
    EXPECT_EQ(Sym_DecodeThrough(&az), 0);
    EXPECT_EQ(Sym_DecodeThrough(&mx), 0);
    EXPECT_EQ(g_entry.calls, 0);
    // The scripted length is 0, so the window must start at 0 for Aztec to succeed further down.
    // Setting it before the finder flags leaves the missing Aztec flag as the reason for the next
    // refusal.
    g_params.lengthWord[kSlotAztec] = Window(0, 100);
    g_finderState.success[kFinderIdMaxiCode] = 1;
    EXPECT_EQ(Sym_DecodeThrough(&az), 0) << "the MaxiCode flag does not open Aztec";
    EXPECT_EQ(Sym_DecodeThrough(&mx), 1);
    g_finderState.success[kFinderIdAztec] = 1;
    EXPECT_EQ(Sym_DecodeThrough(&az), 1);
    // One call from MaxiCode and one from Aztec; the refused attempts before them added nothing.
    EXPECT_EQ(g_entry.calls, 2);
    g_entry.calls = 0;
    // A first decodeRecord byte above 64 refuses PDF417 and Composite1D without a change.
    g_params.flagsWord[kSymPdf417] = kFlagEnabled;
    // The minimum is 0 because the scripted length is still 0; with a minimum of 1 the accepted
    // decode below would end in status 11.
    g_params.lengthWord[kSlotPdf417] = Window(0, 100);
    for (int a : {kAdapterPdf417, kAdapterComposite1D}) {
        const ADAPTER_DESC d = Faked(a);
        // 11 serves as a marker. A disabled module would overwrite it with -1, so its survival
        // shows that this refusal returns before any status is written.
        g_adapterStatus[a] = 11;
        g_state.decodeRecord[0] = 65;
        EXPECT_EQ(Sym_DecodeThrough(&d), 0);
        EXPECT_EQ(g_adapterStatus[a], 11) << "nothing changed";
        EXPECT_EQ(g_entry.calls, 0);
        // 64 is the highest byte value that still lets the decoder run; 65 is the first that stops
        // it.
        g_state.decodeRecord[0] = 64;
        EXPECT_EQ(Sym_DecodeThrough(&d), 1);
        EXPECT_EQ(g_entry.calls, 1);
        g_entry.calls = 0;
    }
    // Data Matrix counts only an answer of 0 as decoded.
    g_params.flagsWord[kSymDataMatrix] = kFlagEnabled;
    // The window admits length 0, so the refusals below come from the decoder's answer and not
    // from the length, which would give status 11 instead of -1.
    g_params.lengthWord[kSlotDataMatrix] = Window(0, 100);
    const ADAPTER_DESC dm = Faked(kAdapterDataMatrix);
    // 1 is success for the other adapters but a failure here. Together with -100 and 5 it shows
    // that the test is for exactly zero, not for the sign.
    for (int answer : {1, -100, 5}) {
        g_entry.answer = answer;
        EXPECT_EQ(Sym_DecodeThrough(&dm), 0) << answer;
        EXPECT_EQ(g_adapterStatus[kAdapterDataMatrix], -1);
    }
}

// A line is a name field padded to 12 characters followed by an 8-character version. The return
// value is the number of characters written, and no terminator is added.
TEST_F(AdaptersTest, VersionLinesAreTwentyCharactersCutToTheLength) {
    // Indexed by adapter number, so the order must follow the kAdapter constants. An adapter added
    // without its line would leave a null pointer here, which the string comparisons below would
    // read.
    const char *lines[kAdapterCount] = {"QRCode:     3.04.000", "DataMatrix: 2.03.015", "AztecCode:  1.04.008",
                                        "MaxiCode:   2.00.001", "CS Code:    2.00.019", "MicroPDF417:1.00.002",
                                        "PDF417:     3.01.001", "Composite1D:2.00.017"};
    for (int a = 0; a < kAdapterCount; ++a) {
        char buf[32];
        // The '#' fill shows exactly where writing stopped.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(Sym_FormatVersion(&g_adapterDesc[a], buf, 32), 20) << a;
        EXPECT_EQ(std::string(buf, 20), lines[a]);
        EXPECT_EQ(buf[20], '#') << "no terminator";
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(Sym_FormatVersion(&g_adapterDesc[a], buf, 5), 5);
        // Six characters are compared on purpose: five of the line and the first untouched byte,
        // as in "QRCod#".
        EXPECT_EQ(std::string(buf, 6), std::string(lines[a], 5) + "#");
        // A zero or negative length and a null buffer all answer 0 characters.
        EXPECT_EQ(Sym_FormatVersion(&g_adapterDesc[a], buf, 0), 0);
        EXPECT_EQ(Sym_FormatVersion(&g_adapterDesc[a], buf, -3), 0);
        EXPECT_EQ(Sym_FormatVersion(&g_adapterDesc[a], nullptr, 20), 0);
    }
    // Through the records' slots too.
    char buf[20];
    // The buffer has exactly 20 bytes and no room for a terminator, which is enough because the
    // slot writes none.
    EXPECT_EQ(g_modules.matrix[5].getVersion(buf, 20), 20);
    EXPECT_EQ(std::string(buf, 20), "MicroPDF417:1.00.002");
}

// The list puts PDF417 and Composite1D ahead of the matrix modules, unlike the adapter numbering.
// Its length is 29 for the banner line with its line breaks plus 8 lines of 24, which makes 221.
TEST_F(AdaptersTest, VersionListBytesAndTruncation) {
    const std::string full =
        "\r\nVexo Ver:     4.10.001B00\r\n  PDF417:     3.01.001\r\n  Composite1D:2.00.017\r\n  "
        "QRCode:     3.04.000\r\n  DataMatrix: 2.03.015\r\n  AztecCode:  1.04.008\r\n  "
        "MaxiCode:   2.00.001\r\n  CS Code:    2.00.019\r\n  MicroPDF417:1.00.002\r\n";
    // The capacities 222 and 223 and the cut at 218 below are worked out from this length, so a
    // changed version line should stop the test here first.
    ASSERT_EQ(full.size(), 221u);
    struct Case {
        u32 capacity;
        std::string text;
    };
    // The text limit is the capacity less one for the terminator. A text that reaches the limit is
    // cut to the limit less 3 and gets three dots: capacity 20 gives limit 19, so 16 characters
    // and the dots. With a limit of 3 or less it is simply cut.
    const Case cases[] = {
        {512, full},
        {223, full},                                    // limit 222: the whole text fits
        {222, full.substr(0, 218) + "..."},             // limit 221 = the length: cut
        {20, "\r\nVexo Ver:     ..."},
        {5, "\r..."},
        {4, "\r\nV"},  // limit 3: no dots
        {1, ""},
    };
    for (const Case &c : cases) {
        TextOut out(c.capacity);
        ASSERT_EQ(ZPT_SE_VexoDec_Get(VEXO_ID_VERSION_LIST, &out.desc), 1);
        EXPECT_EQ(out.Text(), c.text) << "capacity " << c.capacity;
        EXPECT_EQ(out.desc.length, c.text.size());
        EXPECT_EQ(out.bytes[c.text.size()], 0) << "terminator";
        EXPECT_EQ(out.bytes[c.capacity], '#') << "nothing past the capacity";
    }
}

TEST_F(AdaptersTest, FillResultReportsOnlyATakenResult) {
    // Static because g_reported stores the bare pointers, and the result is later compared by
    // address: the summary points at the reported text itself.
    static const u8 text[] = "text";
    static const u8 aim[] = "]d1";
    MODULE_RESULT r{};
    // Nothing reported: zeros.
    r.kind = 99;
    // The 99 put in beforehand shows that fillResult clears the record when there is nothing to
    // report, rather than leaving old values in it.
    g_modules.matrix[1].fillResult(&r);
    EXPECT_EQ(r.kind, 0u);
    // Reported data without a length, or a length without data: zeros.
    g_reported[kReportedDataMatrix] = REPORTED_RESULT{text, aim, 0, 0};
    g_modules.matrix[1].fillResult(&r);
    EXPECT_EQ(r.kind, 0u);
    g_reported[kReportedDataMatrix] = REPORTED_RESULT{nullptr, aim, 4, 0};
    g_modules.matrix[1].fillResult(&r);
    EXPECT_EQ(r.kind, 0u);
    g_reported[kReportedDataMatrix] = REPORTED_RESULT{text, aim, 4, 0};
    g_modules.matrix[1].fillResult(&r);
    EXPECT_EQ(r.kind, 0xC2u);
    EXPECT_EQ(r.symbologyBit, 0x8u);
    EXPECT_EQ(r.data, text);
    EXPECT_EQ(r.length, 4u);
    EXPECT_EQ(r.status, 0);
    // The identifier is three characters without a terminator, so the array is exactly that long
    // and the string is built with an explicit length.
    char out[3] = {};
    g_modules.matrix[1].getAimId(out);
    EXPECT_EQ(std::string(out, 3), "]d1");
    EXPECT_EQ(g_modules.matrix[1].getData(), text);
    EXPECT_EQ(g_modules.matrix[1].getLength(), 4);
    // MicroPDF417 fills whenever its reported status is not -1.
    g_reported[kReportedMicroPdf417] = REPORTED_RESULT{nullptr, nullptr, 0, 0};
    // Null data and length 0 would give an empty summary for Data Matrix. Here a status of 0 alone
    // is enough to fill it.
    g_modules.matrix[5].fillResult(&r);
    EXPECT_EQ(r.kind, 0xC2u);
    EXPECT_EQ(r.symbologyBit, 0x400u);
    EXPECT_EQ(g_modules.matrix[5].getStatus(), 0);
    // Composite1D: zeros while its status word is -1.
    g_modules.stacked[1].fillResult(&r);
    // The record still held 0xC2 from the MicroPDF417 summary, so the zero shows that Composite1D
    // cleared it.
    EXPECT_EQ(r.kind, 0u);
    g_adapterStatus[kAdapterComposite1D] = 0;
    g_modules.stacked[1].fillResult(&r);
    EXPECT_EQ(r.kind, 0xC1u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.extra, 0u);
    // The list reset puts every reported word back.
    Dec_ResetMultiResultList();
    // A status of -1 is the "nothing reported" value that the summaries test for, so the reset has
    // to restore -1 and not 0.
    EXPECT_EQ(g_reported[kReportedDataMatrix].data, nullptr);
    EXPECT_EQ(g_reported[kReportedDataMatrix].status, -1);
    EXPECT_EQ(g_modules.matrix[5].getStatus(), -1);
}

TEST_F(AdaptersTest, AppendGettersAnswerNothingBeforeADecode) {
    struct Row {
        int record;
        int adapter;
        int fileIdLength;  // after a decode
    };
    const Row rows[] = {{0, kAdapterQr, 1}, {1, kAdapterDataMatrix, 2}, {4, kAdapterCsCode, 1}};
    for (const Row &r : rows) {
        const SYM_MODULE &m = g_modules.matrix[r.record];
        // -1 stands for no decode. The getters must then answer 0 whatever the decoders' own state
        // holds.
        g_adapterStatus[r.adapter] = -1;
        EXPECT_EQ(m.getAppendPresent(), 0);
        EXPECT_EQ(m.getFileIdLength(), 0) << r.record;
        EXPECT_EQ(m.getFileIdItem(0), 0);
        g_adapterStatus[r.adapter] = 0;
        EXPECT_EQ(m.getFileIdLength(), r.fileIdLength) << r.record;
    }
    // Han Xin answers only after status 0; the others after anything but -1.
    g_adapterStatus[kAdapterCsCode] = 11;
    // Status 11 means the symbol was read but its length refused. Han Xin treats that as no
    // result, while QR below still reports its file id length.
    EXPECT_EQ(g_modules.matrix[4].getFileIdLength(), 0);
    g_adapterStatus[kAdapterQr] = 11;
    EXPECT_EQ(g_modules.matrix[0].getFileIdLength(), 1);
    g_adapterStatus[kAdapterPdf417] = 0;
    // PDF417 has 16 file id items, numbered 0 to 15, so 16 and -1 are the nearest indexes outside
    // the range and must answer 0.
    EXPECT_EQ(g_modules.stacked[0].getFileIdLength(), 16);
    EXPECT_EQ(g_modules.stacked[0].getFileIdItem(16), 0);
    EXPECT_EQ(g_modules.stacked[0].getFileIdItem(-1), 0);
    // Records without append slots.
    for (int i : {2, 3, 5}) EXPECT_EQ(g_modules.matrix[i].getAppendPresent, nullptr) << i;
}

TEST_F(AdaptersTest, HeadersAndCorners) {
    struct Row {
        int record;
        u32 number, codeChar;
    };
    // The symbology numbers do not follow the record order: record 1 has number 3 and record 2 has
    // number 2. They cannot be derived from the index.
    const Row rows[] = {{0, 1, '\''}, {1, 3, ')'}, {2, 2, '('}, {3, 4, '*'}, {4, 7, '+'}, {5, 10, '0'}};
    for (const Row &r : rows) {
        MODULE_HEADER h{};
        g_modules.matrix[r.record].getHeader(&h);
        EXPECT_EQ(h.kind, 0xC2u);
        EXPECT_EQ(h.symbologyNumber, r.number) << r.record;
        EXPECT_EQ(h.codeChar, r.codeChar) << r.record;
    }
    MODULE_HEADER h{};
    // Called directly because the PDF417 record leaves its getHeader slot null, as checked below.
    Sym_Pdf417GetHeader(&h);
    EXPECT_EQ(h.symbologyNumber, 0u);
    EXPECT_EQ(h.codeChar, static_cast<u32>('&'));
    Sym_Composite1DGetHeader(&h);
    EXPECT_EQ(h.kind, 0xC1u);
    EXPECT_EQ(g_modules.stacked[0].getHeader, nullptr);
    // MicroPDF417's outline is the whole image.
    static u8 pixels[64 * 48];
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, 64);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, 48);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(pixels));
    REGION_QUAD q{};
    g_modules.matrix[5].getCorners(&q);
    // Corners run top left, top right, bottom left, bottom right, not round the outline. The far
    // edges are the full width and height, 64 and 48, not the last pixel.
    const i32 want[8] = {0, 0, 64, 0, 0, 48, 64, 48};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.c[i].x, want[2 * i]);
        EXPECT_EQ(q.c[i].y, want[2 * i + 1]);
    }
}

// Operations beside the records: Composite1D's reported words and identifier come from the
// linear module, PDF417's corners from its first decoded symbol.
TEST_F(AdaptersTest, UnslottedOperationsReadTheirModules) {
    // Four bytes, so that the terminator is copied along with the three characters.
    std::memcpy(g_lineImgOutput.text, "abc", 4);
    g_lineImgState.aimLetter = 'E';
    g_lineImgState.aimModifier = '4';
    struct Row {
        i32 decoded, length;
        bool text;
        int reportedLength;
        const char *aim;
    };
    // Data and length need both a decode and a nonzero length. The identifier depends on the
    // decode alone, so the last row still gives "]E4" with length 0, while an undecoded symbol
    // gives "]X0".
    const Row rows[] = {{1, 3, true, 3, "]E4"}, {0, 3, false, 0, "]X0"}, {1, 0, false, 0, "]E4"}};
    for (const Row &r : rows) {
        g_lineImgOutput.decoded = r.decoded;
        g_lineImgOutput.length = r.length;
        EXPECT_EQ(Sym_Composite1DReportedData(), r.text ? g_lineImgOutput.text : nullptr) << r.decoded << r.length;
        EXPECT_EQ(Sym_Composite1DReportedLength(), r.reportedLength) << r.decoded << r.length;
        // Starts as three marks and a terminator, so the string comparison is well defined even if
        // the getter writes just the three characters.
        char aim[4] = "###";
        Sym_Composite1DReportedAimId(aim);
        EXPECT_STREQ(aim, r.aim) << r.decoded << r.length;
    }
    // There is nothing to compare here; the call passes by returning from a null buffer.
    Sym_Composite1DReportedAimId(nullptr);

    const REGION_QUAD first{{{5, 6}, {70, 8}, {4, 40}, {72, 41}}};
    const REGION_QUAD second{{{100, 6}, {170, 8}, {100, 40}, {172, 41}}};
    g_pdfState.storedQuads[0] = first;
    g_pdfState.storedQuads[1] = second;
    REGION_QUAD q{};
    // Both quads are already filled in, so the refusal shows that storedCount decides, not the
    // contents of the array.
    g_pdfState.storedCount = 0;
    EXPECT_EQ(Sym_Pdf417GetCorners(&q), 0);
    EXPECT_EQ(q.c[1].x, 0);  // untouched
    g_pdfState.storedCount = 2;
    // With two different quads stored, the comparison that follows shows that the first is
    // returned and not the latest.
    EXPECT_EQ(Sym_Pdf417GetCorners(&q), 1);
    EXPECT_EQ(std::memcmp(&q, &first, sizeof q), 0);
    EXPECT_EQ(Sym_Pdf417GetCorners(nullptr), 0);
}

// Two outlines of one symbol agree within a few pixels; the test stretches each quad by the
// slack before asking whether the other lies in it, both ways round.
TEST_F(AdaptersTest, QuadContainmentBothWaysWithinTheSlack) {
    // The rows below are built around this value, with shifts of 4 and 5 on either side of it. A
    // changed slack stops compilation here instead of failing some rows without explanation.
    static_assert(kQuadContainSlack == 4);
    const REGION_QUAD base{{{10, 10}, {110, 10}, {10, 90}, {110, 90}}};
    // A shifted copy has the same size as the base, so containment can come only from the slack
    // and the boundary can be tested to the pixel.
    auto shifted = [&](i32 dx, i32 dy) {
        REGION_QUAD q = base;
        for (POINT_I32 &c : q.c) c = POINT_I32{c.x + dx, c.y + dy};
        return q;
    };
    struct Row {
        int answer;  // either way round
        REGION_QUAD other;
        const char *what;
    };
    // The base spans x 10 to 110, so stretched by the slack it ends at 114. A shift by 4 ends
    // exactly there and counts as contained; a shift by 5 ends at 115 and does not. In the
    // crossing row each quad sticks out of the other in one direction, so neither contains the
    // other.
    const Row rows[] = {
        {1, base, "same"},
        {1, {{{30, 30}, {60, 30}, {30, 60}, {60, 60}}}, "inside"},
        {1, {{{60, 20}, {100, 50}, {30, 60}, {70, 85}}}, "inside, turned"},
        {1, {{{10, 10}, {50, 10}, {10, 50}, {50, 50}}}, "inside, on the border"},
        {1, {{{0, 0}, {130, 0}, {0, 100}, {130, 100}}}, "around"},
        {1, shifted(4, 0), "shifted by the slack"},
        {1, shifted(0, -4), "shifted by the slack, down"},
        {0, shifted(5, 0), "shifted past the slack"},
        {0, shifted(5, 5), "shifted past the slack, diagonally"},
        {0, {{{60, 50}, {160, 50}, {60, 130}, {160, 130}}}, "overlapping"},
        {0, {{{40, 0}, {80, 0}, {40, 100}, {80, 100}}}, "crossing"},
        {0, {{{300, 10}, {400, 10}, {300, 90}, {400, 90}}}, "apart"},
        {0, shifted(100, 0), "touching at a side"},
        {0, shifted(100, 80), "touching at a corner"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(Sym_EitherQuadContainsOther(&base, &r.other), r.answer) << r.what;
        // Swapping the arguments must not change the answer, and it turns each "inside" row into
        // an "around" one.
        EXPECT_EQ(Sym_EitherQuadContainsOther(&r.other, &base), r.answer) << r.what << " (swapped)";
    }
    // A null on either side answers 0 instead of being read.
    EXPECT_EQ(Sym_EitherQuadContainsOther(&base, nullptr), 0);
    EXPECT_EQ(Sym_EitherQuadContainsOther(nullptr, &base), 0);
}

}  // namespace
