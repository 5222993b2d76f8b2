// What a user of decode-image and scan sees on real symbols (made with libzint, rendered as
// a camera or a scanner would give them): the text as UTF-8 and the exact bytes, symbols at
// the image's edge or at one pixel per module, light on dark and mirrored, every symbol of
// an image, results that do not depend on the order of the files, the JSON, the progress
// and summary lines on a terminal, and Ctrl-C during a scan.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "imageio/image_io.h"
#include "runner/text.h"
#include "support/corpus_required.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using imageio::Frame;
using Json = std::map<std::string, std::string>;

// A symbol rendered on a frame of its own size plus margin modules of paper each side.
Frame Draw(const testkit::SymbolInput &in, double moduleSize, double margin, testkit::RenderOptions r = {}) {
    const testkit::Symbol s = testkit::Encode(in);
    EXPECT_TRUE(s.ok) << s.error;
    r.moduleSize = moduleSize;
    r.width = static_cast<int>((s.width + 2 * margin) * moduleSize + 0.5);
    r.height = static_cast<int>((s.height + 2 * margin) * moduleSize + 0.5);
    r.quietZone = margin;
    r.background = r.invert ? r.dark : r.light;
    return testkit::Render(s, r).frame;
}

testkit::SymbolInput Input(int symbology, const std::string &data, int mode = DATA_MODE, int eci = 0) {
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.data = data;
    in.inputMode = mode;
    in.eci = eci;
    return in;
}

class ToolReads : public ::testing::Test {
protected:
    std::string Save(const std::string &name, const Frame &f) { return tooltest::SavePng(dir_, name, f); }
    // decode-image --json on one image: its object, parsed (the test fails when it is not JSON).
    Json ReadJson(const std::string &name, const std::string &options = "") {
        const tooltest::ToolRun r = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--json " + options + " " + name);
        Json j;
        EXPECT_EQ(r.out.size(), 1u) << r.err;
        if (!r.out.empty()) {
            EXPECT_TRUE(tooltest::ParseJsonObject(r.out[0], &j)) << r.out[0];
        }
        return j;
    }
    testkit::TempDir dir_;
};

// Texts in other character sets come out as UTF-8, with the decoder's bytes beside them.
TEST_F(ToolReads, TextIsUtf8AndTheBytesAreTheDecodersOwn) {
    const char *kSjisUrl = "http://\x97\xE1.jp/~taro/\x83\x5C\x83\x74\x83\x67\\a";
    const char *kSjisUrlText = "http://\xE4\xBE\x8B.jp/~taro/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\a";
    struct Case {
        const char *what;
        testkit::SymbolInput input;
        const char *text;   // UTF-8
        const char *bytes;  // hex
        const char *symbology;
    };
    const Case kCases[] = {
        // Kanji mode: Shift JIS bytes, no ECI.
        {"Shift JIS QR Code", Input(BARCODE_QRCODE, "\x83\x65\x83\x58\x83\x67"), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
         "836583588367", "QR Code"},
        // A URL in Shift JIS: 0x5C and 0x7E on their own are backslash and tilde (not yen
        // sign and overline), 0x5C as the second byte of "so" stays part of it; without an
        // ECI and with ECI 20 (whose designator is in the bytes).
        {"Shift JIS URL", Input(BARCODE_QRCODE, kSjisUrl), kSjisUrlText,
         "687474703A2F2F97E12E6A702F7E7461726F2F835C837483675C61", "QR Code"},
        {"Shift JIS URL, ECI 20", Input(BARCODE_QRCODE, kSjisUrl, DATA_MODE, 20), kSjisUrlText,
         "5C303030303230687474703A2F2F97E12E6A702F7E7461726F2F835C837483675C61", "QR Code"},
        // GB 2312 bytes without an ECI that are Shift JIS too (five half-width katakana and a
        // kanji): GB 2312 makes four double-byte characters of them, Shift JIS one.
        {"GB 2312 QR Code", Input(BARCODE_QRCODE, "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9"),
         "\xE6\xAC\xA2\xE8\xBF\x8E\xE5\x85\x89\xE4\xB8\xB4", "BBB6D3ADB9E2C1D9", "QR Code"},
        // Han Xin's Chinese region: GB 2312 bytes.
        {"GB 2312 Han Xin", Input(BARCODE_HANXIN, "\xBA\xBA\xD0\xC5\xC2\xEB"), "\xE6\xB1\x89\xE4\xBF\xA1\xE7\xA0\x81",
         "BABAD0C5C2EB", "Han Xin Code"},
        // UTF-8 bytes in byte mode, no ECI.
        {"UTF-8 QR Code", Input(BARCODE_QRCODE, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
         "4772C3BCC39F6520E282AC", "QR Code"},
        // ECI 9 (ISO 8859-7): the designator is in the bytes, the text is Greek.
        {"ECI QR Code", Input(BARCODE_QRCODE, "\xCE\x91\xCE\xB2\xCE\xB3", UNICODE_MODE, 9), "\xCE\x91\xCE\xB2\xCE\xB3",
         "5C303030303039C1E2E3", "QR Code"},
    };
    std::string files;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.what);
        const std::string name = Save("sym" + std::to_string(i) + ".png", Draw(c.input, 4, 4));
        files += " " + name;
        const Json j = ReadJson(name);
        EXPECT_EQ(j.at("decoded"), "true");
        EXPECT_EQ(j.at("symbology"), c.symbology);
        EXPECT_EQ(j.at("text"), c.text);
        EXPECT_EQ(j.at("bytes"), c.bytes);
    }
    // scan gives the same text from the same bytes. It knows the symbology only by the Java
    // code type, and the service has none for Han Xin Code (0): its GB 2312 bytes come out
    // as ISO 8859-1 there.
    const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, "--json --timeout 30" + files);
    ASSERT_EQ(r.out.size(), std::size(kCases)) << r.err;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.what);
        Json j;
        ASSERT_TRUE(tooltest::ParseJsonObject(r.out[i], &j)) << r.out[i];
        ASSERT_EQ(j.at("decoded"), "true") << r.out[i];
        EXPECT_EQ(j.at("bytes"), c.bytes);
        if (std::string(c.symbology) != "Han Xin Code") {
            EXPECT_EQ(j.at("text"), c.text);
        }
    }
}

