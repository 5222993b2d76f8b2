// decode-image as users of other readers expect it: --formats families and their help,
// --set by the header's names, BMP and every PNM form read to the pixels of the PNG of the
// same image (hostile headers refused), --raw, --version, a file that ends early read as
// far as it goes with a warning, and the scaling note with the file's size.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "imageio/framing.h"
#include "imageio/image_io.h"
#include "runner/properties.h"
#include "runner/symbologies.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/temp_dir.h"
#include "tool_run.h"

// A namespace of its own: the test files of this binary are compiled as one.
namespace useropts {

using imageio::Frame;

std::string ReadFile(const std::string &path) { return tooltest::ReadAll(path); }
// The stream is a temporary, so the file is flushed and closed at the end of the statement and can
// be read by the next one. Binary mode keeps newline bytes in image data unchanged on every
// platform.
void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A symbol drawn at whole modules (so every pixel is ink or paper) with a margin of paper.
Frame Draw(int symbology, const std::string &data, int inputMode = DATA_MODE, double module = 3) {
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.data = data;
    in.inputMode = inputMode;
    const testkit::Symbol s = testkit::Encode(in);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a Frame. A failed encode is therefore reported, and drawing goes on.
    EXPECT_TRUE(s.ok) << s.error;
    testkit::RenderOptions r;
    r.moduleSize = module;
    r.quietZone = 10;
    // The size counts the 10 modules of quiet zone on each side, and 0.5 rounds to the nearest
    // pixel. A symbol 21 modules wide at 3 pixels a module gives (21 + 20) * 3 = 123 pixels.
    r.width = static_cast<int>((s.width + 20) * module + 0.5);
    r.height = static_cast<int>((s.height + 20) * module + 0.5);
    r.background = r.light;
    // One sample per pixel leaves no blended greys at module edges, which the two-colour BMP and
    // PBM forms rely on.
    r.supersample = 1;
    return testkit::Render(s, r).frame;
}

// Fixture that ties the files and the tool to one directory: Save writes into dir_ and Run hands
// the same dir_ to the tool, so the tests name files without a path. gtest builds a new fixture
// for each test, so no test sees another's files.
class UserOptions : public ::testing::Test {
protected:
    std::string Save(const std::string &name, const Frame &f) { return tooltest::SavePng(dir_, name, f); }
    tooltest::ToolRun Run(const std::string &args) { return tooltest::RunTool(DECODE_IMAGE_PATH, dir_, args); }
    testkit::TempDir dir_;
};

// ---- --formats

TEST(FormatNames, FamiliesTakeTheirMembers) {
    using G = std::set<uint32_t>;
    struct Case {
        const char *name;
        G groups;
    };
    // A family name stands for more than the symbology it is called after, while a member's own
    // name, such as gs1-128 or upca, stays narrow. The ean and upc names add EAN-8 and UPC-E to
    // what ean13 covers.
    const G code128 = {VEXO_GROUP_CODE128, VEXO_GROUP_GS1_128, VEXO_GROUP_CODE128_FNC1_SECOND, VEXO_GROUP_ISBT128};
    const G ean13 = {VEXO_GROUP_EAN13, VEXO_GROUP_UPCA, VEXO_GROUP_ISBN, VEXO_GROUP_ISSN};
    const G eanUpc = {VEXO_GROUP_EAN8, VEXO_GROUP_EAN13, VEXO_GROUP_UPCE, VEXO_GROUP_UPCA, VEXO_GROUP_ISBN, VEXO_GROUP_ISSN};
    // Letter case, spaces and hyphens make no difference to a name. An unknown name and an empty
    // one both give an empty list, which is how a caller tells that a name was not understood.
    const Case kCases[] = {
        {"code128", code128},          {"Code 128", code128},       {"CODE-128", code128},
        {"gs1-128", {VEXO_GROUP_GS1_128}}, {"ISBT 128", {VEXO_GROUP_ISBT128}},
        {"ean13", ean13},              {"EAN-13", ean13},           {"upca", {VEXO_GROUP_UPCA}},
        {"ean", eanUpc},               {"upc", eanUpc},             {"ean8", {VEXO_GROUP_EAN8}},
        {"qr", {VEXO_GROUP_QR}},       {"QR Code", {VEXO_GROUP_QR}}, {"microqr", {VEXO_GROUP_MICROQR}},
        {"itf", {VEXO_GROUP_ITF}},     {"databar", {VEXO_GROUP_DATABAR}}, {"hanxin", {VEXO_GROUP_HANXIN}},
        {"code12", {}},                {"", {}},
    };
    for (const Case &c : kCases) {
        const std::vector<uint32_t> g = runner::GroupsNamed(c.name);
        // Compared as sets, so the order in which GroupsNamed returns the members is free to
        // change.
        EXPECT_EQ(G(g.begin(), g.end()), c.groups) << c.name;
    }
    // UpcaAsEan13 looks at the whole list, not at one name. It is true when UPC-A came in only
    // through ean13; naming upca, or a wider family such as ean that holds it, turns it off
    // wherever it stands in the list.
    struct Shown {
        const char *list;
        bool asEan13;
    };
    for (const Shown &s : {Shown{"ean13", true}, Shown{"qr,EAN-13", true}, Shown{"ean13,upca", false}, Shown{"ean,ean13", false},
                           Shown{"upca", false}, Shown{"code128", false}}) {
        EXPECT_EQ(runner::UpcaAsEan13(s.list), s.asEan13) << s.list;
    }
}

// A GS1-128 under code128, a UPC-A under ean13 printed as the EAN-13 it is (and as UPC-A
// when upca is named too), Micro QR not under qr.
TEST_F(UserOptions, FormatsFamiliesReadTheirMembers) {
    // The brackets only mark the application identifiers for the encoder. The text read back is
    // 01, 09501101530003, 10 and ABC run together, with no separator since the last field ends the
    // symbol.
    Save("gs1.png", Draw(BARCODE_GS1_128, "[01]09501101530003[10]ABC", GS1_MODE));
    Save("c128.png", Draw(BARCODE_CODE128, "Code 128 text"));
    // Eleven digits are given and the check digit is computed: 3 * (0+2+4+6+8+0) + (1+3+5+7+9) =
    // 85, so 5 is appended. UPC-A then reads 012345678905, and as EAN-13 it gains a leading zero.
    Save("upca.png", Draw(BARCODE_UPCA, "01234567890"));
    Save("mqr.png", Draw(BARCODE_MICROQR, "12345", DATA_MODE, 4));
    struct Case {
        std::string args;
        std::string line;
    };
    // Both --formats=X and --formats X are taken, and a repeated option adds to the earlier one:
    // ean13 followed by upca gives the same UPC-A line as ean13,upca. The bytes field of the JSON
    // form is the text in hexadecimal, so 30 is the digit 0.
    const Case kCases[] = {
        {"--formats code128 gs1.png", "gs1.png: GS1-128 (0x3) ]C1 010950110153000310ABC"},
        {"--formats=Code-128 c128.png", "c128.png: Code 128 (0x2) ]C0 Code 128 text"},
        {"--formats gs1-128 c128.png", "c128.png: no code"},
        {"--formats ean13 upca.png", "upca.png: EAN-13 (0x8) ]E0 0012345678905"},
        {"--formats ean13 --json upca.png", R"({"file":"upca.png","decoded":true,"symbology":"EAN-13","codeId":8,"javaType":2,"aim":"]E0","text":"0012345678905","bytes":"30303132333435363738393035"})"},
        {"--formats ean13,upca upca.png", "upca.png: UPC-A (0xA) ]E0 012345678905"},
        {"--formats ean13 --formats upca upca.png", "upca.png: UPC-A (0xA) ]E0 012345678905"},
        {"--formats ean upca.png", "upca.png: UPC-A (0xA) ]E0 012345678905"},
        {"upca.png", "upca.png: UPC-A (0xA) ]E0 012345678905"},
        {"--formats qr mqr.png", "mqr.png: no code"},
        {"--formats microqr mqr.png", "mqr.png: Micro QR (0x103) ]Q1 12345"},
    };
    for (const Case &c : kCases) {
        const tooltest::ToolRun r = Run(c.args);
        // The complete output is compared, so a second line for the same image fails as well as a
        // wrong one. The tool's error output is shown only on failure.
        EXPECT_EQ(r.out, std::vector<std::string>{c.line}) << c.args << "\n" << r.err;
    }
}

