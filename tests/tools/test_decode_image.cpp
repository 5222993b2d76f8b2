// decode-image as a user runs it: command lines, the lines it prints, its exit status.
#include <gtest/gtest.h>

#include <fstream>

#include "report.h"
#include "runner/text.h"
#include "support/image_io.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

using runner::DecodeResult;

using tooltest::ToolRun;

ToolRun RunTool(const testkit::TempDir &dir, const std::string &args) { return tooltest::RunTool(DECODE_IMAGE_PATH, dir, args); }

// An expected line; "#MS#" stands for a time in milliseconds with three decimals, "#N#" for
// a count.
bool LineMatches(const std::string &line, const std::string &pattern) {
    // at walks the line and from walks the pattern. Each round compares the literal text up to the
    // next placeholder, then steps over the number in the line and the placeholder in the pattern.
    size_t at = 0, from = 0;
    for (;;) {
        const size_t ms = pattern.find("#MS#", from), count = pattern.find("#N#", from);
        // npos is the largest size_t, so the minimum is the nearer placeholder, or npos when none
        // is left.
        const size_t hole = std::min(ms, count);
        const std::string literal = pattern.substr(from, hole == std::string::npos ? std::string::npos : hole - from);
        // compare cuts its range at the end of the line, so a line that is too short just differs.
        // at grows only by text that matched and so stays within the line, which compare needs to
        // avoid throwing.
        if (line.compare(at, literal.size(), literal) != 0) return false;
        at += literal.size();
        // After the last literal the line must be used up too; trailing text is a mismatch.
        if (hole == std::string::npos) return at == line.size();
        const size_t digits = line.find_first_not_of("0123456789", at);
        // A number needs at least one digit and some text after its digits, so a pattern has to go
        // on after "#N#".
        if (digits == at || digits == std::string::npos) return false;
        if (hole == count) {
            at = digits;
            from = hole + 3;
            continue;
        }
        if (line[digits] != '.') return false;
        const size_t end = line.find_first_not_of("0123456789", digits + 1);
        // Exactly three decimals, whether or not the line ends there. For "[0.512 ms" at is 1,
        // digits is 2 (the point) and end is 6, and 6 - 2 - 1 = 3.
        if ((end == std::string::npos ? line.size() : end) - digits - 1 != 3) return false;
        at = end == std::string::npos ? line.size() : end;
        from = hole + 4;
    }
}

// Writes the input images into a temporary directory before each test. The command lines name
// these files without a path, so a renamed file must be renamed in the cases as well. A failed
// ASSERT in SetUp keeps the test body from running on missing input.
class DecodeImageTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testkit::WritePgm(dir_.File("blank.pgm"), testkit::Frame(752, 480, 255)));
        // The text form of PGM, with a comment line in its header. The stream is a temporary, so
        // the file is flushed and closed at the end of the statement, before the tool opens it.
        std::ofstream(dir_.File("plain.pgm")) << "P2\n# plain\n4 2\n255\n255 255 255 255\n255 255 255 255\n";
        std::vector<uint8_t> rgb(64 * 48 * 3);
        // Every third byte is a red sample, so each pixel is (200, 40, 40): a colour image without
        // a symbol.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 3 == 0 ? 200 : 40);
        ASSERT_TRUE(testkit::WritePngRgb(dir_.File("colour.png"), 64, 48, rgb));
        // This frame and wide.png are there to be scaled down. The sizes decode-image reports for
        // them, 1089x816 and 1222x288, are its own and smaller than the 1280x960 and 1280x302 that
        // testkit::SizeToFit gives, so the two sets of numbers must not be swapped.
        ASSERT_TRUE(testkit::WritePgm(dir_.File("big.pgm"), testkit::Frame(1600, 1200, 255)));
        ASSERT_TRUE(testkit::WritePng(dir_.File("wide.png"), testkit::Frame(1470, 347, 255)));
        std::ofstream(dir_.File("notes.txt")) << "not an image\n";
        // The leading dash would make the name look like an option; the case that reads it puts
        // "--" in front.
        ASSERT_TRUE(testkit::WritePgm(dir_.File("-dash.pgm"), testkit::Frame(8, 8, 255)));
    }
    testkit::TempDir dir_;
};