// The output other readers give, by default, from both tools.
TEST_F(ToolReads, DefaultsGiveWhatOtherReadersPrint) {
    testkit::SymbolInput dataBar = Input(BARCODE_DBAR_OMN, "0950110153001");
    testkit::SymbolInput ean = Input(BARCODE_EANX, "501234567890+12");
    ean.height = 50;
    struct Case {
        const char *what;
        testkit::SymbolInput input;
        double module;
        const char *text;
        const char *symbology;
    };
    const Case kCases[] = {
        {"Code 39 full ASCII, no start and stop", Input(BARCODE_EXCODE39, "12ab"), 3, "12ab", "Code 39"},
        {"DataBar with its 01", dataBar, 3, "0109501101530010", "GS1 DataBar"},
        {"EAN-13 with its add-on", ean, 3, "501234567890012", "EAN-13"},
        {"ISBN as its EAN-13", Input(BARCODE_EANX, "978020137962"), 3, "9780201379624", "EAN-13"},
        {"UPC-E with its number system digit", Input(BARCODE_UPCE, "0123456"), 3, "01234565", "UPC-E"},
    };
    std::string files;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.what);
        const std::string name = Save("sym" + std::to_string(i) + ".png", Draw(c.input, c.module, 10));
        files += " " + name;
        const Json j = ReadJson(name);
        EXPECT_EQ(j.at("decoded"), "true");
        EXPECT_EQ(j.at("text"), c.text);
        EXPECT_EQ(j.at("symbology"), c.symbology);
    }
    // The decoder's own defaults: start and stop characters, full ASCII not decoded.
    const Json raw = ReadJson(Save("c39.png", Draw(Input(BARCODE_EXCODE39, "12ab"), 3, 10)), "--device-defaults");
    EXPECT_EQ(raw.at("text"), "*12+A+B*");

    // scan sets the service the same way, through its settings.
    const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, "--json --timeout 30" + files + " c39.png");
    ASSERT_EQ(r.out.size(), std::size(kCases) + 1) << r.err;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].what);
        Json j;
        ASSERT_TRUE(tooltest::ParseJsonObject(r.out[i], &j)) << r.out[i];
        ASSERT_EQ(j.at("decoded"), "true") << r.out[i];
        EXPECT_EQ(j.at("text"), kCases[i].text);
    }
    const tooltest::ToolRun device = tooltest::RunTool(SCAN_PATH, dir_, "--device-defaults --timeout 30 c39.png");
    ASSERT_EQ(device.out.size(), 1u) << device.err;
    EXPECT_EQ(device.out[0], "c39.png: Code 39 (10) *12+A+B*");
}