// --help lists every name --formats takes, each family with its members, and what qr covers;
// every name it lists is taken.
TEST_F(UserOptions, HelpListsEveryFormatNameAndFamily) {
    const tooltest::ToolRun r = Run("--help");
    ASSERT_EQ(r.status, 0);
    std::string help;
    for (const std::string &line : r.out) help += line + "\n";
    // The help text is wrapped, so a name of several words may be split over two lines. Folding
    // each run of white space into one space makes the search independent of where lines break.
    std::string flat = std::regex_replace(help, std::regex("\\s+"), " ");
// A name counts as listed when a comma or the word families follows it. The leading space keeps a
// short name from being found inside a longer one, as qr would be inside microqr.
#define CHECK_LISTED_(group, name) \
    EXPECT_TRUE(flat.find(std::string(" ") + name + ",") != std::string::npos || flat.find(std::string(" ") + name + " families") != std::string::npos) << name;
    // The list macro applies the check to each of its entries, so a symbology added there must
    // also show up in the help or this test fails.
    VEXO_SYMBOLOGY_GROUPS(CHECK_LISTED_)
#undef CHECK_LISTED_
    for (const char *line : {"code128: Code 128, GS1-128, Code 128 FNC1 second, ISBT 128\n", "ean13: EAN-13, UPC-A, ISBN, ISSN\n",
                             "ean, upc: EAN-8, EAN-13, UPC-E, UPC-A, ISBN, ISSN\n", "qr: QR Code only (Micro QR is microqr)\n",
                             "--set NAME=VALUE", "--raw"}) {
        // Searched in the unfolded help, because the expected texts ending in a newline also
        // require that the family's line stops there, with no further member after it.
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    for (const char *name : {"code128", "ean13", "ean", "upc", "qr", "itf", "i2of5", "databar", "rss14", "rssexpanded", "hanxin"}) {
        EXPECT_FALSE(runner::GroupsNamed(name).empty()) << name;
    }
}

// ---- --set

// Every property and value code of vexo3.h is taken by its name, with the header's value.
TEST(SetNames, EveryNameOfTheHeaderIsTaken) {
    // The names are taken from the header in the source tree, not from a copy in the test, so a
    // property added there without a matching name in the runner fails here.
    std::ifstream header(std::string(STACK_SOURCE_DIR) + "/decoder/include/vexo3.h");
    ASSERT_TRUE(header.good());
    // The pattern depends on the header's layout: one space between name and number, a hexadecimal
    // value and a u suffix. The first group is the name without its VEXO_ID_ prefix, the second
    // the digits.
    const std::regex property("#define VEXO_ID_([A-Z0-9_]+) 0x([0-9A-Fa-f]+)u");
    // Covers the codes 0x10000 to 0x1001F. Group constants can fall in the same range, so the loop
    // drops names that begin with GROUP_.
    const std::regex value("#define VEXO_([A-Z0-9_]+) 0x(1000[0-9A-Fa-f]|1001[0-9A-Fa-f])u");
    int properties = 0, values = 0;
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        // Properties are tried first, because the looser value pattern would also match a VEXO_ID_
        // line whose number lies in its range.
        if (std::regex_search(line, m, property)) {
            uint32_t id = 0;
            EXPECT_TRUE(runner::PropertyNamed(m[1].str(), &id)) << m[1];
            EXPECT_EQ(id, std::stoul(m[2].str(), nullptr, 16)) << m[1];
            ++properties;
        } else if (std::regex_search(line, m, value) && m[1].str().rfind("GROUP_", 0) != 0) {
            uint64_t v = 0;
            EXPECT_TRUE(runner::ValueNamed(m[1].str(), &v)) << m[1];
            EXPECT_EQ(v, std::stoul(m[2].str(), nullptr, 16)) << m[1];
            ++values;
        }
    }
    // Without these counts a change of the header's layout would leave the loop with nothing to
    // check and the test would still pass. The number of value codes is exact, so adding one to
    // the header means changing it here.
    EXPECT_GT(properties, 200);
    EXPECT_EQ(values, 27);
}

