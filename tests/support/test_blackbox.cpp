// The blackbox runner over a small corpus made here, with a stand-in decoder that answers
// by the first pixel of each frame.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/blackbox.h"
#include "support/temp_dir.h"
#include "support/testkit.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// runner opens it. Binary mode keeps NULs and "\r\n" as given.
void WriteBytes(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes a white frame whose first pixel is the key that StandIn answers by; the extension picks
// the format. A failed ASSERT here leaves only this helper, so the fixture goes on building the
// corpus with the failure recorded.
void WriteImage(const fs::path &path, uint8_t key, int w = 16, int h = 8) {
    Frame f(w, h, 255);
    f.pixels[0] = key;
    if (path.extension() == ".png") {
        ASSERT_TRUE(WritePng(path.string(), f));
    } else {
        ASSERT_TRUE(WritePgm(path.string(), f));
    }
}

DecodeResult Read(const char *aim, const std::string &text) { return DecodeResult{true, VEXO_CODE_QR, text, aim}; }

// Frames above the decoder's limit would be refused: the runner must have scaled them.
DecodeResult StandIn(const Frame &f) {
    // An empty result counts as no read, so g.pgm, 1400 pixels wide, can pass only if the runner
    // shrinks it first.
    if (!FitsFrameLimit(f.width, f.height)) return {};
    switch (f.pixels[0]) {
        case 1: return Read("]Q1", "alpha");
        case 2: return Read("]Q1", std::string("\0\1\2", 3));
        case 3: return Read("]Q1", "gamma");
        case 5: return Read("]Q1", "epsilon");
        case 7: return Read("]Q1", "ghost");
        case 8: return Read("]Q1", "phi");
        case 10: return Read("]Q1", "joined ");
        case 11: return Read("]Q1", "text");
        default: break;
    }
    // The big image, averaged down: its key pixel is blended with the white around it.
    if (f.width == 1280) return Read("]Q1", "big");
    return {};
}

// Strips one '!' from the expected text and leaves the read alone: f.pgm reads "phi" and passes
// against "phi!" only in folders that start with "qrcode".
const NormalisationRule kRules[] = {
    {"qrcode", "expected texts end in '!' where this decoder writes nothing",
     [](std::string *expected, std::map<std::string, std::string> *, DecodeResult *) {
         if (!expected->empty() && expected->back() == '!') expected->pop_back();
     }},
};

// Builds the whole corpus afresh for each test in a directory removed afterwards. The tests below
// assert exact counts and positions in name order, so a file added to a folder here changes the
// numbers they expect.
class Blackbox : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path qr = dir_.path() / "qrcode-1";
        fs::create_directories(qr);
        WriteImage(qr / "a.pgm", 1);
        WriteBytes(qr / "a.txt", "alpha");
        // The comment line and the key other than the identifier must not disturb the comparison.
        WriteBytes(qr / "a.result.txt", "# comment\nsymbologyIdentifier=]Q1\nisMirrored=false\n");
        WriteImage(qr / "b.png", 2);
        // Content with a NUL goes in a .bin file, which is compared in place of a .txt.
        WriteBytes(qr / "b.bin", std::string("\0\1\2", 3));
        WriteImage(qr / "c.pgm", 3);
        WriteBytes(qr / "c.txt", "gamma");
        // The read's text matches and its identifier does not. The CRLF ending checks that the
        // carriage return stays out of the value: the expected problem ends in a bare ]Q5.
        WriteBytes(qr / "c.result.txt", "symbologyIdentifier=]Q5\r\n");
        WriteImage(qr / "d.pgm", 4);
        WriteBytes(qr / "d.txt", "delta");
        // Key 5 reads, but no text lies beside it, so it adds to the images and the reads and not
        // to the expected.
        WriteImage(qr / "e.pgm", 5);
        WriteImage(qr / "f.pgm", 8);
        WriteBytes(qr / "f.txt", "phi!");
        WriteImage(qr / "g.pgm", 9, 1400, 20);
        WriteBytes(qr / "g.txt", "big");
        // Begins like a PGM and has no valid header: it must be reported as unreadable and still
        // count among the images and the misses.
        WriteBytes(qr / "h.pgm", "P5 garbage");
        WriteBytes(qr / "h.txt", "never");
        WriteBytes(qr / "README.md", "not an image");

        // A set of two parts, and one with a part unread.
        const fs::path sets = dir_.path() / "sets-1";
        fs::create_directories(sets);
        WriteImage(sets / "01-01.pgm", 10);
        WriteImage(sets / "01-02.pgm", 11);
        // The first part's text ends in a space, so joining the parts in the other order, or
        // trimming them, would not give this text.
        WriteBytes(sets / "01.txt", "joined text");
        WriteBytes(sets / "01.result.txt", "symbologyIdentifier=]Q1\n");
        WriteImage(sets / "02-1.pgm", 11);
        WriteImage(sets / "02-2.pgm", 4);
        // Equal to what the first part reads alone, so the set can fail only because its second
        // part is unread, not because the text differs.
        WriteBytes(sets / "02.txt", "text");
        WriteImage(sets / "03-1.pgm", 11);  // no 03.txt: not a set

        const fs::path other = dir_.path() / "other-1";
        fs::create_directories(other);
        // The same image and text as f in qrcode-1, under a folder name the rule does not cover.
        WriteImage(other / "f.pgm", 8);
        WriteBytes(other / "f.txt", "phi!");

        const fs::path fp = dir_.path() / "falsepositives-1";
        fs::create_directories(fp);
        WriteImage(fp / "x.pgm", 0);
        // Key 7 reads "ghost", the one false read of this folder; key 0 gives none.
        WriteImage(fp / "y.png", 7);
    }
    TempDir dir_;
};

