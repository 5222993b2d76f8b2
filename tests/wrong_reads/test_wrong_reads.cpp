// The wrong-read sweep: a read is right or it is no read. Frames with no symbol (textures the
// test makes), every symbology's symbol read with every symbology on, the second renderer's
// camera frames (gen_synth.py, seeds 11 and 23) and the sample-image corpus, each read by the
// library (the image as given, every symbology on) and as decode-image reads it (its
// defaults). Any text that is not the truth in a documented form fails, unless listed in
// known_wrong.cpp: a convention with its reason, or an open fault another change mends.
//
// The default run is a sample (one seed of the textures, a gen_synth frame of each kind it
// renders at test time, a stride of the corpus); WrongReadsSlow reads everything: the
// textures at three seeds, every corpus image, and every frame of both seeds (rendered into
// the build tree on first use, or taken from STACK_SYNTH_DIR/s11 and /s23).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "support/symbol.h"
#include "support/render.h"
#include "support/sweep_sample.h"
#include "support/temp_dir.h"
#include "textures.h"
#include "wrong_reads.h"

namespace {

namespace fs = std::filesystem;
using wrongreads::Readers;
using wrongreads::Sweep;
using wrongreads::Truth;

Readers &SharedReaders() {
    static Readers readers;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        if (!readers.Load(VEXO3_PATH, &error)) {
            ADD_FAILURE() << error;
            std::abort();
        }
        loaded = true;
    }
    return readers;
}

// Every unlisted wrong read and every stale listed one fails; the tallies are printed.
void Report(const Sweep &s, const std::string &what) {
    std::printf("%s\n", s.Summary(what).c_str());
    for (const std::string &n : s.notes) std::printf("  %s\n", n.c_str());
    for (const std::string &f : s.failures) ADD_FAILURE() << f;
    for (const std::string &f : s.Stale()) ADD_FAILURE() << f;
}

// What is missing under CI fails; elsewhere the test is skipped.
#define SKIP_OR_FAIL(message)                                     \
    do {                                                          \
        if (wrongreads::UnderCi()) FAIL() << (message);           \
        GTEST_SKIP() << (message);                                \
    } while (0)

// --- textures ------------------------------------------------------------------------------

void SweepTextures(const std::vector<textures::Texture> &list, const std::string &what) {
    Sweep s;
    const Truth none = wrongreads::MakeTruth("none", {}, {});
    for (size_t i = 0; i < list.size(); ++i) {
        if (!testkit::InSweepSample(i)) continue;  // under the sanitizers, a sample
        s.Check(&SharedReaders(), "texture:" + textures::Describe(list[i]), textures::Make(list[i]), none);
    }
    Report(s, what);
}

// The textures nearest to a symbol: woven and striped cloth, thin bars (at 4 px a period
// read once as Matrix 2 of 5 eights), QR finders around random modules.
TEST(WrongReads, TexturesGiveNoRead) {
    SweepTextures({{"fabric", 1, 1}, {"fabric", 4, 1}, {"grating", 42, 1}, {"grating", 76, 1}, {"grating", 116, 1},
                   {"pattern", 6, 1}},
                  "textures, a sample");
}

TEST(WrongReadsSlow, TexturesGiveNoRead) { SweepTextures(textures::All(3), "textures (three seeds)"); }

// --- every symbology's symbol, read with every symbology on --------------------------------

struct SymbolCase {
    const char *name;
    const char *kind;      // gen_synth's kind: its documented forms and identifiers
    int zint;
    const char *data;
    int inputMode;
    int option1, option2;
    const char *primary;
    std::vector<std::string> right;
    std::vector<std::string> partial;
};