TEST(SetNames, NamesAndNumbersAndWhatIsRefused) {
    using E = runner::SettingError;
    struct Case {
        const char *text;
        E error;
        uint32_t id;
        uint64_t value;
    };
    // The VEXO_ID_ and VEXO_ prefixes are optional, case is ignored and hyphens stand for
    // underscores. Numbers may be decimal or hexadecimal: 131584 is 0x20200 and 65536 is 0x10000.
    // The error kind tells which part was wrong: kForm for a missing side or equals sign,
    // kProperty for the left side, kValue for the right side, kNotSettable for a known id that is
    // withheld.
    const Case kCases[] = {
        {"VEXO_ID_QR_ENABLE=VEXO_OFF", E::kNone, VEXO_ID_QR_ENABLE, VEXO_OFF},
        {"qr_enable=off", E::kNone, VEXO_ID_QR_ENABLE, VEXO_OFF},
        {"Code128-FNC1-Output=fnc1_as_tilde", E::kNone, VEXO_ID_CODE128_FNC1_OUTPUT, VEXO_FNC1_AS_TILDE},
        {"msi_check_mode=VEXO_MSI_CHECK_MOD10_MOD11", E::kNone, VEXO_ID_MSI_CHECK_MODE, VEXO_MSI_CHECK_MOD10_MOD11},
        {"CODE39_MIN_LENGTH=4", E::kNone, VEXO_ID_CODE39_MIN_LENGTH, 4},
        {"0x20200=0x10000", E::kNone, 0x20200, 0x10000},
        {"131584=65536", E::kNone, 0x20200, 0x10000},
        {"code39_min_length=010", E::kNone, VEXO_ID_CODE39_MIN_LENGTH, 10},  // decimal, not octal
        {"qr_enable", E::kForm, 0, 0},
        {"=on", E::kForm, 0, 0},
        {"qr_enable=", E::kForm, 0, 0},
        {"qr_enabled=on", E::kProperty, 0, 0},
        {"0x100000000=1", E::kProperty, 0, 0},
        {"-1=1", E::kProperty, 0, 0},
        {"qr_enable=maybe", E::kValue, 0, 0},
        {"qr_enable=-1", E::kValue, 0, 0},
        {"qr_enable=0x", E::kValue, 0, 0},
        {"code39_min_length=99999999999999999999999", E::kValue, 0, 0},
        // The frame and the pointer-taking ROI record are the tool's.
        {"roi_record=1", E::kNotSettable, 0, 0},
        {"0x100214=1", E::kNotSettable, 0, 0},
        {"image_pixels=4096", E::kNotSettable, 0, 0},
        {"VEXO_ID_IMAGE_WIDTH=100", E::kNotSettable, 0, 0},
    };
    for (const Case &c : kCases) {
        // The 7s are marks that a successful parse overwrites; finding 7 still in the id after a
        // refusal shows that the output was not written.
        runner::Setting s{7, 7};
        EXPECT_EQ(runner::ParseNamedSetting(c.text, &s), c.error) << c.text;
        if (c.error == E::kNone) {
            EXPECT_EQ(s.id, c.id) << c.text;
            EXPECT_EQ(s.value, c.value) << c.text;
        } else {
            EXPECT_EQ(s.id, 7u) << c.text << ": left untouched";
        }
    }
}

// By name as by number; a pointer-taking id is refused (it crashed the tool).
TEST_F(UserOptions, SetByNameAsByNumber) {
    // The text has 11 characters, which the length cases rely on: a minimum of 20 rejects it and a
    // minimum of exactly 11 still accepts it.
    Save("qr.png", Draw(BARCODE_QRCODE, "set by name"));
    struct Case {
        std::string args;
        std::vector<std::string> out;
        std::string err;
        int status;
    };
    // The exit status is 0 when the image was read, 1 when no code was found and 2 for a bad
    // option. With a bad option nothing goes to the standard output, so the image is not even
    // reported as having no code.
    const Case kCases[] = {
        {"qr.png", {"qr.png: QR Code (0x102) ]Q1 set by name"}, "", 0},
        {"--set VEXO_ID_QR_ENABLE=VEXO_OFF qr.png", {"qr.png: no code"}, "", 1},
        {"--set qr-enable=off qr.png", {"qr.png: no code"}, "", 1},
        {"--set 0x20200=0x10000 qr.png", {"qr.png: no code"}, "", 1},
        {"--set=qr_min_length=20 qr.png", {"qr.png: no code"}, "", 1},
        {"--set qr_min_length=11 qr.png", {"qr.png: QR Code (0x102) ]Q1 set by name"}, "", 0},
        {"--set qr_enable=maybe qr.png", {}, "decode-image: unknown value in --set 'qr_enable=maybe' (see --help)\n", 2},
        {"--set qr_enabled=off qr.png", {}, "decode-image: unknown decoder property in --set 'qr_enabled=off' (see --help)\n", 2},
        {"--set 0x100214=1 qr.png", {}, "decode-image: a property the tool sets itself, in --set '0x100214=1' (see --help)\n", 2},
    };
    for (const Case &c : kCases) {
        const tooltest::ToolRun r = Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.status, c.status) << c.args;
    }
}

// ---- BMP and PNM