TEST_F(Blackbox, CountsPassesPerFolderAndSaysWhatDiffered) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "qrcode-1", &StandIn, kRules);
    EXPECT_EQ(r.folder, "qrcode-1");
    EXPECT_FALSE(r.falsePositives);
    EXPECT_EQ(r.images, 8);
    // Everything except e.pgm; the unreadable h.pgm has a text and counts.
    EXPECT_EQ(r.expected, 7);
    EXPECT_EQ(r.passed, 4);  // a, b, f (normalised), g (scaled)
    // a, b, c, e, f and g: a wrong identifier or a missing expectation still makes a read.
    EXPECT_EQ(r.reads, 6);
    EXPECT_EQ(r.unreadable, 1);
    // Stops the test here on a wrong size, since the loop below indexes eight entries.
    ASSERT_EQ(r.outcomes.size(), 8u);
    const char *kProblems[] = {"",
                               "",
                               "identifier ]Q1, expected ]Q5",
                               "no code",
                               "no expected content beside it",
                               "",
                               "",
                               "bad PGM header"};
    const char *kNames[] = {"a.pgm", "b.png", "c.pgm", "d.pgm", "e.pgm", "f.pgm", "g.pgm", "h.pgm"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.outcomes[i].name, kNames[i]);
        EXPECT_EQ(r.outcomes[i].problem, kProblems[i]) << kNames[i];
        // An outcome has passed exactly when its problem text is empty.
        EXPECT_EQ(r.outcomes[i].passed, kProblems[i][0] == '\0') << kNames[i];
    }
    EXPECT_TRUE(r.outcomes[6].scaled);
    EXPECT_FALSE(r.outcomes[0].scaled);

    // Rules apply only to the folders they name.
    const FolderResult o = RunBlackboxFolder(dir_.path() / "other-1", &StandIn, kRules);
    EXPECT_EQ(o.passed, 0);
    EXPECT_EQ(o.outcomes[0].problem, "read \"phi\", expected \"phi!\"");
}

TEST_F(Blackbox, PartsOfASetCountOnceAndJoinInNameOrder) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "sets-1", &StandIn);
    // Five image files but two expectations, one per set. The four reads are both parts of 01, the
    // first of 02, and 03-1.
    EXPECT_EQ(r.images, 5);
    EXPECT_EQ(r.expected, 2);
    EXPECT_EQ(r.passed, 1);
    EXPECT_EQ(r.reads, 4);
    // The five images come first in name order, then one entry for each set, so indices 5 and 6
    // are the sets.
    ASSERT_EQ(r.outcomes.size(), 7u);
    EXPECT_EQ(r.outcomes[0].problem, "part of set 01");
    EXPECT_EQ(r.outcomes[3].problem, "part of set 02: no code");
    EXPECT_EQ(r.outcomes[4].problem, "no expected content beside it");
    EXPECT_EQ(r.outcomes[5].name, "01-*");
    EXPECT_TRUE(r.outcomes[5].passed);
    EXPECT_EQ(r.outcomes[6].name, "02-*");
    EXPECT_EQ(r.outcomes[6].problem, "no code");
}