// A GS1 composite's text is one element string: on each GS1 DataBar carrier the GTIN comes
// with its AI "01" whether the tools ask for DataBar's "01" (their defaults) or not (the
// decoder's own), in decode-image and in scan alike. Without it the 14 digits and the
// component parse as AI 20.
TEST_F(ToolReads, CompositesOnDataBarCarriersGiveElementStrings) {
    struct Carrier {
        const char *what;
        int symbology;
        double module;
    };
    const Carrier kCarriers[] = {
        {"omnidirectional", BARCODE_DBAR_OMN_CC, 3},
        {"stacked", BARCODE_DBAR_STK_CC, 4},
        {"stacked omnidirectional", BARCODE_DBAR_OMNSTK_CC, 3},
        {"Limited", BARCODE_DBAR_LTD_CC, 3},
    };
    const std::string text = "01095011015300031199010210ABC123";
    std::string files;
    for (size_t i = 0; i < std::size(kCarriers); ++i) {
        testkit::SymbolInput in = Input(kCarriers[i].symbology, "[11]990102[10]ABC123", GS1_MODE);
        in.primary = "0950110153000";
        in.option1 = 1;  // CC-A
        files += " " + Save("cc" + std::to_string(i) + ".png", Draw(in, kCarriers[i].module, 10));
    }
    for (const char *options : {"", "--device-defaults", "--set 0x11A01=0x10000"}) {
        for (size_t i = 0; i < std::size(kCarriers); ++i) {
            SCOPED_TRACE(std::string(kCarriers[i].what) + " " + options);
            const Json j = ReadJson("cc" + std::to_string(i) + ".png", options);
            EXPECT_EQ(j.at("decoded"), "true");
            if (j.count("text") == 0) continue;
            EXPECT_EQ(j.at("text"), text);
            EXPECT_EQ(j.at("symbology"), "GS1 Composite");
        }
    }
    for (const char *options : {"", "--device-defaults"}) {
        const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, std::string("--json ") + options + files);
        ASSERT_EQ(r.out.size(), std::size(kCarriers)) << r.err;
        for (size_t i = 0; i < std::size(kCarriers); ++i) {
            SCOPED_TRACE(std::string("scan ") + kCarriers[i].what + " " + options);
            Json j;
            ASSERT_TRUE(tooltest::ParseJsonObject(r.out[i], &j)) << r.out[i];
            EXPECT_EQ(j.at("decoded"), "true") << r.out[i];
            if (j.count("text") != 0) {
                EXPECT_EQ(j.at("text"), text);
            }
        }
    }
}

// Code 32 is a Code 39 symbol of six characters whose base-32 number has a valid check
// digit; nothing in the bars tells it from a Code 39 label that happens to pass that check
// (one in ten six-character texts of its alphabet does). The tools' defaults give what is
// printed, Code 39's text; the conversion is one setting away (its "A" another).
TEST_F(ToolReads, Code32IsReadAsItsCode39TextUnlessAsked) {
    const std::string name = Save("c32.png", Draw(Input(BARCODE_CODE32, "12345678"), 3, 10));
    const Json plain = ReadJson(name);
    EXPECT_EQ(plain.at("text"), "3PRM8N");
    EXPECT_EQ(plain.at("symbology"), "Code 39");
    EXPECT_EQ(plain.at("aim"), "]A0");
    const Json converted = ReadJson(name, "--set 0x11408=0x10001 --set 0x11407=0x10001");
    EXPECT_EQ(converted.at("text"), "A12345678");
    EXPECT_EQ(converted.at("aim"), "]X0");
    EXPECT_EQ(converted.at("javaType"), "13");
    // The same bars made as a Code 39 part number.
    const std::string label = Save("c39.png", Draw(Input(BARCODE_CODE39, "3PRM8N"), 3, 10));
    EXPECT_EQ(ReadJson(label).at("text"), "3PRM8N");
    const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, name);
    ASSERT_EQ(r.out.size(), 1u) << r.err;
    EXPECT_EQ(r.out[0], "c32.png: Code 39 (11) 3PRM8N");
}