void Put16(std::string *s, uint32_t v) {
    // Low byte first, as BMP stores its numbers; bits above the sixteenth are dropped. 0x1234
    // becomes 34 12.
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first and Put16 orders the bytes inside each half, so 0x12345678 becomes 78 56
// 34 12.
void Put32(std::string *s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// One way to store the same image as a BMP. Bmp() does not check that the members fit together:
// the 12-byte header has neither a signed height nor a compression field, so topDown and fields
// are meant for the longer headers only.
struct BmpForm {
    const char *name;
    int bits;
    int header;          // 12, 40, 108, 124
    bool topDown = false;
    bool fields = false;  // bit fields given (16 bits 5-6-5, 32 bits B-G-R-x moved about)
};

// A colour image as a BMP of the given form; palette forms take the image's own colours
// (at most 2, 16 or 256 of them, index order reversed so that a reader that ignored the
// palette would show it).
std::string Bmp(int w, int h, const std::vector<uint8_t> &rgb, const BmpForm &f) {
    std::vector<uint32_t> palette;
    // One palette index per pixel, filled only for depths of 8 bits and below.
    std::vector<uint32_t> index(static_cast<size_t>(w) * h);
    if (f.bits <= 8) {
        for (size_t i = 0; i < index.size(); ++i) {
            // Packed as 0xRRGGBB, so that one comparison finds an equal colour and the palette can
            // later be written out byte by byte.
            const uint32_t c = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
            auto at = std::find(palette.begin(), palette.end(), c);
            if (at == palette.end()) at = palette.insert(palette.end(), c);
            index[i] = static_cast<uint32_t>(at - palette.begin());
        }
        // An index that needs more than f.bits bits would spill into the neighbouring pixel when
        // the indexes are packed into a byte.
        EXPECT_LE(palette.size(), size_t{1} << f.bits) << f.name;
        std::reverse(palette.begin(), palette.end());
        // Each index follows its colour to the mirrored place: with two entries, 0 becomes 2 - 1 -
        // 0 = 1, and the pixel keeps its colour.
        for (uint32_t &i : index) i = static_cast<uint32_t>(palette.size()) - 1 - i;
    }
    // After a 40-byte header the three masks are 12 extra bytes that move the palette and the
    // pixels back. In a longer header they lie inside the header and must not be counted twice.
    const int masks = f.fields && f.header == 40 ? 12 : 0;
    const int entry = f.header == 12 ? 3 : 4;
    // Rows are padded to a multiple of 4 bytes. A row of 37 pixels at 24 bits has 888 bits: (888 +
    // 31) / 32 = 28 words, or 112 bytes for 111 bytes of colour.
    const size_t stride = (static_cast<size_t>(w) * f.bits + 31) / 32 * 4;
    // The pixels start after the 14-byte file header, the info header, the masks and the palette.
    // With two colours that is 14 + 40 + 8 = 62 for the 40-byte header and 14 + 12 + 6 = 32 for
    // the 12-byte one.
    const uint32_t offset = 14 + f.header + masks + static_cast<uint32_t>(palette.size()) * entry;
    std::string s = "BM";
    Put32(&s, offset + static_cast<uint32_t>(stride * h));
    Put32(&s, 0);
    Put32(&s, offset);
    Put32(&s, static_cast<uint32_t>(f.header));
    // The masks must agree with the way the pixels are packed further down. In the 32-bit form the
    // lowest byte belongs to no mask, so a reader that ignored the masks would get the channels
    // wrong.
    const uint32_t red = f.bits == 16 ? 0xF800 : 0xFF00, green = f.bits == 16 ? 0x07E0 : 0xFF0000, blue = f.bits == 16 ? 0x001F : 0xFF000000;
    if (f.header == 12) {
        Put16(&s, static_cast<uint32_t>(w));
        Put16(&s, static_cast<uint32_t>(h));
        Put16(&s, 1);
        Put16(&s, static_cast<uint32_t>(f.bits));
    } else {
        Put32(&s, static_cast<uint32_t>(w));
        // A negative height marks rows stored from the top. The cast keeps its two's complement
        // form, so a height of 23 is written as 0xFFFFFFE9.
        Put32(&s, static_cast<uint32_t>(f.topDown ? -h : h));
        Put16(&s, 1);
        Put16(&s, static_cast<uint32_t>(f.bits));
        // Compression 3 announces bit fields and 0 means plain pixels, in which case the reader
        // assumes the usual channel layout for the depth.
        Put32(&s, f.fields ? 3 : 0);
        Put32(&s, static_cast<uint32_t>(stride * h));
        Put32(&s, 2835);
        Put32(&s, 2835);
        // Often fewer than the depth allows, as in the 4-bit form of a black and white symbol with
        // 2 of 16 entries. A reader that assumed a full table would look for the palette's end in
        // the wrong place.
        Put32(&s, static_cast<uint32_t>(palette.size()));
        Put32(&s, 0);
        std::string rest;
        if (f.fields) {
            Put32(&rest, red);
            Put32(&rest, green);
            Put32(&rest, blue);
        }
        // Fills the longer headers with zeros after any masks: a 124-byte header gets 84 more
        // bytes. A 40-byte header is not resized, so its masks stay behind it as the 12 bytes
        // counted in the offset.
        if (f.header > 40) rest.resize(static_cast<size_t>(f.header - 40), '\0');
        s += rest;
    }
    for (uint32_t c : palette) {
        // Palette entries are stored blue, green, red, with a fourth zero byte for every header
        // but the 12-byte one.
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>((c >> 8) & 0xFF));
        s.push_back(static_cast<char>(c >> 16));
        if (entry == 4) s.push_back('\0');
    }
    for (int r = 0; r < h; ++r) {
        // BMP normally stores the bottom row first, so file row 0 is image row h - 1; the top-down
        // form keeps the image's order.
        const int y = f.topDown ? r : h - 1 - r;
        // Starting from zeros lets the packed depths OR their pixels in, and gives the padding a
        // fixed value.
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint32_t R = rgb[3 * i], G = rgb[3 * i + 1], B = rgb[3 * i + 2];
            if (f.bits <= 8) {
                const int per = 8 / f.bits;
                const auto old = static_cast<uint8_t>(row[static_cast<size_t>(x / per)]);
                // The leftmost pixel takes the highest bits of its byte. At 1 bit, pixel 10 goes
                // to byte 1 shifted by 8 - 1 - 2 = 5; at 4 bits, pixel 3 goes to the low half of
                // byte 1.
                row[static_cast<size_t>(x / per)] = static_cast<char>(old | (index[i] << ((per - 1 - x % per) * f.bits)));
            } else if (f.bits == 16) {
                // The image's levels are exact in 5 (6) bits: v = k * 255 / 31 (63).
                auto q = [](uint32_t v, uint32_t most) { return (v * most + 127) / 255; };
                // With bit fields green has 6 bits and red starts at bit 11; without them each
                // channel has 5 bits and the top bit stays clear. A level of 8 gives (8 * 31 +
                // 127) / 255 = 1.
                const uint32_t p = f.fields ? (q(R, 31) << 11) | (q(G, 63) << 5) | q(B, 31) : (q(R, 31) << 10) | (q(G, 31) << 5) | q(B, 31);
                row[2 * x] = static_cast<char>(p & 0xFF);
                row[2 * x + 1] = static_cast<char>(p >> 8);
            } else if (f.bits == 24) {
                row[3 * x] = static_cast<char>(B), row[3 * x + 1] = static_cast<char>(G), row[3 * x + 2] = static_cast<char>(R);
            } else {
                uint32_t p = (R << 16) | (G << 8) | B | 0x5A000000u;  // a fourth byte that is not alpha
                // Written low byte first this is 5A, red, green, blue, which is what the 32-bit
                // masks describe; without fields the order is blue, green, red, 5A.
                if (f.fields) p = (R << 8) | (G << 16) | (B << 24) | 0x5A;
                for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<char>((p >> (8 * k)) & 0xFF);
            }
        }
        s += row;
    }
    return s;
}