TEST_F(Blackbox, FalsePositiveFoldersMustGiveNoRead) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "falsepositives-1", &StandIn);
    EXPECT_TRUE(r.falsePositives);
    EXPECT_EQ(r.images, 2);
    EXPECT_EQ(r.reads, 1);
    // The floor of 0 does not help here: a folder of false positives is judged by its reads, and
    // one is enough to fail.
    const Verdict v = JudgeFolder(r, 0, "floors.txt");
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, "falsepositives-1: 1 of 2 images without codes gave a read (must be 0)");
    // The same images with a decoder that finds nothing give the passing case.
    const FolderResult none = RunBlackboxFolder(dir_.path() / "falsepositives-1", [](const Frame &) { return DecodeResult{}; });
    EXPECT_TRUE(JudgeFolder(none, 0, "floors.txt").ok);
}

TEST_F(Blackbox, FloorsOnlyGoUp) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "qrcode-1", &StandIn, kRules);
    // One result with 4 passes is judged against three floors: 5 fails, 4 is met, and 2 is met
    // with a request to raise it. The last argument serves as the file name in that message.
    Verdict v = JudgeFolder(r, 5, "floors.txt");
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, "qrcode-1: 4 of 7 passed, below its floor 5");
    v = JudgeFolder(r, 4, "floors.txt");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.message, "qrcode-1: 4 of 7 passed (floor 4)");
    v = JudgeFolder(r, 2, "floors.txt");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.message, "qrcode-1: 4 of 7 passed, above its floor 2: raise the floor of qrcode-1 in floors.txt to 4");
}

// A floor that names its misses fails on any other miss and reports a named one that reads.
TEST_F(Blackbox, NamedMissesMustBeTheOnlyMisses) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "qrcode-1", &StandIn, kRules);
    std::vector<std::string> missed;
    std::string passed;
    for (const ImageOutcome &o : r.outcomes) {
        // Collects c, d and h; e.pgm has no expectation and so cannot be a miss.
        if (o.hasExpected && !o.passed) missed.push_back(o.name);
        if (o.hasExpected && o.passed && passed.empty()) passed = o.name;
    }
    ASSERT_EQ(missed.size(), 3u);
    Floor f{"qrcode-1", 4, -1, true, missed};
    EXPECT_TRUE(JudgeFolder(r, f, "floors.txt").ok);
    // Drops h.pgm, the last miss, from the list. The minimum of 4 is still met, so the failure
    // comes from the unnamed miss alone.
    f.misses.pop_back();
    Verdict v = JudgeFolder(r, f, "floors.txt");
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.message.find("missed but not named: " + missed.back()), std::string::npos) << v.message;
    f.misses = missed;
    // a.pgm passes although it is named as a miss: the message reports the stale name, but the
    // verdict stays ok.
    f.misses.push_back(passed);
    v = JudgeFolder(r, f, "floors.txt");
    EXPECT_TRUE(v.ok);
    EXPECT_NE(v.message.find("named but read now (drop from the list): " + passed), std::string::npos) << v.message;
}

