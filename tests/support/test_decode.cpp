// Frames through the decoder's exported interface: the call sequence of the frame runner,
// the linked decoder on frames without codes, and how results are written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/testkit.h"

namespace testkit {
namespace {

// A stand-in library that records every call and answers as told.
struct FakeLibrary {
    // Pairs of id and value in call order, so a test can check the sequence of the runner as well
    // as the values.
    std::vector<std::pair<uint32_t, uint64_t>> sets;
    std::vector<uint32_t> gets;
    int decodes = 0;
    // When false, FakeDecode still counts the call but answers 0, as for a frame in which nothing
    // was read.
    bool decodeAnswer = true;
    bool prefixAccepted = true;
    uint32_t codeId = VEXO_CODE_QR;
    std::string text = "]Q1Hello";
};
// The decoder interface is made of plain function pointers without a context argument, so the
// fakes reach their state through this pointer. FakeApi sets it; a later FakeApi call redirects
// every table handed out before, so one fake must be done with before the next is installed.
FakeLibrary *g_fake = nullptr;

int FakeInit() { return 1; }
// The call is recorded before the answer is chosen, so a refused prefix setting still appears in
// sets.
int FakeSet(uint32_t id, uint64_t value) {
    g_fake->sets.emplace_back(id, value);
    if (id == VEXO_ID_AIM_PREFIX) return g_fake->prefixAccepted ? 1 : 0;
    return 1;
}
int FakeGet(uint32_t id, void *out) {
    g_fake->gets.push_back(id);
    if (id == VEXO_ID_RESULT_CODE_ID) {
        *static_cast<uint32_t *>(out) = g_fake->codeId;
        return 1;
    }
    // The caller owns the buffer and states its room. A descriptor below 24 bytes or with too
    // little capacity is answered with 0 and left unwritten. The byte count goes into length and
    // no terminator is added, so text with zero bytes comes through whole.
    if (id == VEXO_ID_RESULT_TEXT) {
        auto *d = static_cast<TEXT_DESC *>(out);
        if (d->size < 24 || d->capacity < g_fake->text.size()) return 0;
        std::memcpy(d->buffer, g_fake->text.data(), g_fake->text.size());
        d->length = static_cast<uint32_t>(g_fake->text.size());
        return 1;
    }
    // Ids without an answer here give 0 but are already in gets. VEXO_ID_EXTERNAL_SYMBOLOGY ends
    // up here.
    return 0;
}
int FakeDecode() {
    ++g_fake->decodes;
    return g_fake->decodeAnswer ? 1 : 0;
}

// The fake must outlive each run made with the returned table, because only its address is kept.
DecoderApi FakeApi(FakeLibrary *fake) {
    g_fake = fake;
    DecoderApi api;
    api.init = &FakeInit;
    api.set = &FakeSet;
    api.get = &FakeGet;
    api.decode = &FakeDecode;
    return api;
}

TEST(FrameRunner, EnablesEverySymbologyInstallsTheFrameAndReadsTheResultBack) {
    FakeLibrary fake;
    const DecoderApi api = FakeApi(&fake);
    const Frame frame(640, 480, 200);
    const DecodeResult r = RunFrame(api, frame);

    const std::vector<uint32_t> &groups = SymbologyGroups();
    ASSERT_EQ(groups.size(), 28u + 8u);
    // One call for each of the 36 groups, then five more: Data Matrix rectangles, the prefix,
    // width, height and pixels, 41 in all.
    ASSERT_EQ(fake.sets.size(), groups.size() + 5);
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(fake.sets[i].first, groups[i]);
        EXPECT_EQ(fake.sets[i].second, VEXO_ON);
    }
    // Data Matrix rectangles on: bit 8 of the Data Matrix word cleared.
    EXPECT_EQ(fake.sets[groups.size()], (std::pair<uint32_t, uint64_t>{VEXO_ID_DATAMATRIX_SQUARE_ONLY, VEXO_OFF}));
    // Index 36 is the Data Matrix setting, so the calls that prepare the frame start at 37.
    const size_t n = groups.size() + 1;
    EXPECT_EQ(fake.sets[n], (std::pair<uint32_t, uint64_t>{VEXO_ID_AIM_PREFIX, VEXO_ON}));
    EXPECT_EQ(fake.sets[n + 1], (std::pair<uint32_t, uint64_t>{VEXO_ID_IMAGE_WIDTH, 640}));
    EXPECT_EQ(fake.sets[n + 2], (std::pair<uint32_t, uint64_t>{VEXO_ID_IMAGE_HEIGHT, 480}));
    EXPECT_EQ(fake.sets[n + 3].first, VEXO_ID_IMAGE_PIXELS);
    // The address given to the decoder is that of the frame's own buffer, not of a copy, so the
    // frame has to stay alive until the decode is over.
    EXPECT_EQ(fake.sets[n + 3].second, reinterpret_cast<uintptr_t>(frame.pixels.data()));
    EXPECT_EQ(fake.decodes, 1);
    // The external symbology is asked for last and the fake refuses it; the result checked next
    // must hold all the same.
    EXPECT_EQ(fake.gets, (std::vector<uint32_t>{VEXO_ID_RESULT_CODE_ID, VEXO_ID_RESULT_TEXT, VEXO_ID_EXTERNAL_SYMBOLOGY}));
    // The raw text "]Q1Hello" is split: three characters become the identifier and "Hello"
    // remains.
    EXPECT_TRUE(ReadAs(r, "Hello", VEXO_CODE_QR, "]Q1"));
}

// Every group with a decoder, the linear ones first; none of the groups that only keep
// values for the host.
TEST(FrameRunner, GroupsAreTheSymbologiesADecoderReads) {
    const std::vector<uint32_t> &g = SymbologyGroups();
    EXPECT_EQ(g.front(), VEXO_GROUP_CODE128);
    // Indexes 27 and 28 are the border between the 28 linear groups and the eight others.
    EXPECT_EQ(g[27], VEXO_GROUP_C25_VARIANT_A);
    EXPECT_EQ(g[28], VEXO_GROUP_PDF417);
    EXPECT_EQ(g.back(), VEXO_GROUP_MICROQR);
    for (const uint32_t spare : {VEXO_GROUP_SPARE_11B00, VEXO_GROUP_SPARE_20600, VEXO_GROUP_SPARE_20F00,
                                 VEXO_GROUP_SPARE_21400, VEXO_GROUP_COMMON_2D}) {
        EXPECT_EQ(std::count(g.begin(), g.end(), spare), 0) << std::hex << spare;
    }
}

TEST(FrameRunner, IdentifierOnlyWhenThePrefixWasAcceptedAndNothingAfterAFailedDecode) {
    FakeLibrary fake;
    // The text still looks as if it began with an identifier, but with the prefix setting refused
    // those three characters count as data and must stay in the text.
    fake.prefixAccepted = false;
    fake.text = "]Q1Hello";
    DecodeResult r = RunFrame(FakeApi(&fake), Frame(8, 8), false);
    EXPECT_TRUE(r.decoded);
    EXPECT_EQ(r.text, "]Q1Hello");
    EXPECT_EQ(r.aim, "");
    // The four are prefix, width, height and pixels. Without enabling, the Data Matrix rectangle
    // setting is left out along with the groups.
    EXPECT_EQ(fake.sets.size(), 4u) << "no enabling asked";

    FakeLibrary failing;
    failing.decodeAnswer = false;
    r = RunFrame(FakeApi(&failing), Frame(8, 8));
    EXPECT_FALSE(r.decoded);
    // After a failed decode no result may be asked for, not even the code id.
    EXPECT_TRUE(failing.gets.empty());
    EXPECT_FALSE(ReadAs(r, "x", VEXO_CODE_QR, "]Q1"));

    FakeLibrary binary;
    // The length is explicit because the literal holds a zero byte, which would otherwise end the
    // string after "]d1". Six bytes: three of identifier, then 00, FF and "z".
    binary.text = std::string("]d1\0\xFFz", 6);
    binary.codeId = VEXO_CODE_DATAMATRIX;
    r = RunFrame(FakeApi(&binary), Frame(8, 8));
    EXPECT_TRUE(ReadAs(r, std::string("\0\xFFz", 3), VEXO_CODE_DATAMATRIX, "]d1"));
    const ::testing::AssertionResult wrong = ReadAs(r, "z", VEXO_CODE_DATAMATRIX, "]d1");
    EXPECT_FALSE(wrong);
    // The exact message is pinned, since it is what a failing decoder test shows: both sides carry
    // label, code id, identifier and escaped text.
    EXPECT_STREQ(wrong.message(), "read Data Matrix (0x105) ]d1 \"\\x00\\xFFz\"; expected Data Matrix (0x105) ]d1 \"z\"");
}

TEST(LinkedDecoder, FramesWithoutCodesAreNotRead) {
    struct Size {
        int w, h;
    };
    // Besides common camera sizes there is a single pixel, a frame only three rows high, and a
    // width of 1281, which is odd and one above 1280.
    for (const Size s : {Size{752, 480}, Size{640, 480}, Size{1280, 960}, Size{1, 1}, Size{8, 3}, Size{1281, 10}}) {
        const Frame blank(s.w, s.h, 255);
        const DecodeResult r = DecodeFrame(blank);
        EXPECT_FALSE(r.decoded) << s.w << "x" << s.h;
    }
    // A fresh Init in between changes nothing for a blank frame.
    EXPECT_FALSE(DecodeFrame(Frame(752, 480, 0), {.init = true}).decoded);
    // Here the decoder is initialised outside a frame call, and the next frame does not ask for
    // it.
    InitDecoder();
    EXPECT_FALSE(DecodeFrame(Frame(752, 480, 128)).decoded);
}

// An ECI designator is written into the text as a backslash and six digits, and a backslash
// of the data as it is (none is doubled or dropped): each symbology that carries ECIs, from a
// libzint symbol with ECI 3 whose data hold backslashes, one before digits among them.
TEST(LinkedDecoder, ABackslashOfTheDataStaysBesideAnEciDesignator) {
    struct Case {
        const char *name;
        int symbology;
        double module;
        uint32_t codeId;
        const char *aim;
    };
    const Case kCases[] = {
        {"QR Code", BARCODE_QRCODE, 4, VEXO_CODE_QR, "]Q2"},
        {"Data Matrix", BARCODE_DATAMATRIX, 5, VEXO_CODE_DATAMATRIX, "]d4"},
        {"Aztec", BARCODE_AZTEC, 4, VEXO_CODE_AZTEC, "]z3"},
        {"MaxiCode", BARCODE_MAXICODE, 7, VEXO_CODE_MAXICODE, "]U2"},
        {"PDF417", BARCODE_PDF417, 3, VEXO_CODE_PDF417, "]L0"},
        {"MicroPDF417", BARCODE_MICROPDF417, 3, VEXO_CODE_MICROPDF417, "]L0"},
        {"Han Xin", BARCODE_HANXIN, 4, VEXO_CODE_HANXIN, "]X0"},
    };
    for (const Case &c : kCases) {
        // As bytes these are x\y, two backslashes, a\000026b and a lone backslash. The third looks
        // like a designator inside the data and must come back unchanged.
        for (const std::string data : {"x\\y", "\\\\", "a\\000026b", "\\"}) {
            SymbolInput in;
            in.symbology = c.symbology;
            in.data = data;
            in.eci = 3;
            // For MaxiCode libzint takes the mode from its option 1; mode 4 holds free data
            // without a primary message.
            if (c.symbology == BARCODE_MAXICODE) in.option1 = 4;
            const Symbol s = Encode(in);
            ASSERT_TRUE(s.ok) << c.name << " " << data << ": " << s.error;
            const Rendered img = Render(s, {.moduleSize = c.module});
            // For the data x\y the expected text is \000003x\y: the designator of ECI 3 comes
            // first, then the data byte for byte.
            EXPECT_TRUE(ReadAs(DecodeFrame(img.frame), "\\000003" + data, c.codeId, c.aim)) << c.name << " " << data;
        }
    }
}

TEST(ResultText, EscapingAndCodeTypes) {
    EXPECT_EQ(EscapeBytes("plain text ~!"), "plain text ~!");
    // A backslash is doubled so that escaped output stays unambiguous: a data backslash followed
    // by x00 cannot be taken for a zero byte.
    EXPECT_EQ(EscapeBytes("a\\b"), "a\\\\b");
    // Control bytes, 7F and bytes from 80 up become \x with two uppercase hex digits; even CR and
    // LF get no short form. The length 7 keeps the leading zero byte.
    EXPECT_EQ(EscapeBytes(std::string("\0\x1D\r\n\x7F\x80\xFF", 7)), "\\x00\\x1D\\x0D\\x0A\\x7F\\x80\\xFF");
    EXPECT_EQ(EscapeBytes(""), "");
    struct Case {
        uint32_t id;
        const char *label;
    };
    const Case kCases[] = {
        {VEXO_CODE_QR, "QR Code (0x102)"},
        {VEXO_CODE_MICROQR, "Micro QR (0x103)"},
        {VEXO_CODE_PDF417, "PDF417 (0x100)"},
        {VEXO_CODE_MICROPDF417, "MicroPDF417 (0x101)"},
        {VEXO_CODE_AZTEC, "Aztec (0x104)"},
        {VEXO_CODE_DATAMATRIX, "Data Matrix (0x105)"},
        {VEXO_CODE_MAXICODE, "MaxiCode (0x106)"},
        {VEXO_CODE_HANXIN, "Han Xin Code (0x107)"},
        {VEXO_CODE_EAN13, "EAN-13 (0x8)"},
        {VEXO_CODE_EAN8, "EAN-8 (0x7)"},
        {VEXO_CODE_UPCA, "UPC-A (0xA)"},
        {VEXO_CODE_CODE39, "Code 39 (0xD)"},
        {VEXO_CODE_DATABAR, "GS1 DataBar (0x2B)"},
        {VEXO_CODE_COMPOSITE, "GS1 Composite (0x10E)"},
        {VEXO_CODE_NONE, "Unknown (0xFFFF)"},
        {0x10A, "Unknown (0x10A)"},  // a code id without a symbology
    };
    // The id is printed in uppercase hex without padding, and ids without a symbology keep their
    // number, so an unexpected code can still be identified.
    for (const Case &c : kCases) EXPECT_EQ(CodeTypeLabel(c.id), c.label);
}

}  // namespace
}  // namespace testkit