// Writes any of P1 to P6: the first three kinds are plain text, the last three raw bytes. The
// comment line after the magic number makes the reader skip comments inside a header. All kinds
// but 3 and 6 take only the red channel, so they need a grey image to keep its pixels.
std::string Pnm(int w, int h, const std::vector<uint8_t> &rgb, char kind) {
    std::string s = std::string("P") + kind + "\n# made by the test\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    const bool bitmap = kind == '1' || kind == '4', colour = kind == '3' || kind == '6', plain = kind <= '3';
    // A bitmap has no maximum value in its header; a 255 written there would be read as pixel
    // data.
    if (!bitmap) s += "255\n";
    for (int y = 0; y < h; ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint8_t grey = rgb[3 * i];
            if (bitmap) {
                // PBM counts the other way round from the grey formats: 1 is black and 0 is white.
                const int dark = grey < 128 ? 1 : 0;
                if (plain) {
                    s += dark != 0 ? '1' : '0';  // plain PBM digits may touch
                    if (x % 30 == 29) s += '\n';
                } else {
                    bits = static_cast<uint8_t>(bits | (dark << (7 - x % 8)));
                    // The last pixel of a row also writes out its byte, since each raw PBM row
                    // starts on a new byte. A row of 10 pixels takes 2 bytes, the lower 6 bits of
                    // the second being zero.
                    if (x % 8 == 7 || x == w - 1) {
                        s.push_back(static_cast<char>(bits));
                        bits = 0;
                    }
                }
            } else {
                for (int c = 0; c < (colour ? 3 : 1); ++c) {
                    const uint8_t v = colour ? rgb[3 * i + c] : grey;
                    if (plain) {
                        // Any white space separates plain samples, so the line breaks here only
                        // keep lines short and have nothing to do with the image's rows.
                        s += std::to_string(v) + (x % 8 == 7 ? "\n" : " ");
                    } else {
                        s.push_back(static_cast<char>(v));
                    }
                }
            }
        }
        if (plain) s += '\n';
    }
    return s;
}

// A symbol image (black and white) and a colour card whose levels are exact in 5 bits, both
// of widths that leave BMP rows padded.
struct TestImage {
    // Pixels are three bytes each, red, green, blue, row by row from the top without padding. Bmp,
    // Pnm and WritePngRgb all take this layout.
    int w, h;
    std::vector<uint8_t> rgb;
};

TestImage SymbolImage() {
    const Frame f = Draw(BARCODE_QRCODE, "BMP and PNM", DATA_MODE, 3);
    TestImage t{f.width, f.height, {}};
    // The threshold leaves exactly two colours, black and white, whatever shades the renderer
    // used, so the image fits a 1-bit palette. Each value is repeated to make a grey pixel.
    for (uint8_t v : f.pixels) t.rgb.insert(t.rgb.end(), 3, v < 128 ? uint8_t{0} : uint8_t{255});
    return t;
}

// Needs at least 2 levels, because the scaling divides by levels - 1. With 32 levels step 1
// becomes (255 + 15) / 31 = 8 and step 31 becomes 255, values that survive the trip through 5
// bits.
TestImage ColourCard(int levels) {
    TestImage t{37, 23, {}};
    for (int y = 0; y < t.h; ++y) {
        for (int x = 0; x < t.w; ++x) {
            const int k = (x + 3 * y) % levels, j = (2 * x + y) % levels;
            // Levels exact in 5 bits (k * 255 / 31, rounded); green black or white, exact in 6 too.
            auto level = [&](int n) { return static_cast<uint8_t>((n * 31 / (levels - 1) * 255 + 15) / 31); };
            // Red and blue run through the levels at different slopes, so swapped channels or
            // shifted rows change the picture. At 32 levels green is 0 in the first row and full
            // in the other 22, as middle levels of 5 bits would not be exact in 6.
            t.rgb.insert(t.rgb.end(), {level(k), level(y % levels == 0 ? 0 : (levels - 1)), level(j)});
        }
    }
    return t;
}