std::vector<SymbolCase> Symbols() {
    const std::string code32 = wrongreads::Code32AsCode39("123456788");
    // clang-format off
    return {
        {"QR Code", "qr", BARCODE_QRCODE, "Wrong-read sweep 0123", DATA_MODE, -1, 0, "", {"Wrong-read sweep 0123"}, {}},
        {"Micro QR", "microqr", BARCODE_MICROQR, "MQR 4567", DATA_MODE, -1, 0, "", {"MQR 4567"}, {}},
        {"Data Matrix", "datamatrix", BARCODE_DATAMATRIX, "DM sweep 2024", DATA_MODE, -1, 0, "", {"DM sweep 2024"}, {}},
        {"Data Matrix rectangle", "datamatrix", BARCODE_DATAMATRIX, "Rect 12", DATA_MODE, -1, 26, "", {"Rect 12"}, {}},
        {"PDF417", "pdf417", BARCODE_PDF417, "PDF417 sweep text", DATA_MODE, -1, 0, "", {"PDF417 sweep text"}, {}},
        {"MicroPDF417", "micropdf417", BARCODE_MICROPDF417, "uPDF 417", DATA_MODE, -1, 0, "", {"uPDF 417"}, {}},
        {"Aztec", "aztec", BARCODE_AZTEC, "Aztec sweep", DATA_MODE, -1, 0, "", {"Aztec sweep"}, {}},
        {"MaxiCode", "maxicode", BARCODE_MAXICODE, "MaxiCode sweep text", DATA_MODE, 4, 0, "", {"MaxiCode sweep text"}, {}},
        {"Han Xin", "hanxin", BARCODE_HANXIN, "Han Xin sweep", DATA_MODE, -1, 0, "", {"Han Xin sweep"}, {}},
        {"Code 128", "code128", BARCODE_CODE128, "Sweep-128", DATA_MODE, -1, 0, "", {"Sweep-128"}, {}},
        {"GS1-128", "gs1_128", BARCODE_GS1_128, "[01]09501101530003[10]AB1", GS1_MODE, -1, 0, "", {"010950110153000310AB1"}, {}},
        {"EAN-13", "ean13", BARCODE_EANX, "400638133393", DATA_MODE, -1, 0, "", {"4006381333931"}, {}},
        {"EAN-13 with 2-digit add-on", "ean13_addon", BARCODE_EANX, "590123412345+12", DATA_MODE, -1, 0, "", {"590123412345712"}, {"5901234123457"}},
        {"EAN-13 with 5-digit add-on", "ean13_addon", BARCODE_EANX, "400638133393+52495", DATA_MODE, -1, 0, "", {"400638133393152495"}, {"4006381333931"}},
        {"EAN-8", "ean8", BARCODE_EANX, "9638507", DATA_MODE, -1, 0, "", {"96385074"}, {}},
        {"UPC-A", "upca", BARCODE_UPCA, "03600029145", DATA_MODE, -1, 0, "", {"036000291452"}, {}},
        {"UPC-A with add-on", "upca_addon", BARCODE_UPCA, "03600029145+12", DATA_MODE, -1, 0, "", {"03600029145212"}, {"036000291452"}},
        {"UPC-E", "upce", BARCODE_UPCE, "0123456", DATA_MODE, -1, 0, "", {"01234565"}, {}},
        {"UPC-E with add-on", "upce_addon", BARCODE_UPCE, "0123456+34567", DATA_MODE, -1, 0, "", {"0123456534567"}, {"01234565"}},
        {"ISBN", "isbn", BARCODE_ISBNX, "9780201379624", DATA_MODE, -1, 0, "", {"9780201379624"}, {}},
        {"ISSN", "issn", BARCODE_EANX, "977123456700", DATA_MODE, -1, 0, "", {"9771234567003"}, {}},
        {"Code 39", "code39", BARCODE_CODE39, "CODE39 SWEEP", DATA_MODE, -1, 0, "", {"CODE39 SWEEP"}, {}},
        {"Code 39 full ASCII", "code39_ext", BARCODE_EXCODE39, "Full ascii 39", DATA_MODE, -1, 0, "", {"Full ascii 39"}, {"F+U+L+L +A+S+C+I+I 39"}},
        {"Code 32", "code32", BARCODE_CODE32, "12345678", DATA_MODE, -1, 0, "", {"123456788", "A123456788"}, {code32}},
        {"Code 93", "code93", BARCODE_CODE93, "CODE93 SWEEP", DATA_MODE, -1, 0, "", {"CODE93 SWEEP"}, {}},
        {"Codabar", "codabar", BARCODE_CODABAR, "A40156B", DATA_MODE, -1, 0, "", {"A40156B", "40156"}, {}},
        {"Code 11", "code11", BARCODE_CODE11, "123-45", DATA_MODE, -1, 0, "", {"123-45", "123-4552"}, {}},
        {"Interleaved 2 of 5", "itf", BARCODE_C25INTER, "12345670", DATA_MODE, -1, 0, "", {"12345670"}, {}},
        {"ITF-14", "itf14", BARCODE_ITF14, "1540014128876", DATA_MODE, -1, 0, "", {"15400141288763"}, {}},
        {"Matrix 2 of 5", "matrix2of5", BARCODE_C25STANDARD, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"Industrial 2 of 5", "industrial2of5", BARCODE_C25IND, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"IATA 2 of 5", "iata2of5", BARCODE_C25IATA, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"2 of 5 variant A", "datalogic2of5", BARCODE_C25LOGIC, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"MSI", "msi", BARCODE_MSI_PLESSEY, "1234567", DATA_MODE, -1, 1, "", {"1234567", "12345674"}, {}},
        {"Plessey", "plessey", BARCODE_PLESSEY, "12345A", DATA_MODE, -1, 0, "", {"12345A"}, {}},
        {"GS1 DataBar", "databar", BARCODE_DBAR_OMN, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Stacked", "databar_stk", BARCODE_DBAR_STK, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Stacked Omnidirectional", "databar_stk_omni", BARCODE_DBAR_OMNSTK, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Limited", "databar_ltd", BARCODE_DBAR_LTD, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Expanded", "databar_exp", BARCODE_DBAR_EXP, "[01]09501101530003[10]AB12", GS1_MODE, -1, 0, "", {"010950110153000310AB12"}, {}},
        {"GS1 DataBar Expanded Stacked", "databar_exp_stk", BARCODE_DBAR_EXPSTK, "[01]09501101530003[10]AB12[21]X9", GS1_MODE, -1, 2, "",
         {"010950110153000310AB12\x1d" "21X9"}, {}},
        {"EAN-13 with CC-A", "composite_cca", BARCODE_EANX_CC, "[99]1234-abcd", GS1_MODE, 1, 0, "331234567890",
         {"3312345678903991234-abcd"}, {"3312345678903"}},
        {"GS1 DataBar with CC-A", "composite_cca", BARCODE_DBAR_OMN_CC, "[17]250101[10]LOT7", GS1_MODE, 1, 0, "0950110153000",
         {"01095011015300031725010110LOT7"}, {"0109501101530003", "09501101530003"}},
        {"GS1-128 with CC-C", "composite_ccc", BARCODE_GS1_128_CC, "[99]CC-C sweep data 1234", GS1_MODE, 3, 0, "[01]09501101530003",
         {"010950110153000399CC-C sweep data 1234"}, {"0109501101530003"}},
        {"Code 16K", "code16k", BARCODE_CODE16K, "Code 16K sweep", DATA_MODE, -1, 0, "", {"Code 16K sweep"}, {}},
        {"Code 49", "code49", BARCODE_CODE49, "CODE 49 SWEEP", DATA_MODE, -1, 0, "", {"CODE 49 SWEEP"}, {}},
    };
    // clang-format on
}