TEST_F(DecodeImageTool, CommandLinesGiveTheDocumentedLinesAndExitStatus) {
    struct Case {
        std::string args;
        std::vector<std::string> out;
        std::string err;  // expected standard error, exactly
        // 0 when every image gave a code, 1 when at least one gave none, 2 for a bad command line,
        // library or file. 2 wins over 1: with missing.pgm between two blank images, both others
        // are still reported and the status is 2.
        int status;
    };
    // The built-in samples, in the order the tool prints them when the command line names no
    // image.
    const std::string samples[] = {"sample-qr-code", "sample-data-matrix", "sample-code-128", "sample-ean-13", "sample-pdf417"};
    std::vector<std::string> sampleLines;
    // Fills in a miss for each sample first; the lines below replace them by index, so they depend
    // on the order of samples. Later cases pick single entries from this list again.
    for (const std::string &s : samples) sampleLines.push_back(s + ": no code");
    // Every sample reads.
    sampleLines[0] = "sample-qr-code: QR Code (0x102) ]Q1 decode-image sample: QR Code";
    sampleLines[1] = "sample-data-matrix: Data Matrix (0x105) ]d1 Data Matrix sample 12345";
    sampleLines[2] = "sample-code-128: Code 128 (0x2) ]C0 SAMPLE-128";
    // ISBN as its EAN-13 by default.
    sampleLines[3] = "sample-ean-13: EAN-13 (0x8) ]E0 9780201379624";
    // The text line gives the code id in hexadecimal and the JSON cases give it in decimal: 0x100
    // here is "codeId":256 there.
    sampleLines[4] = "sample-pdf417: PDF417 (0x100) ]L0 PDF417 sample text";

    // Arguments are quoted as in a shell where they may hold a space. Several cases cover
    // spellings that must mean the same: options before or after the images, a value after a space
    // or after "=", and numbers in either base, as 0x10000 and 65536 are equal.
    const Case kCases[] = {
        {"blank.pgm", {"blank.pgm: no code"}, "", 1},
        {"plain.pgm colour.png", {"plain.pgm: no code", "colour.png: no code"}, "", 1},
        {"big.pgm", {"big.pgm: no code"},
         "decode-image: big.pgm: 1600x1200 scaled down to 1089x816 to fit the decoder's frame limit\n", 1},
        {"wide.png", {"wide.png: no code"},
         "decode-image: wide.png: 1470x347 scaled down to 1222x288 to fit the decoder's frame limit\n", 1},
        {"--json blank.pgm", {R"({"file":"blank.pgm","decoded":false})"}, "", 1},
        {"--time blank.pgm", {"blank.pgm [#MS# ms, #N# decodes, #MS# ms read]: no code"}, "", 1},
        {"blank.pgm --json --time", {R"({"file":"blank.pgm","decoded":false,"timeMs":#MS#,"decodes":#N#,"readMs":#MS#})"}, "", 1},
        {"", sampleLines, "", 0},
        {"--lib '" VEXO3_PATH "' --json", {R"({"file":"sample-qr-code","decoded":true,"symbology":"QR Code","codeId":258,"javaType":57,"aim":"]Q1","text":"decode-image sample: QR Code","bytes":"6465636F64652D696D6167652073616D706C653A20515220436F6465"})",
                                            R"({"file":"sample-data-matrix","decoded":true,"symbology":"Data Matrix","codeId":261,"javaType":51,"aim":"]d1","text":"Data Matrix sample 12345","bytes":"44617461204D61747269782073616D706C65203132333435"})",
                                            R"({"file":"sample-code-128","decoded":true,"symbology":"Code 128","codeId":2,"javaType":7,"aim":"]C0","text":"SAMPLE-128","bytes":"53414D504C452D313238"})",
                                            R"({"file":"sample-ean-13","decoded":true,"symbology":"EAN-13","codeId":8,"javaType":2,"aim":"]E0","text":"9780201379624","bytes":"39373830323031333739363234"})",
                                            R"({"file":"sample-pdf417","decoded":true,"symbology":"PDF417","codeId":256,"javaType":52,"aim":"]L0","text":"PDF417 sample text","bytes":"5044463431372073616D706C652074657874"})"}, "", 0},
        // The decoder's own defaults: the ISBN stays an ISBN.
        {"--device-defaults --formats ean13,isbn", {"sample-qr-code: no code", "sample-data-matrix: no code", "sample-code-128: no code",
                                                   "sample-ean-13: ISBN (0xB) ]X0 9780201379624", "sample-pdf417: no code"}, "", 1},
        {"--formats 'QR Code,datamatrix'", {sampleLines[0], sampleLines[1], "sample-code-128: no code", "sample-ean-13: no code",
                                            "sample-pdf417: no code"}, "", 1},
        // Any property: here EAN-13 off again after the defaults.
        {"--set 0x10500=0x10000 --set=0x10900=65536", {sampleLines[0], sampleLines[1], sampleLines[2], "sample-ean-13: no code", sampleLines[4]}, "", 1},
        {"--formats qr,nothing", {}, "decode-image: unknown symbology in 'qr,nothing' (see --help)\n", 2},
        {"--set 12", {}, "decode-image: expected NAME=VALUE after --set, not '12' (see --help)\n", 2},
        {"--set", {}, "decode-image: expected NAME=VALUE after --set, not '--set' (see --help)\n", 2},
        {"--lib='" VEXO3_PATH "' blank.pgm", {"blank.pgm: no code"}, "", 1},
        {"missing.pgm", {}, "decode-image: missing.pgm: cannot open: No such file or directory\n", 2},
        {"blank.pgm missing.pgm plain.pgm", {"blank.pgm: no code", "plain.pgm: no code"},
         "decode-image: missing.pgm: cannot open: No such file or directory\n", 2},
        {"notes.txt", {}, "decode-image: notes.txt: not an image of a known format (PNG, JPEG, WebP, GIF, TIFF, BMP, PBM, PGM or PPM)\n", 2},
        {"-- -dash.pgm", {"-dash.pgm: no code"}, "", 1},
        {"--bogus blank.pgm", {}, "decode-image: unknown option '--bogus' (see --help)\n", 2},
        {"blank.pgm --lib", {}, "decode-image: missing path after '--lib' (see --help)\n", 2},
        {"--lib ./libnothing.so blank.pgm", {}, "decode-image: ./libnothing.so: cannot open shared object file: No such file or directory\n", 2},
        {"--lib ./blank.pgm blank.pgm", {}, "decode-image: ./blank.pgm: invalid ELF header\n", 2},
    };
    for (const Case &c : kCases) {
        const ToolRun r = RunTool(dir_, c.args);
        // Names the command line in each failure below, as the checks themselves show only values.
        SCOPED_TRACE("decode-image " + c.args);
        EXPECT_EQ(r.status, c.status);
        // Compared as it stands, without placeholders, so an unexpected warning fails the case as
        // well.
        EXPECT_EQ(r.err, c.err);
        // Has to be an ASSERT: the loop below indexes both lists with the same i and would read
        // past the end of a shorter r.out. A mismatch therefore also ends the remaining cases.
        ASSERT_EQ(r.out.size(), c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_TRUE(LineMatches(r.out[i], c.out[i])) << r.out[i] << "\nexpected " << c.out[i];
    }
}