TEST_F(UserOptions, BmpAndEveryPnmFormReadToThePixelsOfThePng) {
    struct Form {
        std::string name;
        std::string bytes;
        const TestImage *image;
    };
    const TestImage symbol = SymbolImage(), card16 = ColourCard(32);
    const TestImage grey256 = [] {
        TestImage t{29, 17, {}};
        // 37 is odd, so the first 256 pixels take all 256 grey values, and the 8-bit forms get a
        // full palette. The width of 29 leaves 3 bytes of padding in each of their rows.
        for (int i = 0; i < 29 * 17; ++i) t.rgb.insert(t.rgb.end(), 3, static_cast<uint8_t>((i * 37) % 256));
        return t;
    }();
    std::vector<Form> forms;
    const BmpForm kBmp[] = {
        {"1-bit", 1, 40},          {"1-bit core", 1, 12},     {"4-bit", 4, 40},           {"8-bit", 8, 40},
        {"8-bit top-down", 8, 40, true}, {"24-bit", 24, 40}, {"24-bit core", 24, 12},     {"24-bit top-down", 24, 108, true},
        {"32-bit", 32, 40},        {"32-bit fields", 32, 40, false, true}, {"32-bit v5 fields", 32, 124, false, true},
        {"16-bit", 16, 40},        {"16-bit 565 fields", 16, 40, false, true},
    };
    for (const BmpForm &f : kBmp) {
        // The image is chosen by what the depth can hold without loss: two colours up to 4 bits,
        // 256 greys at 8, and the card with its 5-bit levels above that.
        const TestImage *image = f.bits <= 4 ? &symbol : f.bits == 8 ? &grey256 : &card16;
        forms.push_back({std::string("BMP ") + f.name, Bmp(image->w, image->h, image->rgb, f), image});
    }
    for (char kind : {'1', '4'}) forms.push_back({std::string("P") + kind, Pnm(symbol.w, symbol.h, symbol.rgb, kind), &symbol});
    for (char kind : {'2', '5'}) forms.push_back({std::string("P") + kind, Pnm(grey256.w, grey256.h, grey256.rgb, kind), &grey256});
    for (char kind : {'3', '6'}) forms.push_back({std::string("P") + kind, Pnm(card16.w, card16.h, card16.rgb, kind), &card16});
    for (const Form &f : forms) {
        SCOPED_TRACE(f.name);
        std::string error;
        // The reference comes from the same colour bytes and goes through the library's own
        // loading, so both sides are turned into grey by the library and the pixels can be
        // compared exactly.
        ASSERT_TRUE(imageio::WritePngRgb(dir_.File("ref.png"), f.image->w, f.image->h, f.image->rgb, &error)) << error;
        Frame png, other;
        ASSERT_TRUE(imageio::LoadImage(dir_.File("ref.png"), &png, &error)) << error;
        imageio::LoadInfo info;
        ASSERT_TRUE(imageio::DecodeImage(f.bytes, &other, &error, &info)) << error;
        EXPECT_EQ(other.width, png.width);
        EXPECT_EQ(other.height, png.height);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole pixel arrays.
        EXPECT_TRUE(other.pixels == png.pixels);
        EXPECT_EQ(info.width, f.image->w);
        // An empty text means the file was complete; padding or a palette misjudged as missing
        // data would show here.
        EXPECT_TRUE(info.truncated.empty());
    }
    // And through the tool, as a user gives them.
    WriteFile(dir_.File("qr.bmp"), Bmp(symbol.w, symbol.h, symbol.rgb, {"", 1, 40}));
    WriteFile(dir_.File("qr.pbm"), Pnm(symbol.w, symbol.h, symbol.rgb, '4'));
    const tooltest::ToolRun r = Run("qr.bmp qr.pbm");
    EXPECT_EQ(r.out, (std::vector<std::string>{"qr.bmp: QR Code (0x102) ]Q1 BMP and PNM", "qr.pbm: QR Code (0x102) ]Q1 BMP and PNM"}));
    EXPECT_EQ(r.status, 0) << r.err;
}