struct Placement {
    double module;
    double angle;
    double blur;
    double noise;
    size_t seed = 0;  // 0: the placement's place in the list, from 1
};

// Every symbol at every placement, or only the symbol named `only`.
void SweepSymbols(const std::vector<Placement> &placements, const std::string &what, const char *only = nullptr) {
    Sweep s;
    const std::vector<SymbolCase> symbols = Symbols();
    for (size_t k = 0; k < symbols.size(); ++k) {
        const SymbolCase &c = symbols[k];
        if (only != nullptr && std::string(c.name) != only) continue;
        testkit::SymbolInput in;
        in.symbology = c.zint;
        in.data = c.data;
        in.inputMode = c.inputMode;
        in.option1 = c.option1;
        in.option2 = c.option2;
        in.primary = c.primary;
        const testkit::Symbol sym = testkit::Encode(in);
        ASSERT_TRUE(sym.ok) << c.name << ": " << sym.error;
        const Truth truth = wrongreads::MakeTruth(c.kind, c.right, c.partial);
        for (size_t i = 0; i < placements.size(); ++i) {
            // Under the sanitizers a sample of the whole sweep; a named symbol's placements all.
            if (only == nullptr && !testkit::InSweepSample(i, k)) continue;
            const Placement &p = placements[i];
            testkit::RenderOptions o;
            // MaxiCode's hexagons need more pixels than square modules.
            o.moduleSize = c.zint == BARCODE_MAXICODE ? p.module * 2 : p.module;
            o.angleDeg = p.angle;
            o.blurSigma = p.blur;
            o.noiseSigma = p.noise;
            o.background = o.light;
            const size_t seed = p.seed != 0 ? p.seed : i + 1;
            o.seed = seed;
            char where[160];
            std::snprintf(where, sizeof where, "symbol:%s/%.1f px %.0f deg blur %.1f noise %.0f seed %zu", c.name,
                          o.moduleSize, p.angle, p.blur, p.noise, seed);
            s.Check(&SharedReaders(), where, testkit::Render(sym, o).frame, truth);
        }
    }
    Report(s, what);
}