TEST_F(DecodeImageTool, HelpDescribesTheOutputAndExitsZero) {
    const ToolRun r = RunTool(dir_, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Guards the access to r.out[0] below.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0], "usage: decode-image [OPTION...] [IMAGE...]");
    // Joined so that the texts below may move to another line of the help without breaking the
    // test; the newlines keep a match from running across two lines.
    const std::string all = [&] {
        std::string s;
        for (const std::string &l : r.out) s += l + "\n";
        return s;
    }();
    EXPECT_NE(all.find("IMAGE: CODE TYPE (0xCODEID) AIM TEXT    or    IMAGE: no code"), std::string::npos);
    EXPECT_NE(all.find("Exit status: 0"), std::string::npos);
}

TEST(DecodeImageReport, LinesForReadsAndMisses) {
    struct Case {
        DecodeResult result;
        // nullopt leaves the times out of both forms, while a ReadTime of all zeros is still
        // printed, as the last case shows.
        std::optional<decode_image::ReadTime> ms;
        const char *line;
        const char *json;
    };
    // The second case gives its length, 7, because the text holds a zero byte, and splits the
    // literal after \x1D so that the digits 01 do not join the escape. Both forms double the
    // backslash, but only JSON escapes the quote. 12.3456 is rounded to 12.346. Results that leave
    // out the last two values print javaType 0, and an empty aim becomes "-" in the line but "" in
    // JSON.
    const Case kCases[] = {
        {{true, 0x102, "Hello", "]Q1", 0, 57}, std::nullopt, "a.png: QR Code (0x102) ]Q1 Hello",
         R"({"file":"a.png","decoded":true,"symbology":"QR Code","codeId":258,"javaType":57,"aim":"]Q1","text":"Hello","bytes":"48656C6C6F"})"},
        // Not UTF-8: ISO 8859-1, so 0xE9 is e acute; control characters escaped.
        {{true, 0x105, std::string("\x1D" "01\\\"\0\xE9", 7), "]d2"}, decode_image::ReadTime{12.3456, 4, 20.5}, "a.png [12.346 ms, 4 decodes, 20.500 ms read]: Data Matrix (0x105) ]d2 \\x1D01\\\\\"\\x00\xC3\xA9",
         "{\"file\":\"a.png\",\"decoded\":true,\"symbology\":\"Data Matrix\",\"codeId\":261,\"javaType\":0,\"aim\":\"]d2\","
         "\"text\":\"\\u001D01\\\\\\\"\\u0000\xC3\xA9\",\"bytes\":\"1D30315C2200E9\",\"timeMs\":12.346,\"decodes\":4,\"readMs\":20.500}"},
        {{true, 8, "5012345678900", "]E0", 0, 2}, std::nullopt, "a.png: EAN-13 (0x8) ]E0 5012345678900",
         R"({"file":"a.png","decoded":true,"symbology":"EAN-13","codeId":8,"javaType":2,"aim":"]E0","text":"5012345678900","bytes":"35303132333435363738393030"})"},
        {{true, 0xFFFF, "x y", ""}, std::nullopt, "a.png: Unknown (0xFFFF) - x y",
         R"({"file":"a.png","decoded":true,"symbology":"Unknown","codeId":65535,"javaType":0,"aim":"","text":"x y","bytes":"782079"})"},
        {{}, decode_image::ReadTime{}, "a.png [0.000 ms, 0 decodes, 0.000 ms read]: no code",
         R"({"file":"a.png","decoded":false,"timeMs":0.000,"decodes":0,"readMs":0.000})"},
    };
    for (const Case &c : kCases) {
        EXPECT_EQ(decode_image::FormatLine("a.png", c.result, c.ms), c.line);
        EXPECT_EQ(decode_image::FormatJson("a.png", c.result, c.ms), c.json);
    }
    // The returned string includes its surrounding quotes.
    EXPECT_EQ(runner::JsonString("dir/\"q\".png"), R"("dir/\"q\".png")");
}