// Symbologies no other folder holds: reading one elsewhere is a false read even where the
// folder's floor is met.
TEST(BlackboxOwnFolders, AReadOfAnOwnFolderSymbologyElsewhereFails) {
    // Makes a folder of two reads, of which a.png passes and b.png fails with the given code id.
    // The floor of 1 used below is thus met, and a failing verdict can come only from the
    // symbology of b.png.
    auto result = [](const std::string &folder, uint32_t secondId) {
        FolderResult r;
        r.folder = folder;
        r.images = r.expected = r.reads = 2;
        r.passed = 1;
        ImageOutcome a{
            .name = "a.png", .loaded = true, .hasExpected = true, .passed = true, .codeId = VEXO_CODE_QR, .problem = ""};
        ImageOutcome b{.name = "b.png", .loaded = true, .hasExpected = true, .codeId = secondId, .problem = "read \"x\""};
        r.outcomes = {a, b};
        return r;
    };
    struct Case {
        const char *folder;
        uint32_t codeId;
        bool ok;
        const char *said;
    };
    const Case kCases[] = {
        {"qrcode-1", VEXO_CODE_AZTEC, false, "; Aztec read outside its folders: b.png"},
        {"aztec-1", VEXO_CODE_AZTEC, true, ""},
        {"aztec-1", VEXO_CODE_MAXICODE, false, "; MaxiCode read outside its folders: b.png"},
        {"maxicode-1", VEXO_CODE_MAXICODE, true, ""},
        {"datamatrix-3", VEXO_CODE_HANXIN, false, "; Han Xin read outside its folders: b.png"},
        {"qrcode-1", VEXO_CODE_DATAMATRIX, true, ""},  // not an own-folder symbology
        {"qrcode-1", 0, true, ""},      // nothing read
    };
    for (const Case &c : kCases) {
        const Verdict v = JudgeFolder(result(c.folder, c.codeId), 1, "floors.txt");
        EXPECT_EQ(v.ok, c.ok) << c.folder << " " << c.codeId;
        // The whole message is compared, so a case with an empty `said` also proves that no
        // complaint was added.
        EXPECT_EQ(v.message, std::string(c.folder) + ": 1 of 2 passed (floor 1)" + c.said) << c.folder;
    }
}

// The runner keeps each read's code id.
TEST_F(Blackbox, OutcomesKeepTheCodeIdRead) {
    const FolderResult r = RunBlackboxFolder(dir_.path() / "qrcode-1", &StandIn, kRules);
    for (const ImageOutcome &o : r.outcomes) {
        // Works out from the problem text whether the decoder answered. That holds for a different
        // text, a different identifier and a missing expectation; d.pgm (no code) and h.pgm (bad
        // header) must keep the id 0.
        const bool read = o.passed || o.problem.rfind("read", 0) == 0 || o.problem.rfind("identifier", 0) == 0 ||
                          o.problem == "no expected content beside it";
        EXPECT_EQ(o.codeId, read ? VEXO_CODE_QR : 0u) << o.name;
    }
}