TEST(WrongReads, EachSymbolGivesOnlyItsOwnText) {
    SweepSymbols({{3, 0, 0, 0}, {2.5, 18, 0.7, 3}}, "symbols");
}

// Placements of the whole sweep that once gave another symbology's text: a Code 49 at 1.5 px
// turned 90 degrees read as Code 128 "2790" across its rows (no margin after the stop).
TEST(WrongReads, StackedRowsGiveNoCode128) {
    SweepSymbols({{1.5, 90, 0.9, 4, 8}}, "Code 49 at 1.5 px, 90 degrees", "Code 49");
}

// A stacked symbol's rows hold runs of bars whose ratios a 2 of 5 reader accepts: Code 16K
// at 2 px a module, square and turned 9 degrees.
TEST(WrongReads, StackedRowsGiveNoInterleaved2of5) {
    SweepSymbols({{2.0, 0, 0, 0}, {2.0, 9, 0, 0}}, "Code 16K, 2 px", "Code 16K");
}

TEST(WrongReadsSlow, EachSymbolGivesOnlyItsOwnText) {
    std::vector<Placement> ps;
    for (double m : {1.5, 2.0, 3.0, 5.0})
        for (double a : {0.0, 9.0, 33.0, 90.0})
            for (int cam = 0; cam < 2; ++cam) ps.push_back({m, a, cam != 0 ? 0.9 : 0.0, cam != 0 ? 4.0 : 0.0});
    SweepSymbols(ps, "symbols, every placement");
}

// A Code 39 wider than the frame (5 px a module, turned 9 degrees), cut by both edges: read
// backwards, its inner characters hold start and stop patterns, decode-image's light margin
// gives the cut end a quiet zone, and the other end's "stop" is followed by the symbol's next
// bar two modules on. Neither reader may give a text (the sweep's placements 27 and 28).
TEST(WrongReads, CodeThirtyNineCutByTheFrameGivesNoText) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_CODE39;
    in.data = "CODE39 SWEEP";
    const testkit::Symbol sym = testkit::Encode(in);
    ASSERT_TRUE(sym.ok) << sym.error;
    const Truth truth = wrongreads::MakeTruth("code39", {"CODE39 SWEEP"}, {});
    for (const bool camera : {false, true}) {
        testkit::RenderOptions o;
        o.moduleSize = 5;
        o.angleDeg = 9;
        o.blurSigma = camera ? 0.9 : 0;
        o.noiseSigma = camera ? 4 : 0;
        o.background = o.light;
        o.seed = camera ? 28 : 27;
        const imageio::Frame frame = testkit::Render(sym, o).frame;
        for (const wrongreads::Reader r : {wrongreads::Reader::kLibrary, wrongreads::Reader::kDecodeImage}) {
            const runner::StillRead read = SharedReaders().Read(r, frame);
            EXPECT_NE(wrongreads::Judge(truth, read.result), wrongreads::Verdict::kWrong)
                << "seed " << o.seed << " " << wrongreads::ReaderName(r) << ": " << wrongreads::DescribeRead(read.result);
        }
    }
}

// --- the corpus ----------------------------------------------------------------------------

// Every `stride`-th image of each folder (all of them at stride 1), and every image a listed
// entry names.
void SweepCorpus(int stride, const std::string &what) {
    std::error_code ec;
    if (!fs::is_directory(wrongreads::CorpusDir(), ec)) SKIP_OR_FAIL("corpus " + wrongreads::CorpusDir().string() + " not found");
    std::set<std::string> listed;
    for (const wrongreads::KnownWrong &k : wrongreads::KnownWrongReads()) listed.insert(k.image);
    Sweep s;
    s.rulesMustMatch = false;  // no corpus folder holds a composite
    for (const std::string &folder : wrongreads::CorpusFolders()) {
        std::vector<wrongreads::CorpusImage> images;
        std::string error;
        ASSERT_TRUE(wrongreads::CorpusFolderImages(folder, &images, &error)) << error;
        EXPECT_FALSE(images.empty()) << folder << ": no images";
        for (size_t i = 0; i < images.size(); ++i) {
            if (i % static_cast<size_t>(stride) != 0 && listed.count(images[i].id) == 0) continue;
            imageio::Frame frame;
            ASSERT_TRUE(imageio::LoadImage(images[i].path.string(), &frame, &error)) << images[i].id << ": " << error;
            s.Check(&SharedReaders(), images[i].id, frame, images[i].truth);
        }
    }
    Report(s, what);
}

// The release build reads the samples; under a sanitizer the blackbox test reads the corpus.
#if defined(STACK_SANITIZED)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "read by the release build"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

