// What vexo3.h tells a caller about a read, checked on real symbols (libzint, rendered as a
// camera sees them) through the exported calls in the header's order: the text is the
// symbol's bytes with an ECI written inline, a short buffer is cut and shows it against
// VEXO_ID_RESULT_LENGTH, and a frame above the limit answers 0 as a frame without a symbol
// (leaving the last read's result, where a frame looked at clears it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "vexo3.h"

namespace {

uint64_t Ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The header's session: Init, QR Code on, the prefix as asked, then the frame and Decode.
int DecodeQr(const testkit::Frame &frame, bool prefix) {
    ZPT_SE_VexoDec_Init();
    ZPT_SE_VexoDec_Set(VEXO_ID_QR_ENABLE, VEXO_ON);
    ZPT_SE_VexoDec_Set(VEXO_ID_AIM_PREFIX, prefix ? VEXO_ON : VEXO_OFF);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, static_cast<uint32_t>(frame.width));
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, static_cast<uint32_t>(frame.height));
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, Ptr(frame.pixels.data()));
    return ZPT_SE_VexoDec_Decode();
}

uint32_t ResultWord(uint32_t id) {
    uint32_t v = 0xA5A5A5A5;
    EXPECT_EQ(ZPT_SE_VexoDec_Get(id, &v), 1);
    return v;
}

// Get VEXO_ID_RESULT_TEXT into a buffer of `capacity` bytes followed by marker bytes: its
// answer, and the bytes written (desc.length of them).
struct TextRead {
    int answer = -1;
    std::string text;
    bool markerKept = true;  // nothing written past the capacity
};
TextRead ReadText(uint32_t capacity) {
    std::vector<char> buffer(capacity + 16, '#');
    TEXT_DESC d = {sizeof d, capacity, 0xDEADBEEF, 0, buffer.data()};
    TextRead r;
    r.answer = ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_TEXT, &d);
    if (r.answer == 1 && d.length <= capacity) r.text.assign(buffer.data(), d.length);
    for (size_t i = capacity; i < buffer.size(); ++i) r.markerKept = r.markerKept && buffer[i] == '#';
    return r;
}

testkit::Frame QrFrame(const testkit::SymbolInput &in, int width = 752, int height = 480) {
    const testkit::Symbol s = testkit::Encode(in);
    EXPECT_TRUE(s.ok) << s.error;
    return testkit::Render(s, {.width = width, .height = height, .moduleSize = 4, .blurSigma = 0.6, .noiseSigma = 2, .seed = 5})
        .frame;
}

testkit::SymbolInput QrInput(const std::string &data, int eci = 0, int inputMode = DATA_MODE) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_QRCODE;
    in.data = data;
    in.eci = eci;
    in.inputMode = inputMode;
    return in;
}