// Headers that declare more than the bound, or more rows than the file holds, are refused
// before the rows are allocated; nothing a header says is taken unchecked.
TEST(HostileHeaders, AreRefusedWithAReason) {
    // Builds a BMP whose header may claim anything while only 8 bytes follow it. Those 8 bytes are
    // enough for a palette of two entries, which takes the top-down case past the palette check to
    // its missing rows.
    auto bmp = [](int32_t w, int32_t h, int bits, uint32_t compression = 0, uint32_t header = 40, uint32_t colours = 0) {
        std::string s = "BM";
        Put32(&s, 0);
        Put32(&s, 0);
        Put32(&s, 14 + header);
        Put32(&s, header);
        Put32(&s, static_cast<uint32_t>(w));
        Put32(&s, static_cast<uint32_t>(h));
        Put16(&s, 1);
        Put16(&s, static_cast<uint32_t>(bits));
        Put32(&s, compression);
        Put32(&s, 0);
        Put32(&s, 0);
        Put32(&s, 0);
        Put32(&s, colours);
        Put32(&s, 0);
        // Also shortens the file: a header size of 0 leaves 22 bytes, cutting away most of the
        // fields just written.
        s.resize(14 + header + 8, '\0');
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
        const char *reason;
    };
    // Each case is built to reach one particular check. 16000 by 16000 gets past the size limits
    // and is stopped by the missing rows, while 100000 by 1 has few pixels but too long a side.
    // The height INT32_MIN must be widened before its sign is changed, as 2147483648 does not fit
    // in 32 signed bits.
    const Case kCases[] = {
        {"wide BMP", bmp(100000, 1, 24), "unsupported BMP size 100000x1"},
        {"BMP above the pixel bound", bmp(30000, 30000, 24), "unsupported BMP size 30000x30000"},
        {"BMP of the most negative height", bmp(10, INT32_MIN, 24), "unsupported BMP size 10x2147483648"},
        {"BMP without rows", bmp(16000, 16000, 24), "truncated BMP data"},
        {"top-down BMP without rows", bmp(16000, -16000, 8, 0, 40, 2), "truncated BMP data"},
        {"BMP of zero width", bmp(0, 5, 24), "unsupported BMP size 0x5"},
        {"BMP header size 0", bmp(1, 1, 24, 0, 0), "unsupported BMP header size 0"},
        {"run-length BMP", bmp(4, 4, 8, 1), "compressed BMP images are not supported"},
        {"BMP of 7 bits", bmp(4, 4, 7), "unsupported BMP depth of 7 bits"},
        {"8-bit BMP with bit fields", bmp(4, 4, 8, 3), "bad BMP: bit fields on a 8-bit image"},
        {"BMP palette past the file", bmp(4, 4, 8, 0, 40, 200), "bad BMP: palette cut short"},
        {"BMP cut in its header", "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(10, '\0'), "bad BMP: header cut short"},
        {"wide PBM", "P4 100000 1\n", "unsupported PBM size 100000x1"},
        {"PBM above the pixel bound", "P1\n40000 40000\n", "unsupported PBM size 40000x40000"},
        {"PBM without rows", "P4 16000 16000\n\xFF\xFF", "truncated PBM data"},
        {"plain PBM with a bad digit", "P1 2 1\n1 2\n", "truncated PBM data"},
        {"PBM without a height", "P4 8\n", "bad PBM header"},
        {"PGM without rows", "P5 16000 16000 255\n", "truncated PGM data"},
    };
    for (const Case &c : kCases) {
        // A small frame with known contents, so that a refused image that still replaced the
        // caller's frame is noticed.
        Frame f(3, 2, 7);
        std::string error;
        imageio::LoadInfo info;
        // With and without a caller that takes a file cut short: no rows is no image either way.
        EXPECT_FALSE(imageio::DecodeImage(c.bytes, &f, &error)) << c.what;
        // rfind with position 0 tests for a prefix, so the library may add details after the
        // reason.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << " gave: " << error;
        EXPECT_FALSE(imageio::DecodeImage(c.bytes, &f, &error, &info)) << c.what;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << " gave: " << error;
        EXPECT_EQ(f.width, 3) << c.what << ": left untouched";
    }
}

// ---- --raw, --version

TEST_F(UserOptions, RawPrintsTheTextsAloneOnePerLine) {
    // The literal is split after \x9F because the e that follows is a hexadecimal digit and would
    // be read as part of the escape. The backslash in the text must come out as it is, not doubled
    // as in JSON.
    Save("qr.png", Draw(BARCODE_QRCODE, "Gr\xC3\xBC\xC3\x9F" "e \\ raw"));
    Save("c128.png", Draw(BARCODE_CODE128, "CODE-128"));
    Save("blank.png", Frame(200, 100, 230));
    // The blank image stands between the two others to show that it leaves no empty line in the
    // output; only the exit status of 1 tells that one file gave nothing.
    const tooltest::ToolRun r = Run("--raw qr.png blank.png c128.png");
    EXPECT_EQ(r.out, (std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F" "e \\ raw", "CODE-128"}));
    EXPECT_EQ(r.status, 1) << "the blank image is not read";
    EXPECT_EQ(r.err, "");
    // The two output forms exclude each other, and the clash is refused before anything is
    // printed.
    const tooltest::ToolRun both = Run("--raw --json qr.png");
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.out.empty());
}

TEST_F(UserOptions, ScanAndDecodeImageTellTheirVersion) {
#ifdef SCAN_PATH
    // Checked only in builds that define SCAN_PATH, the path of the scan tool.
    const tooltest::ToolRun scan = tooltest::RunTool(SCAN_PATH, dir_, "--version");
    EXPECT_EQ(scan.out, std::vector<std::string>{std::string("scan ") + STACK_VERSION_TEXT});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.err, "");
    const tooltest::ToolRun help = tooltest::RunTool(SCAN_PATH, dir_, "--help");
    EXPECT_TRUE(std::any_of(help.out.begin(), help.out.end(), [](const std::string &l) { return l.find("--version") != std::string::npos; }));
#endif
    const tooltest::ToolRun di = Run("--version");
    // ASSERT, because the next line reads the first element. Only that first line is fixed here;
    // more output may follow it.
    ASSERT_FALSE(di.out.empty());
    EXPECT_EQ(di.out[0], std::string("decode-image ") + STACK_VERSION_TEXT);
    EXPECT_EQ(di.status, 0);
}

// ---- files cut short, the scaling note

// A symbol in the top part of a taller image, written without compression filters so that
// the file's bytes follow its rows.
Frame SymbolOnTop() {
    const Frame s = Draw(BARCODE_QRCODE, "cut short", DATA_MODE, 3);
    // The symbol fills the top third, so a file cut at two thirds of its bytes can still hold all
    // of it.
    Frame f(s.width, s.height * 3, 230);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) f.At(x, y) = s.At(x, y);
    }
    // Noise below, so that the compressed rows take bytes in proportion.
    uint32_t seed = 11;
    // The fixed seed gives the same image on every run, and the unsigned arithmetic wraps by
    // definition. The shift leaves 5 bits, so the noise lies between 200 and 231, light enough to
    // pass for paper.
    for (int y = s.height; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            f.At(x, y) = static_cast<uint8_t>(200 + (seed >> 27));
        }
    }
    return f;
}