TEST(WrongReads, CorpusSample) {
    SKIP_UNDER_SANITIZER();
    SweepCorpus(16, "corpus, every sixteenth image and the listed ones");
}

TEST(WrongReadsSlow, Corpus) { SweepCorpus(1, "corpus"); }

// --- the second renderer's frames ----------------------------------------------------------

// gen_synth.py into dir (through dir.part, so a broken run leaves nothing half done); false
// with the reason when python3 with numpy and PIL, or zint, are missing or it fails.
bool RenderSynth(const fs::path &dir, int seed, const std::string &extra, std::string *error) {
    const fs::path tool = STACK_GEN_SYNTH;
    std::error_code ec;
    if (!fs::exists(tool, ec)) {
        *error = tool.string() + " not found";
        return false;
    }
    if (std::system("/usr/bin/python3 -c 'import numpy, PIL' >/dev/null 2>&1") != 0 ||
        std::system("command -v zint >/dev/null 2>&1") != 0) {
        *error = "gen_synth.py needs /usr/bin/python3 with numpy and PIL, and zint (scripts/setup.sh installs them)";
        return false;
    }
    const fs::path part = dir.string() + ".part";
    fs::remove_all(part, ec);
    const long jobs = std::max(1L, std::min(4L, sysconf(_SC_NPROCESSORS_ONLN)));
    const std::string cmd = "/usr/bin/python3 '" + tool.string() + "' '" + part.string() + "' --seed " + std::to_string(seed) +
                            " --jobs " + std::to_string(jobs) + " " + extra + " >'" + part.string() + ".log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        *error = "gen_synth.py failed: see " + part.string() + ".log";
        return false;
    }
    fs::remove_all(dir, ec);
    fs::rename(part, dir, ec);
    if (ec) {
        *error = "cannot move " + part.string() + " to " + dir.string() + ": " + ec.message();
        return false;
    }
    return true;
}

void SweepSynth(const fs::path &dir, const std::string &prefix, const std::string &what, bool rulesMustMatch) {
    std::vector<wrongreads::SynthFrame> frames;
    std::string error;
    ASSERT_TRUE(wrongreads::ReadSynthTruth(dir, &frames, &error)) << error;
    Sweep s;
    s.rulesMustMatch = rulesMustMatch;
    for (const wrongreads::SynthFrame &f : frames) {
        imageio::Frame frame;
        ASSERT_TRUE(imageio::LoadImage((dir / f.file).string(), &frame, &error)) << f.file << ": " << error;
        s.Check(&SharedReaders(), prefix + f.file, frame, f.truth);
    }
    Report(s, what + " (" + dir.string() + ")");
}

// Level 3 (the hardest), the first frame at seed 11 of the kinds most exposed to another
// text: weak-check linear symbologies, EAN-13 with an add-on, a composite, DataBar Limited,
// QR Code and Data Matrix, and a frame without a symbol. They are the very frames the whole
// seed-11 sweep reads under the same names (each frame has its own random stream).
TEST(WrongReads, SynthSampleSeed11) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s11";
    std::string error;
    if (!RenderSynth(dir, 11,
                     "--per-level 1 --levels 3 --only qr,datamatrix,composite_cca,ean13_addon,msi,itf,databar_ltd,none",
                     &error))
        SKIP_OR_FAIL(error);
    SweepSynth(dir, "s11:", "gen_synth seed 11, level 3, the first frame of 8 kinds", false);
}

// DataBar Expanded Stacked at level 3 of seed 23, the frames the whole seed-23 sweep reads:
// two of them once gave rows joined into another text that passed the check character.
TEST(WrongReads, SynthDataBarExpandedStackedSeed23) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s23";
    std::string error;
    if (!RenderSynth(dir, 23, "--per-level 10 --levels 3 --only databar_exp_stk", &error)) SKIP_OR_FAIL(error);
    SweepSynth(dir, "s23:", "gen_synth seed 23, level 3, DataBar Expanded Stacked", false);
}

// Right reads that checks against wrong reads once refused, read again: each frame, as the
// sweep renders it, must give exactly its text under its identifier and code type.
struct KeptRead {
    const char *file;
    wrongreads::Reader reader;
    const char *text;
    const char *aim;
    uint32_t codeId;
    const char *why;
};