// Add-ons read by default, and symbols without one as without them: photos with print beside
// the symbol, which the decoder gives nothing for while add-ons are admitted.
TEST_F(ToolReads, SymbolsWithoutAnAddOnReadAsWithoutAddOns) {
    const std::string corpus = std::string(STACK_CORPUS_DIR) + "/";
    const std::pair<const char *, const char *> kImages[] = {
        {"ean13-3/52.png", "9780735619937"}, {"upca-1/4.png", "070097025088"}, {"upca-3/13.png", "854818000116"}};
    for (const auto &[image, text] : kImages) {
        SCOPED_TRACE(image);
        TESTKIT_NEED_CORPUS(fs::exists(corpus + image), "corpus image " + corpus + image);
        const Json j = ReadJson("'" + corpus + image + "'");
        EXPECT_EQ(j.at("decoded"), "true");
        if (j.count("text") != 0) {
            EXPECT_EQ(j.at("text"), text);
        }
    }
}

// A symbol drawn to the image's edges and one at one pixel per module read, framed.
TEST_F(ToolReads, SymbolsAtTheEdgeAndAtOnePixelPerModule) {
    const std::string edge = Save("edge.png", Draw(Input(BARCODE_DATAMATRIX, "edge of the image"), 4, 0));
    const std::string tiny = Save("tiny.png", Draw(Input(BARCODE_QRCODE, "one pixel per module"), 1, 2));
    EXPECT_EQ(ReadJson(edge).at("text"), "edge of the image");
    EXPECT_EQ(ReadJson(tiny).at("text"), "one pixel per module");
}

// Slices a few pixels across a symbol's bars (an image cut to one scan line, or to a strip
// of a turned symbol) read: the framing repeats a flat image's lines, as a camera sees the
// label's bars.
TEST_F(ToolReads, SlicesAFewPixelsAcrossTheBarsRead) {
    struct Case {
        const char *what;
        testkit::SymbolInput input;
        double module, margin;
        int across;   // pixels kept across the bars, from the middle
        bool turned;  // bars lying along the rows: columns kept
        const char *text, *bytes, *symbology, *aim;
    };
    const Case kCases[] = {
        {"EAN-8, one row", Input(BARCODE_EANX, "1234567"), 1, 1, 1, false, "12345670", "3132333435363730", "EAN-8", "]E4"},
        {"Interleaved 2 of 5, 4 rows", Input(BARCODE_C25INTER, "00123456"), 3, 2, 4, false, "00123456",
         "3030313233343536", "Interleaved 2 of 5", "]I0"},
        {"Interleaved 2 of 5 turned, 8 columns", Input(BARCODE_C25INTER, "0000091897"), 5, 2, 8, true, "0000091897",
         "30303030303931383937", "Interleaved 2 of 5", "]I0"},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.what);
        const Frame whole = Draw(c.input, c.module, c.margin);
        const int y0 = (whole.height - c.across) / 2;
        Frame slice(c.turned ? c.across : whole.width, c.turned ? whole.width : c.across);
        for (int y = 0; y < c.across; ++y) {
            for (int x = 0; x < whole.width; ++x) (c.turned ? slice.At(y, x) : slice.At(x, y)) = whole.At(x, y0 + y);
        }
        const Json j = ReadJson(Save("slice" + std::to_string(i) + ".png", slice), "--fast");
        EXPECT_EQ(j.at("decoded"), "true");
        if (j.at("decoded") != "true") continue;
        EXPECT_EQ(j.at("text"), c.text);
        EXPECT_EQ(j.at("bytes"), c.bytes);
        EXPECT_EQ(j.at("symbology"), c.symbology);
        EXPECT_EQ(j.at("aim"), c.aim);
    }
}