// The text is the symbol's bytes, in no character set of the library's choosing: an ECI is
// written where it stands as a backslash and six digits, a backslash of the data stays
// single (so the data's "\000026" looks like a designator: the identifier's "]Q2" says that
// ECIs are present), and the identifier prefix, when on, comes first and counts in
// VEXO_ID_RESULT_LENGTH.
TEST(HeaderReads, TheTextIsTheSymbolsBytesWithEcisInline) {
    struct Case {
        const char *what;
        testkit::SymbolInput in;
        std::string bytes;
        const char *aim;
    };
    const Case kCases[] = {
        {"ISO 8859-1 bytes, no ECI", QrInput("caf\xE9 \\ 1"), "caf\xE9 \\ 1", "]Q1"},
        {"a NUL byte", QrInput(std::string("a\0b", 3)), std::string("a\0b", 3), "]Q1"},
        {"ECI 3: a backslash of the data and a byte above 0x7F", QrInput("C:\\dir \xC3\xA9", 3, UNICODE_MODE),
         "\\000003C:\\dir \xE9", "]Q2"},
        {"ECI 26: the UTF-8 bytes as encoded", QrInput("\xC3\xA9\\", 26, UNICODE_MODE), "\\000026\xC3\xA9\\", "]Q2"},
        {"ECI 3 and data that look like a designator", QrInput("a\\000026b", 3), "\\000003a\\000026b", "]Q2"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const testkit::Frame frame = QrFrame(c.in);
        for (bool prefix : {false, true}) {
            const std::string want = (prefix ? std::string(c.aim) : std::string()) + c.bytes;
            ASSERT_EQ(DecodeQr(frame, prefix), 1) << "prefix " << prefix;
            EXPECT_EQ(ResultWord(VEXO_ID_RESULT_CODE_ID), VEXO_CODE_QR);
            EXPECT_EQ(ResultWord(VEXO_ID_RESULT_LENGTH), want.size()) << "prefix " << prefix;
            const TextRead r = ReadText(4096);
            EXPECT_EQ(r.answer, 1);
            EXPECT_EQ(testkit::EscapeBytes(r.text), testkit::EscapeBytes(want)) << "prefix " << prefix;
        }
    }
}

// A buffer shorter than the text gets its first `capacity` bytes, Get still answers 1, and
// desc.length below VEXO_ID_RESULT_LENGTH is how the caller sees the cut. With the prefix on
// it is written only when at least one byte of the text fits beside it. A descriptor
// without room (capacity 0, size under 24, no buffer) is refused: Get answers 0 and writes
// nothing.
TEST(HeaderReads, AShortBufferIsCutAndTheLengthShowsIt) {
    const std::string text = "0123456789";
    const testkit::Frame frame = QrFrame(QrInput(text));
    struct Case {
        bool prefix;
        uint32_t capacity;
        std::string want;
    };
    const Case kCases[] = {
        {false, 1, "0"},       {false, 9, "012345678"}, {false, 10, text},  {false, 11, text},
        {true, 1, "0"},        {true, 3, "012"},        {true, 4, "]Q10"},  {true, 12, "]Q1012345678"},
        {true, 13, "]Q1" + text}, {true, 64, "]Q1" + text},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << "prefix " << c.prefix << ", capacity " << c.capacity);
        ASSERT_EQ(DecodeQr(frame, c.prefix), 1);
        const uint32_t full = ResultWord(VEXO_ID_RESULT_LENGTH);
        EXPECT_EQ(full, text.size() + (c.prefix ? 3 : 0));
        const TextRead r = ReadText(c.capacity);
        EXPECT_EQ(r.answer, 1);
        EXPECT_EQ(r.text, c.want);
        EXPECT_TRUE(r.markerKept);
        EXPECT_EQ(r.text.size() < full, c.capacity < full) << "the cut shows against the length";
    }
    std::vector<char> buffer(32, '#');
    const TEXT_DESC refused[] = {{sizeof(TEXT_DESC), 0, 7, 0, buffer.data()},
                                 {23, 32, 7, 0, buffer.data()},
                                 {sizeof(TEXT_DESC), 32, 7, 0, nullptr}};
    for (TEXT_DESC d : refused) {
        EXPECT_EQ(ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_TEXT, &d), 0);
        EXPECT_EQ(d.length, 7u);
    }
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(32, '#'));
}

// A frame wider or taller than VEXO_MAX_FRAME_SIDE, or of more than VEXO_MAX_FRAME_PIXELS
// pixels, is answered 0 as a frame without a symbol, whatever it shows; the largest frames
// within both limits read. The caller checks the size first (and scales an image down).
TEST(HeaderReads, AFrameAboveTheLimitAnswersZeroAsNoSymbol) {
    static_assert(VEXO_MAX_FRAME_SIDE == 1280 && VEXO_MAX_FRAME_PIXELS == 1280 * 960);
    const std::string text = "frame limit";
    const testkit::SymbolInput in = QrInput(text);
    struct Case {
        int width, height;
        bool reads;
    };
    const Case kCases[] = {
        {1280, 480, true},  {1281, 480, false}, {480, 1280, true},   {480, 1281, false},  // a side
        {1280, 960, true},  {1280, 961, false}, {960, 1280, true},   {961, 1280, false},  // the pixels
        {1760, 464, false},  // under the pixel limit, too wide
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const testkit::Frame frame = QrFrame(in, c.width, c.height);
        ASSERT_EQ(DecodeQr(frame, false), c.reads ? 1 : 0);
        if (c.reads) {
            EXPECT_EQ(ReadText(64).text, text);
        }
    }
}

// A frame that Decode looks at and finds no symbol in clears the result (length 0, no
// text); a frame refused for its size is not looked at, and Get still answers the last
// read's result: only Decode's answer tells the two apart. The code id stays the last read's
// either way.
TEST(HeaderReads, ARefusedFrameClearsTheLastResultAsAnEmptyFrameDoes) {
    const testkit::Frame symbol = QrFrame(QrInput("first"));
    struct Case {
        const char *what;
        testkit::Frame second;
        uint32_t length;
        std::string text;
    };
    const Case kCases[] = {
        {"a frame without a symbol", testkit::Frame(752, 480, 200), 0, ""},
        {"a frame too wide", testkit::Frame(1281, 480, 200), 0, ""},
        {"a frame of too many pixels", testkit::Frame(1280, 961, 200), 0, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(DecodeQr(symbol, false), 1);
        ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, static_cast<uint32_t>(c.second.width));
        ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, static_cast<uint32_t>(c.second.height));
        ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, Ptr(c.second.pixels.data()));
        EXPECT_EQ(ZPT_SE_VexoDec_Decode(), 0);
        EXPECT_EQ(ResultWord(VEXO_ID_RESULT_LENGTH), c.length);
        EXPECT_EQ(ReadText(64).text, c.text);
        EXPECT_EQ(ResultWord(VEXO_ID_RESULT_CODE_ID), VEXO_CODE_QR);
    }
}

}  // namespace