void ExpectKeptReads(int seed, const char *only, const char *levels, std::initializer_list<KeptRead> reads) {
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / ("s" + std::to_string(seed));
    std::string error;
    if (!RenderSynth(dir, seed, std::string("--per-level 10 --levels ") + levels + " --only " + only, &error))
        SKIP_OR_FAIL(error);
    for (const KeptRead &k : reads) {
        imageio::Frame frame;
        ASSERT_TRUE(imageio::LoadImage((dir / k.file).string(), &frame, &error)) << k.file << ": " << error;
        const runner::DecodeResult r = SharedReaders().Read(k.reader, frame).result;
        EXPECT_TRUE(r.decoded && r.text == k.text && r.aim == k.aim && r.codeId == k.codeId)
            << "seed " << seed << " " << k.file << " " << wrongreads::ReaderName(k.reader) << " (" << k.why << "): read "
            << wrongreads::DescribeRead(r) << " code " << r.codeId << ", want " << k.aim << " \"" << k.text << "\" code "
            << k.codeId;
    }
}

constexpr wrongreads::Reader kLib = wrongreads::Reader::kLibrary, kTool = wrongreads::Reader::kDecodeImage;

// Blurred MSI and Interleaved symbols at 1.6 to 1.7 px a module, tilted 25 to 40 degrees: the
// start's first or the stop's last bar, against the quiet zone, measured as wide as the wide
// bars, and the two-widths check refused the read.
TEST(WrongReads, KeptReadsEndBarsBesideTheQuietZone) {
    SKIP_UNDER_SANITIZER();
    ExpectKeptReads(11, "msi,itf", "3",
                    {{"msi_L3_01.pgm", kLib, "347690", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"msi_L3_01.pgm", kTool, "347690", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"msi_L3_06.pgm", kTool, "0955237148973", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"itf_L3_03.pgm", kLib, "0571702665", "]I0", VEXO_CODE_ITF, "start bar"}});
    ExpectKeptReads(23, "msi,itf14", "2,3",
                    // msi_L2_07's library read is no longer given: one line of one view reads
                    // it, unclean, and only the four copies of that frame confirmed it (decode-
                    // image, framing the still, reads it cleanly).
                    {{"msi_L2_02.pgm", kTool, "47538244", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"msi_L2_07.pgm", kTool, "80412840515019", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"msi_L3_03.pgm", kTool, "4136273770089", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"msi_L3_05.pgm", kTool, "0908778169924", "]M0", VEXO_CODE_MSI, "stop bar"},
                     {"itf14_L3_01.pgm", kTool, "62447985772346", "]I1", VEXO_CODE_ITF14, "end bar"}});
}

// A 2 of 5 variant A at 1.65 px a module under motion blur and a hot spot, whose gaps spread by
// 0.53 of the wide less the narrow space; a DataBar Expanded at 2 px a module under motion
// blur with a pair sum near its rounding boundary that no other rounding reads as a
// character, which waited for a second line that never came.
TEST(WrongReads, KeptReadsVariantAGapsAndExpandedPairs) {
    SKIP_UNDER_SANITIZER();
    ExpectKeptReads(11, "datalogic2of5,databar_exp", "2",
                    {{"datalogic2of5_L2_07.pgm", kLib, "1537", "]X0", 0xFFFFu, "gaps"},
                     {"databar_exp_L2_08.pgm", kTool, "0101224897183588112612173735716", "]e0", VEXO_CODE_DATABAR,
                      "near pair sum"}});
}

// Code 39 at level 3 of seed 23, the frames the whole seed-23 sweep reads: in code39_L3_04.pgm
// one line read an M as an O (no check character) and four copies of the frame confirmed it.
TEST(WrongReads, SynthCode39Seed23) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s23";
    std::string error;
    if (!RenderSynth(dir, 23, "--per-level 5 --levels 3 --only code39", &error)) SKIP_OR_FAIL(error);
    SweepSynth(dir, "s23:", "gen_synth seed 23, level 3, Code 39", false);
}

// Weak-check linear codes at levels 2 and 3 of seed 31, 25 frames a kind: decode-image's burst
// confirmed a repeatable misread of one line (Codabar codabar_L2_13 "-7:343++:9", Matrix 2 of 5
// matrix2of5_L2_14 "60433317", variant A datalogic2of5_L3_13 "126682").
TEST(WrongReads, SynthWeakCheckSeed31) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s31";
    std::string error;
    if (!RenderSynth(dir, 31, "--per-level 25 --levels 2,3 --only codabar,matrix2of5,datalogic2of5", &error))
        SKIP_OR_FAIL(error);
    SweepSynth(dir, "s31:", "gen_synth seed 31, levels 2 and 3, Codabar, Matrix 2 of 5, variant A", false);
}