// A slice 13 px high through an Interleaved 2 of 5 symbol in steep perspective, as itf-1
// 1-slanted.png: its pairs measure about 69, 54, 43 ... 22 px along the symbol (the second
// 22 % shorter than the first), and it is cut 13 px before the start.
TEST_F(ToolReads, ASliceInSteepPerspectiveReads) {
    testkit::RenderOptions r;
    r.width = 500;
    r.height = 300;
    r.light = 250;
    r.dark = 10;
    r.background = 250;
    r.blurSigma = 0.5;
    r.corners = std::array<testkit::Point, 4>{testkit::Point{100, 88}, testkit::Point{402, 120}, testkit::Point{402, 180},
                                              testkit::Point{100, 212}};
    const testkit::Symbol s = testkit::Encode(Input(BARCODE_C25INTER, "30712345000010"));
    ASSERT_TRUE(s.ok) << s.error;
    const Frame whole = testkit::Render(s, r).frame;
    // The middle row from 13 px before its first bar to 14 px after its last.
    const int y = 150;
    int first = 0, last = whole.width - 1;
    while (first < whole.width - 1 && whole.At(first, y) > 128) ++first;
    while (last > 0 && whole.At(last, y) > 128) --last;
    ASSERT_LT(first, last);
    const int x0 = std::max(0, first - 13), x1 = std::min(whole.width - 1, last + 14);
    Frame slice(x1 - x0 + 1, 13);
    for (int row = 0; row < slice.height; ++row) {
        for (int x = 0; x < slice.width; ++x) slice.At(x, row) = whole.At(x0 + x, y);
    }
    const Json j = ReadJson(Save("slanted.png", slice), "--fast");
    ASSERT_EQ(j.at("decoded"), "true");
    EXPECT_EQ(j.at("text"), "30712345000010");
    EXPECT_EQ(j.at("bytes"), "3330373132333435303030303130");
    EXPECT_EQ(j.at("symbology"), "ITF-14");
    EXPECT_EQ(j.at("aim"), "]I1");
}

// Light on dark and mirrored symbols read without options, through the passes --fast skips.
TEST_F(ToolReads, LightOnDarkAndMirroredReadUnlessFast) {
    testkit::RenderOptions inverted, mirrored;
    inverted.invert = true;
    mirrored.mirror = true;
    const std::string dark = Save("dark.png", Draw(Input(BARCODE_QRCODE, "light on dark"), 4, 4, inverted));
    const std::string mirror = Save("mirror.png", Draw(Input(BARCODE_AZTEC, "mirrored"), 4, 4, mirrored));
    EXPECT_EQ(ReadJson(dark).at("text"), "light on dark");
    EXPECT_EQ(ReadJson(mirror).at("text"), "mirrored");
    EXPECT_EQ(ReadJson(dark, "--fast").at("decoded"), "false");
    EXPECT_EQ(ReadJson(mirror, "--fast").at("decoded"), "false");

    // scan serves the same views to the terminal after its first ones, unless --fast.
    const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, "--timeout 5 " + dark + " " + mirror);
    EXPECT_EQ(r.out, (std::vector<std::string>{"dark.png: QR Code (57) light on dark", "mirror.png: Aztec (59) mirrored"}))
        << r.err;
    const tooltest::ToolRun fast = tooltest::RunTool(SCAN_PATH, dir_, "--fast --timeout 1 " + dark + " " + mirror);
    EXPECT_EQ(fast.out, (std::vector<std::string>{"dark.png: no code", "mirror.png: no code"})) << fast.err;
}

// Every symbol of an image with --multi; one line per symbol.
TEST_F(ToolReads, MultiReadsEverySymbol) {
    const Frame a = Draw(Input(BARCODE_QRCODE, "left symbol"), 4, 4), b = Draw(Input(BARCODE_DATAMATRIX, "right symbol"), 4, 4);
    Frame both(a.width + b.width + 40, std::max(a.height, b.height), 220);
    for (int y = 0; y < a.height; ++y) std::copy_n(&a.pixels[static_cast<size_t>(y) * a.width], a.width, &both.At(0, y));
    for (int y = 0; y < b.height; ++y) std::copy_n(&b.pixels[static_cast<size_t>(y) * b.width], b.width, &both.At(a.width + 40, y));
    Save("two.png", both);
    const tooltest::ToolRun one = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "two.png");
    EXPECT_EQ(one.out.size(), 1u);
    const tooltest::ToolRun all = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--multi --json two.png");
    std::vector<std::string> texts;
    for (const std::string &line : all.out) {
        Json j;
        ASSERT_TRUE(tooltest::ParseJsonObject(line, &j)) << line;
        texts.push_back(j.at("text"));
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"left symbol", "right symbol"}));
}