// The character set of bytes without an ECI in QR Code (and with ECI 20 anywhere): boundary
// pairs of the Shift JIS / GB 2312 choice, and Shift JIS's 0x5C and 0x7E as ASCII wherever
// they stand alone (not as the second byte of a double-byte character).
TEST(DecodeImageText, ShiftJisAndGb2312InQrCode) {
    struct Case {
        const char *what;
        // Built from a plain literal, so it would end at a zero byte. "\\000020" holds none: it is
        // a backslash followed by six digits.
        std::string bytes;
        uint32_t codeId;
        const char *text;  // UTF-8
    };
    // The choice counts double-byte characters. BB B6 D3 AD is two of them in GB 2312 but four
    // single-byte katakana in Shift JIS, so GB 2312 wins by 2 to 0; E0 A8 is one in either, and
    // the tie goes to Shift JIS. C4 E3 BA C3 CA C0 BD E7 cannot be Shift JIS, because its last
    // byte, E7, opens a pair that never closes.
    const Case kCases[] = {
        {"single 0x5C and 0x7E", "a\\b~c\x93\xFA", VEXO_CODE_QR, "a\\b~c\xE6\x97\xA5"},
        {"0x5C as a second byte, and the full-width backslash", "\x83\x5C\x81\x5F", VEXO_CODE_QR,
         "\xE3\x82\xBD\xEF\xBC\xBC"},
        // No decoder doubles a backslash of the data: two stay two.
        {"ECI 20 in Data Matrix", "\\000020~\x83\x5C\\\\", VEXO_CODE_DATAMATRIX, "~\xE3\x82\xBD\\\\"},
        {"not GB 2312: Shift JIS", "\x83\x65\x83\x58\x83\x67", VEXO_CODE_QR, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
        {"not Shift JIS: GB 2312", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", VEXO_CODE_QR,
         "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"},
        {"both, GB 2312 has more double-byte characters", "\xBB\xB6\xD3\xAD", VEXO_CODE_MICROQR,
         "\xE6\xAC\xA2\xE8\xBF\x8E"},
        {"both, as many: Shift JIS", "\xE0\xA8", VEXO_CODE_QR, "\xE7\x88\xB2"},
        // ISO 8859-1 letters that are GB 2312 too, with a Hanzi of the rare second level.
        {"GB 2312 with a second-level Hanzi: ISO 8859-1", "\xC2\xF4\xF1\xC2\xB0\xCC\xCD\xF8", VEXO_CODE_QR,
         "\xC3\x82\xC3\xB4\xC3\xB1\xC3\x82\xC2\xB0\xC3\x8C\xC3\x8D\xC3\xB8"},
        {"GB 2312 without a second byte: Shift JIS half-width katakana", "\xB1\xB2\xB3", VEXO_CODE_QR,
         "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"},
        {"neither: ISO 8859-1", "\x80\xFF", VEXO_CODE_QR, "\xC2\x80\xC3\xBF"},
        {"Han Xin keeps GB 18030", "\xBB\xB6\xD3\xAD", VEXO_CODE_HANXIN, "\xE6\xAC\xA2\xE8\xBF\x8E"},
        {"another symbology: ISO 8859-1", "\xBB\xB6", VEXO_CODE_DATAMATRIX, "\xC2\xBB\xC2\xB6"},
    };
    // The code id matters as much as the bytes: BB B6 opens a GB 2312 text in the Micro QR case
    // but reads as two ISO 8859-1 characters in Data Matrix.
    for (const Case &c : kCases) EXPECT_EQ(runner::TextAsUtf8(c.bytes, c.codeId, ""), c.text) << c.what;
}

}  // namespace