// GS1 DataBar and DataBar Expanded at levels 2 and 3 of seed 23, the frames the whole seed-23
// sweep reads: with a burst of shifted frames, one line's misread of a whole symbol passed the
// checksum (databar_L3_05 "0152827935202490", databar_exp_L3_08 read as a 14-digit symbol
// "0170782108926749") and an Expanded completion joined two pairs of the last frame with
// pairs of an earlier one (databar_exp_L2_00).
TEST(WrongReads, SynthDataBarSeed23) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s23";
    std::string error;
    if (!RenderSynth(dir, 23, "--per-level 10 --levels 2,3 --only databar,databar_exp", &error)) SKIP_OR_FAIL(error);
    SweepSynth(dir, "s23:", "gen_synth seed 23, levels 2 and 3, DataBar and DataBar Expanded", false);
}

// DataBar Expanded Stacked frames of other seeds whose rows every line read as one
// omnidirectional symbol of other data (characters of 17 modules taken for 16 and 15):
// seed 103 databar_exp_stk_L2_08 "0181086077388246", seed 110 databar_exp_stk_L3_00
// "0135256366067782".
TEST(WrongReads, SynthDataBarExpandedRowsAsOmni) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    std::string error;
    const fs::path s103 = tmp.path() / "s103", s110 = tmp.path() / "s110";
    if (!RenderSynth(s103, 103, "--per-level 9 --levels 2 --only databar_exp_stk", &error)) SKIP_OR_FAIL(error);
    if (!RenderSynth(s110, 110, "--per-level 1 --levels 3 --only databar_exp_stk", &error)) SKIP_OR_FAIL(error);
    SweepSynth(s103, "s103:", "gen_synth seed 103, level 2, DataBar Expanded Stacked", false);
    SweepSynth(s110, "s110:", "gen_synth seed 110, level 3, DataBar Expanded Stacked", false);
}

// IATA 2 of 5 at level 3 of seed 11, the frames the whole seed-11 sweep reads: with a burst
// of shifted frames, iata2of5_L3_07.pgm gave "52133369", the last 8 of its 12 digits, from a
// start found among the symbol's narrow bars.
TEST(WrongReads, SynthIataSeed11) {
    SKIP_UNDER_SANITIZER();
    testkit::TempDir tmp;
    const fs::path dir = tmp.path() / "s11";
    std::string error;
    if (!RenderSynth(dir, 11, "--per-level 10 --levels 3 --only iata2of5", &error)) SKIP_OR_FAIL(error);
    SweepSynth(dir, "s11:", "gen_synth seed 11, level 3, IATA 2 of 5", false);
    // A whole symbol, its quiet zones measured beside blurred bars, still reads.
    ExpectKeptReads(11, "iata2of5", "3",
                    {{"iata2of5_L3_08.pgm", kTool, "821209314197", "]R0", VEXO_CODE_IATA25, "margins"}});
}

// The seed's whole set of frames: STACK_SYNTH_DIR/sN when that variable is set, else the build
// tree's synth/sN, rendered there when missing (a few minutes).
fs::path SynthDir(int seed) {
    const std::string name = "s" + std::to_string(seed);
    const char *env = std::getenv("STACK_SYNTH_DIR");
    return env != nullptr ? fs::path(env) / name : fs::path(STACK_SYNTH_BUILD_DIR) / name;
}

void SweepSeed(int seed) {
    const fs::path dir = SynthDir(seed);
    std::error_code ec;
    std::string error;
    if (!fs::exists(dir / "truth.tsv", ec) && !RenderSynth(dir, seed, "--per-level 10", &error)) SKIP_OR_FAIL(error);
    // The frames must be the seed's whole set as gen_synth renders it.
    std::ifstream truth(dir / "truth.tsv");
    std::string header;
    std::getline(truth, header);
    ASSERT_NE(header.find("seed=" + std::to_string(seed) + " levels=0,1,2,3 per_level=10"), std::string::npos)
        << dir << ": " << header;
    SweepSynth(dir, "s" + std::to_string(seed) + ":", "gen_synth seed " + std::to_string(seed), true);
}

TEST(WrongReadsSlow, SynthSeed11) { SweepSeed(11); }
TEST(WrongReadsSlow, SynthSeed23) { SweepSeed(23); }

// --- the list itself -----------------------------------------------------------------------