// A folder read forwards and backwards gives the same result for every image.
TEST_F(ToolReads, ResultsDoNotDependOnTheOrderOfTheFiles) {
    const std::string corpus = std::string(STACK_CORPUS_DIR) + "/ean13-1";
    std::vector<std::string> images;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(corpus, ec)) {
        if (e.path().extension() == ".png") images.push_back(e.path().string());
    }
    TESTKIT_NEED_CORPUS(!images.empty(), "corpus folder " + corpus);
    std::sort(images.begin(), images.end());
    auto run = [&](const std::vector<std::string> &order) {
        std::string args = "--fast";
        for (const std::string &i : order) args += " '" + i + "'";
        std::map<std::string, std::string> lines;
        for (const std::string &line : tooltest::RunTool(DECODE_IMAGE_PATH, dir_, args).out) lines[line.substr(0, line.find(": "))] = line;
        return lines;
    };
    const auto forwards = run(images);
    std::reverse(images.begin(), images.end());
    EXPECT_EQ(run(images), forwards);
    EXPECT_EQ(forwards.size(), images.size());
}

// "-" reads one image from standard input.
TEST_F(ToolReads, StandardInput) {
    Save("in.png", Draw(Input(BARCODE_QRCODE, "from standard input"), 4, 4));
    const std::string out = dir_.File("out.txt");
    const std::string cmd = "'" DECODE_IMAGE_PATH "' - < '" + dir_.File("in.png") + "' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(tooltest::ReadAll(out), "-: QR Code (0x102) ]Q1 from standard input\n");
    const std::string empty = "'" DECODE_IMAGE_PATH "' - < /dev/null 2> '" + out + "'";
    const int rc = std::system(empty.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    EXPECT_EQ(tooltest::ReadAll(out), "decode-image: -: empty file\n");
}

TEST_F(ToolReads, VersionNamesTheProjectAndTheDecoder) {
    const tooltest::ToolRun r = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--version");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], std::string("decode-image ") + STACK_VERSION_TEXT);
    EXPECT_EQ(r.out[1].rfind("decoder: Vexo Ver:", 0), 0u) << r.out[1];
}

// On a terminal: a progress line over itself while the images are read, and a summary.
TEST_F(ToolReads, ProgressAndSummaryOnATerminal) {
    Save("a.png", Draw(Input(BARCODE_QRCODE, "first"), 4, 4));
    Save("b.png", Frame(64, 64, 200));
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard output to a file: only standard error is the terminal.
        if (chdir(dir_.path().c_str()) != 0 || freopen("out.txt", "w", stdout) == nullptr) _exit(99);
        execl(DECODE_IMAGE_PATH, DECODE_IMAGE_PATH, "a.png", "b.png", static_cast<char *>(nullptr));
        _exit(98);
    }
    std::string terminal;
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(terminal.find("[1/2] a.png"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("[2/2] b.png"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("decode-image: read 1 of 2 images"), std::string::npos) << terminal;
    const std::string out = tooltest::ReadAll(dir_.File("out.txt"));
    EXPECT_EQ(out, "a.png: QR Code (0x102) ]Q1 first\nb.png: no code\n");
    // Not on a terminal: neither.
    const tooltest::ToolRun plain = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "a.png b.png");
    EXPECT_EQ(plain.err, "");
}

// The JVM scan started (its child) and the terminal folder it runs in (the platform root
// its environment names, under the temporary folder scan was given).
struct ScanJvm {
    pid_t pid = -1;
    std::string root;
};

ScanJvm JvmOf(pid_t scan, const std::string &tmp) {
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the parent after the command's closing bracket.
        const std::string stat = tooltest::ReadAll(e.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || std::atoi(stat.c_str() + close + 4) != scan) continue;
        const std::string env = tooltest::ReadAll(e.path().string() + "/environ");
        const std::string key = "STACK_PLATFORM_ROOT=" + tmp + "/scan-terminal-";
        const size_t at = env.find(key);
        if (at == std::string::npos) continue;
        const size_t value = at + std::string("STACK_PLATFORM_ROOT=").size();
        return {std::stoi(name), env.substr(value, env.find('\0', value) - value)};
    }
    return {};
}