TEST_F(Blackbox, ListsFoldersAndReadsFloors) {
    // The names come back sorted, not in the order SetUp made the folders.
    EXPECT_EQ(ListCorpusFolders(dir_.path()), (std::vector<std::string>{"falsepositives-1", "other-1", "qrcode-1", "sets-1"}));
    EXPECT_TRUE(ListCorpusFolders(dir_.path() / "missing").empty());

    const fs::path file = dir_.path() / "floors.txt";
    // Covers a comment line, a blank line, a trailing comment, a list of misses with a wildcard,
    // and the framed column with and without misses.
    WriteBytes(file, "# folder minimum\n\nqrcode-1 4   # raised\nother-1 0 misses: a.png b-*\n"
                     "aztec-1 3 framed 7 misses: c.png\nsets-1 2 framed 2\n");
    std::vector<Floor> floors;
    std::string error;
    ASSERT_TRUE(ReadFloors(file, &floors, &error)) << error;
    ASSERT_EQ(floors.size(), 4u);
    EXPECT_EQ(floors[0].folder, "qrcode-1");
    EXPECT_EQ(floors[0].minimum, 4);
    EXPECT_EQ(floors[0].FramedMinimum(), 4) << "no framed column: the bare floor holds for both";
    EXPECT_EQ(floors[1].folder, "other-1");
    // A line without "misses:" names nothing, which is kept apart from a line whose list is given.
    EXPECT_FALSE(floors[0].named);
    EXPECT_TRUE(floors[1].named);
    EXPECT_EQ(floors[1].misses, (std::vector<std::string>{"a.png", "b-*"}));
    EXPECT_EQ(floors[2].minimum, 3);
    EXPECT_EQ(floors[2].FramedMinimum(), 7);
    EXPECT_EQ(floors[2].misses, (std::vector<std::string>{"c.png"}));
    EXPECT_EQ(floors[3].FramedMinimum(), 2);
    EXPECT_FALSE(floors[3].named);

    struct Case {
        const char *text;
        const char *error;
    };
    const Case kBad[] = {
        {"qrcode-1\n", "floors.txt:1: expected FOLDER MINIMUM"},
        {"a 1\nqrcode-1 -1\n", "floors.txt:2: expected FOLDER MINIMUM"},
        {"qrcode-1 1 2\n", "floors.txt:1: expected FOLDER MINIMUM"},
        {"qrcode-1 x\n", "floors.txt:1: expected FOLDER MINIMUM"},
        {"a 1\n\na 2\n", "floors.txt:3: a named twice"},
        {"qrcode-1 1 framed\n", "floors.txt:1: expected FOLDER MINIMUM"},
        {"qrcode-1 1 framed -2\n", "floors.txt:1: expected FOLDER MINIMUM"},
        {"qrcode-1 1 framed 2 3\n", "floors.txt:1: expected FOLDER MINIMUM"},
    };
    for (const Case &c : kBad) {
        // Each case overwrites the same file, so the reader sees only that case's lines.
        WriteBytes(file, c.text);
        EXPECT_FALSE(ReadFloors(file, &floors, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_FALSE(ReadFloors(dir_.path() / "none.txt", &floors, &error));
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

// A stand-in Set that records what it is asked and refuses one key.
std::vector<std::pair<uint32_t, uint32_t>> g_folderSets;
// The key RecordingSet refuses; 0 stands for none. Being global, it outlasts a test, so a test
// that sets it must put it back.
uint32_t g_refusedKey = 0;
// Records the call before it decides, so a refused setting also appears in the list. It returns 0
// for a refusal and 1 otherwise, and cuts the value to 32 bits for comparison.
int RecordingSet(uint32_t key, uint64_t value) {
    g_folderSets.emplace_back(key, static_cast<uint32_t>(value));
    return key == g_refusedKey ? 0 : 1;
}

std::vector<std::pair<uint32_t, uint32_t>> SetsFor(const std::string &folder, int *refused = nullptr) {
    // The list is shared by all calls, so it is emptied first and the result holds this folder's
    // settings alone. Only `set` is filled in on the api.
    g_folderSets.clear();
    DecoderApi api;
    api.set = &RecordingSet;
    const int r = ApplyFolderSettings(api, folder);
    if (refused != nullptr) *refused = r;
    return g_folderSets;
}

TEST(BlackboxFolderSettings, EachFolderGetsTheOptionsItsTextsAssume) {
    using Sets = std::vector<std::pair<uint32_t, uint32_t>>;
    // ISBN and ISSN off, the leading 0, both add-on lengths and the add-on required.
    EXPECT_EQ(SetsFor("upca-extension-1"),
              (Sets{{VEXO_ID_ISBN_ENABLE, VEXO_OFF},
                    {VEXO_ID_ISSN_ENABLE, VEXO_OFF},
                    {VEXO_ID_UPCA_PREAMBLE, VEXO_ON},
                    {VEXO_ID_UPCA_ADDON2, VEXO_ON},
                    {VEXO_ID_UPCA_ADDON5, VEXO_ON},
                    {VEXO_ID_UPCA_ADDON_REQUIRED, VEXO_ON}}));
    // The plain UPC-A folders read no add-on.
    EXPECT_EQ(SetsFor("upca-5"),
              (Sets{{VEXO_ID_ISBN_ENABLE, VEXO_OFF}, {VEXO_ID_ISSN_ENABLE, VEXO_OFF}, {VEXO_ID_UPCA_PREAMBLE, VEXO_ON}}));
    // The vectors are compared whole, so an extra setting, a missing one or another order fails as
    // well.
    EXPECT_EQ(SetsFor("upce-3"), (Sets{{VEXO_ID_UPCE_EXPAND, VEXO_ON}}));
    EXPECT_EQ(SetsFor("rss14-1"), (Sets{{VEXO_ID_DATABAR_PREFIX_01, VEXO_ON}}));
    EXPECT_TRUE(SetsFor("qrcode-1").empty());
    // Interleaved 2 of 5 at its default lengths: no 2-digit one among DataBar Expanded bars.
    EXPECT_TRUE(SetsFor("rssexpanded-1").empty());
    EXPECT_TRUE(SetsFor("rssexpandedstacked-1").empty());
    // The still reader's settings: every symbology, then the folder's.
    const runner::Settings settings = FolderDecoderSettings("rss14-1");
    EXPECT_TRUE(settings.allGroups);
    ASSERT_EQ(settings.sets.size(), 1u);
    EXPECT_EQ(settings.sets[0].id, VEXO_ID_DATABAR_PREFIX_01);
    EXPECT_EQ(settings.sets[0].value, VEXO_ON);
    // Starts at -1, a value no count of refusals can have, to show that the call wrote it.
    int refused = -1;
    g_refusedKey = VEXO_ID_CODE39_TRANSMIT_START_STOP;
    // One of the three settings is refused, yet all three were attempted: a refusal is counted and
    // does not stop the ones after it.
    EXPECT_EQ(SetsFor("code39-3", &refused).size(), 3u);
    EXPECT_EQ(refused, 1);
    g_refusedKey = 0;
}

TEST(BlackboxFolderSettings, Code32ReadsAreComparedWithTheirCheckDigit) {
    const NormalisationRule *rule = nullptr;
    for (const NormalisationRule &r : CorpusRules()) {
        // Without a break the last rule for the prefix is the one kept. The pointer is used after
        // the loop, so CorpusRules must hand out entries that outlive the call.
        if (std::string(r.folderPrefix) == "code39") rule = &r;
    }
    ASSERT_NE(rule, nullptr);
    // In the first row the digits in even places are doubled and the digits of the product added:
    // 2 gives 4, 4 gives 8, 6 gives 12 and so 3, 8 gives 16 and so 7. The last digit of the sum 38
    // is the check digit, which the rule appends to the read only if the expected text then
    // matches.
    struct Row {
        const char *read;
        const char *expected;
        const char *after;
    } rows[] = {
        {"A12345678", "A123456788", "A123456788"},  // 1+4+3+8+5+3+7+7 = 38: check digit 8
        {"A12345678", "A123456781", "A12345678"},   // a wrong check digit: the read stays
        {"ABC123", "ABC123", "ABC123"},             // plain Code 39 untouched
        {"A1234567X", "A1234567X8", "A1234567X"},
    };
    for (const Row &row : rows) {
        std::string expected = row.expected;
        DecodeResult read{true, 0x20, row.read, "]A0"};
        // No keys are passed, so this rule must work from the two texts alone.
        rule->apply(&expected, nullptr, &read);
        EXPECT_EQ(read.text, row.after) << row.read;
        EXPECT_EQ(expected, row.expected);
    }
}

TEST(BlackboxFolderSettings, AztecEciDesignatorsAreDroppedForTheExpectedBytes) {
    const NormalisationRule *rule = nullptr;
    for (const NormalisationRule &r : CorpusRules()) {
        // Skips rules that share the function of the table's first entry, so that the rule found
        // is the one that handles designators.
        if (std::string(r.folderPrefix) == "aztec" && r.apply != CorpusRules()[0].apply) rule = &r;
    }
    ASSERT_NE(rule, nullptr);
    // A designator is a backslash and six digits. In the second row "a\\\\b\\000003c" is the text
    // a\\b\000003c; without the designator and with the doubled backslash made single it becomes
    // a\bc, which matches. The rule changes the read only when the outcome equals the expected
    // text.
    struct Row {
        std::string read;
        std::string expected;
        std::string after;
    } rows[] = {
        {"\xE1\\000999\xA1\\000026\xF0\x90", "\xE1\xA1\xF0\x90", "\xE1\xA1\xF0\x90"},
        {"a\\\\b\\000003c", "a\\bc", "a\\bc"},           // a data backslash is doubled beside an ECI
        {"a\\000003c", "ac!", "a\\000003c"},             // differs after all: the read stays
        {"a\\\\b", "a\\b", "a\\\\b"},                    // no designator: nothing to normalise
        {"x\\00003", "x\\00003", "x\\00003"},            // five digits are no designator
    };
    for (const Row &row : rows) {
        std::string expected = row.expected;
        DecodeResult read{true, VEXO_CODE_AZTEC, row.read, "]z3"};
        rule->apply(&expected, nullptr, &read);
        EXPECT_EQ(read.text, row.after) << row.read;
        EXPECT_EQ(expected, row.expected);
    }
}

// The Data Matrix rules in their order: an ECI read compares as the other reader writes it.
TEST(BlackboxFolderSettings, DataMatrixEciReadsCompareAsTheOtherReaderWritesThem) {
    // In the first row the byte B6 stands on both sides of the designator: before it, ISO 8859-1
    // gives U+00B6, in UTF-8 C2 B6; after it, ISO 8859-5 gives U+0416, in UTF-8 D0 96. `afterAim`
    // is the expected identifier once the rules have run, not the identifier of the read.
    struct Row {
        const char *text;
        std::string expected;
        const char *expectedAim;
        const char *after;
        const char *afterAim;
    } rows[] = {
        // ECI 7 (ISO 8859-5) after a default ISO 8859-1 byte: both as UTF-8.
        {"\xB6\\000007\xB6", "\xC2\xB6\xD0\x96", "]d4", "\xC2\xB6\xD0\x96", "]d4"},
        // Unknown ECIs: the bytes without designators, under the modifier of no ECI.
        {"\\000900\xE1\\810900\xA1", "\xE1\xA1", "]d1", "\xE1\xA1", "]d4"},
        // No designator: neither the text nor the identifier is touched.
        {"\xB6", "\xC2\xB6", "]d1", "\xB6", "]d1"},
        // Another text after all: the read stays.
        {"\xB6\\000007\xB6", "\xC2\xB6", "]d4", "\xB6\\000007\xB6", "]d4"},
    };
    for (const Row &row : rows) {
        std::string expected = row.expected;
        std::map<std::string, std::string> keys{{"symbologyIdentifier", row.expectedAim}};
        DecodeResult read{true, VEXO_CODE_DATAMATRIX, row.text, "]d4"};
        // Applies the rules for this prefix in table order to the same read and keys, so a later
        // rule sees what an earlier one changed.
        for (const NormalisationRule &r : CorpusRules()) {
            if (std::string(r.folderPrefix) == "datamatrix") r.apply(&expected, &keys, &read);
        }
        EXPECT_EQ(read.text, row.after) << row.text;
        // In the second row the expectation moves from ]d1 to the read's ]d4; without a designator
        // it stays at ]d1 although the read says ]d4.
        EXPECT_EQ(keys["symbologyIdentifier"], row.afterAim) << row.text;
    }
}

}  // namespace
TEST(BlackboxFolderSettings, MaxiCodeEciModifierFollowsTheOtherReader) {
    const NormalisationRule *rule = nullptr;
    for (const NormalisationRule &r : CorpusRules()) {
        // Takes the first rule for the prefix, where the Code 32 and Aztec tests above keep the
        // last match.
        if (std::string(r.folderPrefix) == "maxicode" && rule == nullptr) rule = &r;
    }
    ASSERT_NE(rule, nullptr);
    // The expected identifier moves to the read's only when the text holds a designator and the
    // read's modifier is two higher: 0 to 2, or 1 to 3. With 2 read against 1 expected it stays,
    // so a real difference in mode still shows up.
    struct Row {
        const char *text;
        const char *aim;
        const char *expectedAim;
        const char *after;
    } rows[] = {
        {"\\000900A", "]U2", "]U0", "]U2"},  // mode 4 with an ECI
        {"\\000003B", "]U3", "]U1", "]U3"},  // mode 2 with an ECI
        {"PLAIN", "]U2", "]U0", "]U0"},      // no designator in the text: left alone
        {"\\000900A", "]U0", "]U0", "]U0"},
        {"\\000900A", "]U2", "]U1", "]U1"},  // another mode's modifier: left alone
    };
    for (const Row &row : rows) {
        std::string expected;
        std::map<std::string, std::string> keys{{"symbologyIdentifier", row.expectedAim}};
        DecodeResult read{true, 0x106, row.text, row.aim};
        rule->apply(&expected, &keys, &read);
        EXPECT_EQ(keys["symbologyIdentifier"], row.after) << row.text << " " << row.aim;
        // Only the expectation may move; the read's own identifier must come through unchanged.
        EXPECT_EQ(read.aim, row.aim);
    }
}

}  // namespace testkit