// A baseline grey JPEG of the frame, through libjpeg.
bool WriteGreyJpeg(const std::string &path, const Frame &f) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // libjpeg wants its calls in this order: the error handler before the compressor is created,
    // the size and colour space before jpeg_set_defaults, which depends on them, and the quality
    // after it, or the defaults would replace it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(f.width);
    c.image_height = static_cast<JDIMENSION>(f.height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < f.height; ++y) {
        // JSAMPROW is not const, but the compressor only reads the row. Rows lie directly one
        // after another in the frame, so row y starts at y * width.
        JSAMPROW row = const_cast<uint8_t *>(&f.pixels[static_cast<size_t>(y) * static_cast<size_t>(f.width)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Closing flushes the last buffered bytes, so its result also tells of a write that failed
    // late.
    return std::fclose(out) == 0;
}

// The rows a file cut short kept: its own rows as the whole file gives them, the rest white.
void ExpectKeptRows(const std::string &whole, const std::string &cut, int height) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next check.
    Frame all, f;
    std::string error;
    ASSERT_TRUE(imageio::LoadImage(whole, &all, &error)) << error;
    // Passing a LoadInfo is what asks for a partial image; without one the same file is an error.
    EXPECT_FALSE(imageio::LoadImage(cut, &f, &error)) << cut << ": refused unless the caller takes the rows";
    imageio::LoadInfo info;
    ASSERT_TRUE(imageio::LoadImage(cut, &f, &error, &info)) << error;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info.truncated, m, std::regex("([0-9]+) of ([0-9]+) rows"))) << info.truncated;
    const int rows = std::stoi(m[1].str());
    EXPECT_EQ(std::stoi(m[2].str()), height);
    // More than a third of the rows means the whole symbol came through; fewer than all of them
    // proves that the cut really lost rows and the test is not passing on a complete image.
    EXPECT_GT(rows, height / 3) << cut;
    EXPECT_LT(rows, height) << cut;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < all.width; ++x) {
            // ASSERT stops at the first differing pixel, where EXPECT could print one failure for
            // each pixel of the image.
            ASSERT_EQ(f.At(x, y), y < rows ? all.At(x, y) : 255) << cut << " " << x << "," << y;
        }
    }
}

TEST_F(UserOptions, AFileCutShortIsReadAsFarAsItGoesWithAWarning) {
    const Frame image = SymbolOnTop();
    Save("whole.png", image);
    const std::string png = ReadFile(dir_.File("whole.png"));
    WriteFile(dir_.File("cut.png"), png.substr(0, png.size() * 2 / 3));
    // The closing IEND chunk is 12 bytes long: length, type and checksum of 4 bytes each, with no
    // data. All rows are still there, which gives this file its own wording in the warning.
    WriteFile(dir_.File("noend.png"), png.substr(0, png.size() - 12));  // without IEND
    ASSERT_TRUE(WriteGreyJpeg(dir_.File("whole.jpg"), image));
    const std::string jpeg = ReadFile(dir_.File("whole.jpg"));
    WriteFile(dir_.File("cut.jpg"), jpeg.substr(0, jpeg.size() * 2 / 3));
    WriteFile(dir_.File("cut.pgm"), [&] {
        std::string s = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
        // The cut falls inside a row, and a row that is not complete must not be counted. For an
        // image of 123 by 369 the file keeps 22693 + 5 bytes, which is 184 full rows, the same as
        // 369 / 2.
        s.append(reinterpret_cast<const char *>(image.pixels.data()), image.pixels.size() / 2 + 5);
        return s;
    }());

    // The library: refused unless the caller takes the rows that came; those rows are the
    // image's own, the rest white.
    ExpectKeptRows(dir_.File("whole.png"), dir_.File("cut.png"), image.height);
    ExpectKeptRows(dir_.File("whole.jpg"), dir_.File("cut.jpg"), image.height);
    Frame f;
    std::string error;
    EXPECT_FALSE(imageio::LoadImage(dir_.File("cut.png"), &f, &error));
    EXPECT_EQ(error, "bad PNG: truncated file");

    struct Case {
        std::string file;
        std::string warning;  // a regular expression
    };
    // For PNG and JPEG the number of rows depends on how well the data compressed, so any number
    // is accepted; for the uncompressed PGM it is known exactly.
    const Case kCases[] = {
        {"cut.png", "[0-9]+ of " + std::to_string(image.height) + " rows"},
        {"cut.jpg", "[0-9]+ of " + std::to_string(image.height) + " rows"},
        {"noend.png", "every row, not the file's end"},
        {"cut.pgm", std::to_string(image.height / 2) + " of " + std::to_string(image.height) + " rows"},
    };
    for (const Case &c : kCases) {
        const tooltest::ToolRun r = Run(c.file);
        EXPECT_EQ(r.out, std::vector<std::string>{c.file + ": QR Code (0x102) ]Q1 cut short"});
        EXPECT_TRUE(std::regex_match(r.err, std::regex("decode-image: " + c.file + ": warning: the file ends early \\(" + c.warning +
                                                       " read, the rest taken as white\\)\n")))
            << r.err;
        // The symbol is read and printed, yet the status is 2, so a script can tell this result
        // from that of a whole file, which gives 0.
        EXPECT_EQ(r.status, 2) << c.file << ": the exit status tells the file was damaged";
    }
    // The whole file: no warning.
    const tooltest::ToolRun whole = Run("whole.png");
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.status, 0);
}

// The note on an image scaled to the frame gives the file's size, also where the image was
// already reduced while it was read.
TEST_F(UserOptions, TheScalingNoteGivesTheFilesSize) {
    // One image is far wider than it is high and the other has an ordinary shape; both are above
    // the decoder's frame limit, so each must produce the note.
    for (const auto &[w, h] : {std::pair{6000, 400}, std::pair{1600, 1200}}) {
        const std::string name = std::to_string(w) + ".png";
        Save(name, Frame(w, h, 255));
        Frame loaded;
        std::string error;
        ASSERT_TRUE(imageio::LoadImage(dir_.File(name), &loaded, &error)) << error;
        // The expected target size is worked out from the image as loaded, which may already be
        // smaller than the file, while the first size in the note must still be the w by h that
        // was saved.
        const imageio::FramePlan plan = imageio::PlanFrame(loaded.width, loaded.height, imageio::kDecoderFrameLimit);
        const tooltest::ToolRun r = Run(name);
        EXPECT_EQ(r.err, "decode-image: " + name + ": " + std::to_string(w) + "x" + std::to_string(h) + " scaled down to " +
                             std::to_string(plan.imageWidth) + "x" + std::to_string(plan.imageHeight) +
                             " to fit the decoder's frame limit\n");
    }
}

}  // namespace useropts