bool Running(pid_t pid) {
    const std::string stat = tooltest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// scan started in dir with its standard output on a pipe, whose read end goes to *out; tmp,
// when given, is its TMPDIR. -1 when it could not be started.
pid_t StartScan(const std::string &dir, std::vector<std::string> args, int *out, const std::string &tmp = {}) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    args.insert(args.begin(), SCAN_PATH);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        if (chdir(dir.c_str()) != 0 || (!tmp.empty() && setenv("TMPDIR", tmp.c_str(), 1) != 0)) _exit(99);
        execv(SCAN_PATH, argv.data());
        _exit(98);
    }
    close(fds[1]);
    if (pid < 0) close(fds[0]);
    *out = pid < 0 ? -1 : fds[0];
    return pid;
}

// --timeout is the wait for each image, whatever number of views it is served as: a blank
// image (served as six views: framed and at its own size, inverted and mirrored) gives up
// after the timeout, not six of them. scan prints each result as it comes, so the time
// between the two images' lines is one image's wait, whatever the JVM's start took (a bound
// on the whole run moved with the load of the host).
TEST_F(ToolReads, ScanWaitsTheTimeoutPerImage) {
    Save("blank.png", Frame(100, 100, 200));
    int fd = -1;
    const pid_t pid = StartScan(dir_.path().string(), {"--timeout", "2", "blank.png", "blank.png"}, &fd);
    ASSERT_GT(pid, 0);
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> lines;
    std::vector<Clock::time_point> at;
    std::string pending;
    char buf[256];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            lines.push_back(pending.substr(0, eol));
            at.push_back(Clock::now());
        }
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_EQ(lines, (std::vector<std::string>{"blank.png: no code", "blank.png: no code"}));
    // One image's wait is 2 s; six views' would be 12 s.
    const double gap = std::chrono::duration<double>(at[1] - at[0]).count();
    EXPECT_LT(gap, 2 + 4) << "the second image took " << gap << " s";
}

// scan reads the edge and one-pixel symbols too, prints each result as it comes, and a
// Ctrl-C ends it with no terminal folder and no JVM left behind.
TEST_F(ToolReads, ScanReadsFramedImagesAndStopsCleanlyOnCtrlC) {
    const std::string edge = Save("edge.png", Draw(Input(BARCODE_DATAMATRIX, "edge of the image"), 4, 0));
    const std::string tiny = Save("tiny.png", Draw(Input(BARCODE_QRCODE, "one pixel per module"), 1, 2));
    // Every wait for a read a hang guard: a loaded machine is slow to start the JVM.
    const tooltest::ToolRun r = tooltest::RunTool(SCAN_PATH, dir_, "--json --timeout 30 edge.png tiny.png");
    ASSERT_EQ(r.out.size(), 2u) << r.err;
    Json j;
    ASSERT_TRUE(tooltest::ParseJsonObject(r.out[0], &j)) << r.out[0];
    ASSERT_EQ(j.at("decoded"), "true") << r.out[0];
    EXPECT_EQ(j.at("text"), "edge of the image");
    EXPECT_EQ(j.at("symbology"), "Data Matrix");
    ASSERT_TRUE(tooltest::ParseJsonObject(r.out[1], &j)) << r.out[1];
    ASSERT_EQ(j.at("decoded"), "true") << r.out[1];
    EXPECT_EQ(j.at("text"), "one pixel per module");

    // Blank images with a long wait: interrupted after the first result. The terminal folder
    // goes under the temporary folder the environment names.
    Save("blank.png", Frame(100, 100, 200));
    const std::string tmp = dir_.path().string() + "/tmp";
    fs::create_directories(tmp);
    int fd = -1;
    const pid_t pid = StartScan(dir_.path().string(),
                                {"--timeout", "30", "tiny.png", "blank.png", "blank.png", "blank.png"}, &fd, tmp);
    ASSERT_GT(pid, 0);
    std::string out;
    char buf[256];
    while (out.find('\n') == std::string::npos) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(out, "tiny.png: QR Code (57) one pixel per module\n") << "the first result before the others are done";
    const ScanJvm jvm = JvmOf(pid, tmp);
    ASSERT_GT(jvm.pid, 0);
    ASSERT_TRUE(fs::is_directory(jvm.root)) << jvm.root;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_FALSE(fs::exists(jvm.root)) << jvm.root;
    // scan has waited for its JVM; a JVM that outlived it would have been reparented.
    EXPECT_FALSE(Running(jvm.pid));
}

}  // namespace