TEST(WrongReads, EveryListedReadHasItsReasonAndIsListedOnce) {
    std::set<std::string> seen;
    for (const wrongreads::KnownWrong &k : wrongreads::KnownWrongReads()) {
        const std::string reader = k.reader;
        EXPECT_TRUE(reader == "library" || reader == "decode-image" || reader == "both") << k.image << ": " << reader;
        EXPECT_GT(std::string(k.why).size(), 20u) << k.image << ": give the cause";
        EXPECT_TRUE(seen.insert(std::string(k.image) + "|" + reader + "|" + k.text).second) << k.image << " listed twice";
        const std::string image = k.image;
        EXPECT_TRUE(image.rfind("corpus:", 0) == 0 || image.rfind("s11:", 0) == 0 || image.rfind("s23:", 0) == 0 ||
                    image.rfind("texture:", 0) == 0 || image.rfind("symbol:", 0) == 0)
            << image;
    }
}

// The judge on forms the decoder's options give, and on reads it must refuse.
TEST(WrongReads, JudgeKnowsTheDocumentedFormsAndNothingElse) {
    using wrongreads::Verdict;
    auto read = [](const char *aim, const std::string &text) {
        runner::DecodeResult r;
        r.decoded = true;
        r.aim = aim;
        r.text = text;
        return r;
    };
    struct Case {
        const char *kind;
        std::vector<std::string> right, partial;
        const char *aim;
        std::string text;
        Verdict want;
    };
    // clang-format off
    const Case cases[] = {
        {"ean13", {"4006381333931"}, {}, "]E0", "4006381333931", Verdict::kRight},
        {"ean13", {"4006381333931"}, {}, "]E0", "400638133393", Verdict::kRight},        // check digit not sent
        {"ean13", {"4006381333931"}, {}, "]E3", "400638133393112", Verdict::kWrong},     // an add-on not there
        {"ean13", {"4006381333931"}, {}, "]E0", "4006381333948", Verdict::kWrong},
        {"ean13", {"4006381333931"}, {}, "]I0", "4006381333931", Verdict::kWrong},       // another symbology's identifier
        {"isbn", {"9780201379624"}, {}, "]X0", "0201379627", Verdict::kRight},           // ISBN-10
        {"issn", {"9771234567003"}, {}, "]X0", "12345679", Verdict::kRight},
        {"upca", {"036000291452"}, {}, "]E0", "0036000291452", Verdict::kRight},
        {"upca", {"036000291452"}, {}, "]E0", "36000291452", Verdict::kRight},           // number system digit not sent
        {"upce", {"01234565"}, {}, "]E0", "1234565", Verdict::kRight},
        {"upce", {"01234565"}, {}, "]E0", "0012345000065", Verdict::kRight},             // expanded
        {"upce", {"0012345000065"}, {}, "]E0", "1234565", Verdict::kRight},             // and back
        {"upca_addon", {"002701100695102601"}, {}, "]E0", "027011006951", Verdict::kPartial},
        {"codabar", {"A40156B"}, {}, "]F0", "40156", Verdict::kRight},                  // start and stop not sent
        {"ean13_addon", {"590123412345712"}, {"5901234123457"}, "]E3", "5901234123457 12", Verdict::kRight},
        {"ean13_addon", {"590123412345712"}, {"5901234123457"}, "]E0", "5901234123457", Verdict::kPartial},
        {"ean13_addon", {"590123412345712"}, {"5901234123457"}, "]E3", "590123412345713", Verdict::kWrong},
        {"code39", {"CODE39"}, {}, "]A0", "*CODE39*", Verdict::kRight},
        {"code39", {"CODE39"}, {}, "]A0", "CODE38", Verdict::kWrong},
        {"databar", {"0109501101530003"}, {}, "]e0", "09501101530003", Verdict::kRight},
        {"qr", {"h\xc3\xa9"}, {}, "]Q2", "\\000026h\xc3\xa9", Verdict::kRight},               // an ECI designator
        {"none", {}, {}, "]M0", "0000000000", Verdict::kWrong},
    };
    // clang-format on
    for (const Case &c : cases) {
        const Truth t = wrongreads::MakeTruth(c.kind, c.right, c.partial);
        EXPECT_EQ(wrongreads::Judge(t, read(c.aim, c.text)), c.want) << c.kind << " " << c.aim << " \"" << c.text << "\"";
    }
    // A structured-append part read alone: right when it is a piece of the set's text.
    Truth part = wrongreads::MakeTruth("qr", {}, {});
    part.setText = "first part, second part";
    EXPECT_EQ(wrongreads::Judge(part, read("]Q1", "second part")), Verdict::kRight);
    EXPECT_EQ(wrongreads::Judge(part, read("]Q1", "third part")), Verdict::kWrong);
}

}  // namespace
