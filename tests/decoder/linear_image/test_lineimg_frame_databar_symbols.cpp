// GS1 DataBar omnidirectional, stacked omnidirectional, Limited, Expanded and Expanded
// stacked symbols made with libzint, rendered as a camera sees them (module size, rotation,
// blur, noise, tilt, placement) and read through the decoder's exported interface.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/modules.h"
#include "databar_stacked_frames.h"
#include "linear/test_hooks_linear.h"
#include "linear_image/lineimg_services.h"
#include "support/peer_hook.h"
#include "support/testkit.h"
#include "support/sweep_sample.h"

namespace {

constexpr unsigned kDbFrameCodeId = 43;

struct DbFrameForm {
    const char *name;
    int symbology;
    int option2;  // Expanded stacked: pairs a row
    const char *data;
    const char *text;  // what the decoder reports (the "01" prefix off)
    int codeType;
    testkit::PeerSymbology peer;  // how the other reader reads it, and its bytes there
    const char *peerText;
};

// zxing-cpp 1.4 gives Expanded's element strings with their AIs in brackets and cannot read
// Limited.
const DbFrameForm kDbFrameForms[] = {
    {"omnidirectional", BARCODE_DBAR_OMN, 0, "0950110153001", "09501101530010", 42, testkit::PeerSymbology::kDataBar,
     "09501101530010"},
    {"stacked omnidirectional", BARCODE_DBAR_OMNSTK, 0, "2001234567890", "20012345678909", 42,
     testkit::PeerSymbology::kDataBar, "20012345678909"},
    {"Limited", BARCODE_DBAR_LTD, 0, "1501234567890", "15012345678907", 43, testkit::PeerSymbology::kNone, ""},
    {"Expanded", BARCODE_DBAR_EXP, 0, "[01]09501101530003", "0109501101530003", 44,
     testkit::PeerSymbology::kDataBarExpanded, "(01)09501101530003"},
    {"Expanded stacked, 2 rows", BARCODE_DBAR_EXPSTK, 2, "[01]98898765432106[3202]012345[15]991231",
     "0198898765432106320201234515991231", 44, testkit::PeerSymbology::kDataBarExpanded,
     "(01)98898765432106(3202)012345(15)991231"},
    {"Expanded stacked, 3 rows", BARCODE_DBAR_EXPSTK, 2, "[01]09501101530003[10]AB-12[21]77",
     "010950110153000310AB-12\x1d" "2177", 44, testkit::PeerSymbology::kDataBarExpanded,
     "(01)09501101530003(10)AB-12(21)77"},
};
constexpr int kDbFrameFormCount = static_cast<int>(std::size(kDbFrameForms));

testkit::Symbol DbFrameSymbol(const DbFrameForm &f) {
    testkit::SymbolInput in;
    in.symbology = f.symbology;
    in.inputMode = f.symbology == BARCODE_DBAR_EXP || f.symbology == BARCODE_DBAR_EXPSTK ? GS1_MODE : DATA_MODE;
    in.data = f.data;
    in.option2 = f.option2;
    return testkit::Encode(in);
}

struct DbFrameCase {
    int form;  // into kDbFrameForms
    double module;
    double angle;
    double blur;
    double noise;
    int width;
    double tilt;    // perspective: the top edge this much shorter
    double cx, cy;  // symbol centre as a fraction of the frame
    uint64_t seed;
};

// One frame's conditions beyond module size, angle, blur and noise come from its seed:
// frame width, a tilt of up to 20 degrees in a third of the frames and a place off the
// central third in another third (read through the region walk).
DbFrameCase DbFrameSweepCase(int form, double module, double angle, double blur, double noise, uint64_t seed,
                             bool frontal) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    DbFrameCase c{};
    c.form = form;
    c.module = module;
    c.angle = angle;
    c.blur = blur;
    c.noise = noise;
    c.width = rng() % 2 == 0 ? 752 : 640;
    c.tilt = frontal || u(rng) > 0.33 ? 0 : std::round(34 * u(rng)) / 100;  // whole hundredths, as printed
    const bool outside = !frontal && u(rng) < 0.33;
    c.cx = outside ? (u(rng) < 0.5 ? 0.3 : 0.7) : 0.5;
    c.cy = outside ? (u(rng) < 0.5 ? 0.33 : 0.67) : 0.5;
    c.seed = seed;
    return c;
}

struct DbFrameOutcome {
    bool read = false;
    std::string wrong;      // what a wrong read gave
    bool barsInside = true;  // every bar lies inside the frame
    bool readAgain = false;  // a miss: the same frame read a second time reads
};

// Checks one decode: exact bytes, code id, identifier and code type, or nothing at all.
bool DbFrameCheck(const DbFrameForm &f, const testkit::DecodeResult &r, std::string *wrong) {
    if (!r.decoded) return false;
    const ::testing::AssertionResult as = testkit::ReadAs(r, f.text, kDbFrameCodeId, "]e0");
    const int type = vexo::Dec_GetLastSymbologyCode();
    if (as && type == f.codeType) return true;
    *wrong = as ? "code type " + std::to_string(type) : std::string(as.message());
    return false;
}

testkit::Rendered DbFrameRender(const testkit::Symbol &sym, const DbFrameCase &c) {
    testkit::RenderOptions o;
    o.width = c.width;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.keystone = c.tilt;
    o.center = testkit::Point{c.cx * c.width, c.cy * 480};
    o.seed = c.seed;
    return testkit::Render(sym, o);
}

// One frame as a new sighting: the rows and pairs an earlier frame (another symbol) left in
// the DataBar stores are dropped first, as after a read.
DbFrameOutcome DbFrameRead(const DbFrameCase &c) {
    const DbFrameForm &f = kDbFrameForms[c.form];
    const testkit::Symbol sym = DbFrameSymbol(f);
    const testkit::Rendered img = DbFrameRender(sym, c);
    DbFrameOutcome out;
    for (const testkit::Point corner : {testkit::Point{0, 0}, testkit::Point{sym.width, 0},
                                        testkit::Point{0, sym.height}, testkit::Point{sym.width, sym.height}}) {
        const testkit::Point p = img.transform.ToImage(corner);
        out.barsInside = out.barsInside && p.x >= 0 && p.y >= 0 && p.x < c.width && p.y < 480;
    }
    vexo::LineImg_ResetSymbologies();
    out.read = DbFrameCheck(f, testkit::DecodeFrame(img.frame), &out.wrong);
    if (!out.read && out.wrong.empty()) out.readAgain = DbFrameCheck(f, testkit::DecodeFrame(img.frame), &out.wrong);
    return out;
}

std::string DbFrameDescribe(const DbFrameCase &c) {
    char b[200];
    std::snprintf(b, sizeof b, "%s module %.1f angle %.0f blur %.1f noise %.0f %dx480 tilt %.2f at (%.2f, %.2f) seed %llu",
                  kDbFrameForms[c.form].name, c.module, c.angle, c.blur, c.noise, c.width, c.tilt, c.cx, c.cy,
                  static_cast<unsigned long long>(c.seed));
    return b;
}

// Every form turned 30 and 200 degrees, lightly blurred, at 3 px a module in the middle.
TEST(LineImgDataBarFrames, EveryFormReadsCentral) {
    for (int form = 0; form < kDbFrameFormCount; ++form)
        for (double angle : {30.0, 200.0}) {
            const DbFrameCase c{form, 3, angle, 0.3, 1, 752, 0, 0.5, 0.5, 1};
            const DbFrameOutcome o = DbFrameRead(c);
            EXPECT_TRUE(o.read) << DbFrameDescribe(c) << " " << o.wrong;
        }
}

// Why a frame of the subset is expected to miss.
enum class DbFrameMissCause {
    kOffFrame,        // bars beyond the frame's edge
    kSecondSighting,  // the rows are read, but not confirmed within one frame
};

struct DbFrameExpectedMiss {
    uint64_t seed;
    DbFrameMissCause cause;
};

// The subset's pass mark: the frames zxing-cpp 1.4 reads, DataBar and DataBar Expanded alone
// on, the exact bytes (by seed; linear_image_tests_peers on "databar-frames",
// scripts/sweep-peer-table.sh).
constexpr uint64_t kDbFramesPeerReads[] = {
#include "databar_frames_peer_reads.inc"
};

// The fixed subset: 48 frames, seeds 1 to 48, each form twice at every module size, turned
// in 15-degree steps, each blur and noise level, tilt and placement by seed. The frames
// expected to miss are named with their cause, and the cause is checked: bars beyond the
// frame's edge, or a miss that the same frame seen a second time reads (the stacked rows,
// kept in the vote tables across frames, are then confirmed). Its pass mark is the peer's:
// at least as many frames read at the first sighting as zxing-cpp 1.4 reads, and a frame the
// peer reads and this decoder misses is printed and must be a named miss.
TEST(LineImgDataBarFrames, FixedSeedSubset) {
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    const DbFrameExpectedMiss kExpectedMisses[] = {
        // omnidirectional, 4 px upright off the middle: its bars end 34 px below the frame.
        {18, DbFrameMissCause::kOffFrame},
        // Expanded stacked 2 rows, 4 px, 150 degrees off the middle: a corner 56 px left of the frame.
        {22, DbFrameMissCause::kOffFrame},
        // Expanded, 4 px, 45 degrees off the middle: its first pair starts 79 px above the
        // frame; the finder's quads are cut at the border.
        {45, DbFrameMissCause::kOffFrame},
        // stacked omnidirectional, 4 px at 195 degrees with noise 4: a row is seen once only.
        {43, DbFrameMissCause::kSecondSighting},
    };
    // Named misses at most (the ceiling only goes down: a frame read once and lost again is a
    // fault to mend or state, never an entry added to stay green).
    constexpr size_t kExpectedMissCeiling = 4;
    EXPECT_LE(std::size(kExpectedMisses), kExpectedMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kDbFramesPeerReads, std::size(kDbFramesPeerReads));
    int reads = 0, misses = 0;
    for (uint64_t seed = 1; seed <= 48; ++seed) {
        if (!testkit::InSweepSample(seed)) {
            mark.Skip(seed);
            continue;
        }
        const DbFrameCase c = DbFrameSweepCase(static_cast<int>(seed % 6), modules[seed / 6 % 4], 15.0 * (seed * 7 % 24),
                                               blurs[seed % 3], noises[seed / 3 % 3], seed, false);
        if (testkit::g_peerReader != nullptr) {  // the peers program: the other reader's verdict only
            const DbFrameForm &f = kDbFrameForms[c.form];
            testkit::NotePeer("databar-frames", seed, DbFrameRender(DbFrameSymbol(f), c).frame, f.peer, f.peerText);
            continue;
        }
        const DbFrameOutcome o = DbFrameRead(c);
        mark.Add(seed, o.read, DbFrameDescribe(c));
        EXPECT_TRUE(o.wrong.empty()) << DbFrameDescribe(c) << " " << o.wrong;
        const DbFrameExpectedMiss *expected = nullptr;
        for (const DbFrameExpectedMiss &m : kExpectedMisses)
            if (m.seed == seed) expected = &m;
        if (o.read) {
            ++reads;
            continue;
        }
        ++misses;
        std::printf("miss: %s%s%s\n", DbFrameDescribe(c).c_str(), o.barsInside ? "" : ", bars beyond the frame",
                    o.readAgain ? ", read on the second sighting" : "");
        EXPECT_TRUE(expected != nullptr || !mark.Reads(seed))
            << "zxing-cpp 1.4 reads it, missed here: " << DbFrameDescribe(c);
        ASSERT_NE(expected, nullptr) << "miss: " << DbFrameDescribe(c);
        if (expected->cause == DbFrameMissCause::kOffFrame) {
            EXPECT_FALSE(o.barsInside) << DbFrameDescribe(c);
        } else {
            EXPECT_TRUE(o.readAgain) << DbFrameDescribe(c);
        }
    }
    std::printf("DataBar subset: %d read, %d missed\n", reads, misses);
    std::printf("zxing-cpp 1.4 reads %d of the %d frames\n%s", mark.peerReads, mark.frames, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    // Over the sanitizers' sample the count may fall either way; the frame-by-frame check holds.
    if (!testkit::kSweepSampled) {
        EXPECT_GE(reads, mark.peerReads) << "the pass mark: at least the frames zxing-cpp 1.4 reads";
    }
    // Every frame whose bars lie inside it reads at its first or second sighting: at most
    // the four named miss. (Expanded stacked 3 rows at 2 px with blur 1, seed 29, reads
    // since a region's rest is read while a stacked row waits for its other row.)
    EXPECT_GE(reads, testkit::kSweepSampled ? reads + misses - 4 : 44);
}

// The whole table per form: module 2, 2.5, 3, 4 px x angle 0..345 in 15-degree steps x blur
// 0, 0.6, 1 x noise 0, 2, 4, tilt and placement by seed. No wrong read; printed per form
// and module size: frames read, read at the second sighting, with bars beyond the frame.
// Measured: 4,724 of 5,184 read, 48 more at the second sighting (4,671 and 78 before the
// stacked rows were only joined as their tables' leaders and looked for past a region's
// patience), 795 with bars beyond the frame (mostly at 4 px, the Expanded forms longer than
// the frame is high when turned). Limited reads 214 of 216 at 2 px. The lowest rate:
// Expanded stacked of 3 rows at 2 px, 173 of 216, and 6 more at the second sighting.
// Stacked omnidirectional at 2 px with blur 1 (seeds 20872, 20880, 20890, 21025) is not
// read: with the tilt the upper row's top half has about 1.5 px a module, and every line
// there misreads its outside character (284 for 276); the lines through the lower row
// that see its guard joined to the outermost bar are refused, so the two misreads, which
// pass the checksum together, never join.
TEST(LineImgDataBarFramesSlow, FullSweep) {
    uint64_t seed = 20000;
    for (int form = 0; form < kDbFrameFormCount; ++form)
        for (double m : {2.0, 2.5, 3.0, 4.0}) {
            int reads = 0, again = 0, outside = 0, total = 0;
            for (int a = 0; a < 24; ++a)
                for (double b : {0.0, 0.6, 1.0})
                    for (double n : {0.0, 2.0, 4.0}) {
                        const DbFrameCase c = DbFrameSweepCase(form, m, 15.0 * a, b, n, ++seed, b == 0 && n == 0);
                        const DbFrameOutcome o = DbFrameRead(c);
                        EXPECT_TRUE(o.wrong.empty()) << DbFrameDescribe(c) << " " << o.wrong;
                        ++total;
                        reads += o.read ? 1 : 0;
                        again += o.readAgain ? 1 : 0;
                        outside += o.barsInside ? 0 : 1;
                    }
            std::printf("%-26s module %.1f: %3d of %d read, %2d more at the second sighting; %2d with bars beyond the frame\n",
                        kDbFrameForms[form].name, m, reads, total, again, outside);
        }
}

}  // namespace

namespace {

// Motion along the frame's rows: each pixel the mean of its row over `length` pixels
// centred on it, the two end pixels weighted by the share they cover.
void SmearAlongRows(testkit::Frame *f, double length) {
    const int half = static_cast<int>((length - 1) / 2);
    const double edge = (length - (2 * half + 1)) / 2;  // share of each end pixel
    std::vector<uint8_t> row(static_cast<size_t>(f->width));
    for (int y = 0; y < f->height; ++y) {
        uint8_t *p = &f->pixels[static_cast<size_t>(y) * f->width];
        std::copy(p, p + f->width, row.begin());
        for (int x = 0; x < f->width; ++x) {
            double sum = 0;
            for (int d = -half - 1; d <= half + 1; ++d) {
                const int at = std::clamp(x + d, 0, f->width - 1);
                sum += row[static_cast<size_t>(at)] * (d < -half || d > half ? edge : 1.0);
            }
            p[x] = static_cast<uint8_t>(std::lround(sum / length));
        }
    }
}

// An Expanded symbol of nine pairs under blur and motion along its rows at under 2 px a
// module: edges at the gradient's centroid leave its one-module elements about as wide as
// its two-module ones, and the right characters of several pairs read as others on most
// lines (a gen_synth.py seed-11 frame of level 1 alike).
TEST(LineImgDataBarFrames, ExpandedUnderMotionAtUnderTwoPixels) {
    struct MotionCase {
        double module;
        double angle;
        double motion;  // pixels along the rows
    };
    const MotionCase kCases[] = {{1.6, 0, 1.3}, {1.6, 0, 1.6}, {1.6, 6, 1.6}, {1.6, 11, 1.6}, {1.6, 190, 1.6},
                                 {1.7, 0, 1.6}};
    testkit::SymbolInput in;
    in.symbology = BARCODE_DBAR_EXP;
    in.inputMode = GS1_MODE;
    in.data = "[01]57750455400921[3103]808954[21]WjcZ1xLt[37]66842";
    const testkit::Symbol sym = testkit::Encode(in);
    for (const MotionCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "module " << c.module << " angle " << c.angle << " motion " << c.motion);
        testkit::RenderOptions o;
        o.moduleSize = c.module;
        o.angleDeg = c.angle;
        o.blurSigma = 0.64;
        o.noiseSigma = 2;
        o.dark = 40;
        o.light = 190;
        o.seed = 11;
        testkit::Rendered img = testkit::Render(sym, o);
        SmearAlongRows(&img.frame, c.motion);
        vexo::LineImg_ResetSymbologies();
        EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(img.frame), "0157750455400921310380895421WjcZ1xLt\x1d" "3766842",
                                    kDbFrameCodeId, "]e0"));
    }
}

// Two Expanded symbols that differ in their first pair only (the weight's AI and the date's):
// a frame of the first with its last pair covered leaves its other pairs stored; the next
// frame shows the second whole. Each frame must give its own symbol or nothing, never the
// first symbol completed with the pair the second frame adds.
TEST(LineImgDataBarFrames, SimilarExpandedSymbolsInSuccessiveFrames) {
    struct Label {
        const char *data;
        const char *text;
    };
    const Label kA = {"[01]98898765432106[3102]001750[15]100312", "0198898765432106310200175015100312"};
    const Label kB = {"[01]98898765432106[3202]001750[13]100312", "0198898765432106320200175013100312"};
    const auto frame = [](const Label &l, bool coverLastPair, double angle) {
        testkit::SymbolInput in;
        in.symbology = BARCODE_DBAR_EXP;
        in.inputMode = GS1_MODE;
        in.data = l.data;
        const testkit::Symbol sym = testkit::Encode(in);
        testkit::RenderOptions o;
        o.moduleSize = 3;
        o.angleDeg = angle;
        o.blurSigma = 0.5;
        o.noiseSigma = 1;
        o.seed = 5;
        testkit::Rendered img = testkit::Render(sym, o);
        if (coverLastPair) {
            // A glare over the last pair: paper from 30 modules before the symbol's end.
            for (int y = 0; y < img.frame.height; ++y)
                for (int x = 0; x < img.frame.width; ++x) {
                    testkit::Point p;
                    if (img.transform.ToSymbol(testkit::Point{x + 0.5, y + 0.5}, &p) && p.x > sym.width - 30 &&
                        p.x < sym.width + 20 && p.y > -10 && p.y < sym.height + 10)
                        img.frame.pixels[static_cast<size_t>(y) * img.frame.width + x] = 225;
                }
        }
        return img.frame;
    };
    for (const bool aFirst : {true, false}) {
        const Label &first = aFirst ? kA : kB;
        const Label &second = aFirst ? kB : kA;
        for (const double angle : {0.0, 8.0, 185.0}) {
            SCOPED_TRACE(testing::Message() << first.data << " then " << second.data << " at " << angle);
            vexo::LineImg_ResetSymbologies();
            const testkit::DecodeResult r1 = testkit::DecodeFrame(frame(first, true, angle));
            EXPECT_FALSE(r1.decoded) << r1.text;
            const testkit::DecodeResult r2 = testkit::DecodeFrame(frame(second, false, angle));
            EXPECT_TRUE(testkit::ReadAs(r2, second.text, kDbFrameCodeId, "]e0"));
        }
    }
}

}  // namespace

namespace {

// What zxing-cpp (Debian's 1.4, its defaults) and zbar read of the stacked sweep's frames,
// per form and module size (databar_frames_peers): form, module, frames, zxing-cpp, zbar.
struct StackedPeerMark {
    int form, module, frames, zxing, zbar;
};
const StackedPeerMark kStackedPeerMarks[] = {
    {0, 0, 216, 2, 11},     // Stacked, 1.5 px
    {0, 1, 216, 30, 32},    // Stacked, 2.0 px
    {0, 2, 216, 35, 35},    // Stacked, 2.5 px
    {0, 3, 216, 36, 36},    // Stacked, 3.0 px
    {0, 4, 216, 36, 33},    // Stacked, 4.0 px
    {1, 0, 216, 70, 118},   // Stacked omnidirectional, 1.5 px
    {1, 1, 216, 127, 178},  // Stacked omnidirectional, 2.0 px
    {1, 2, 216, 175, 189},  // Stacked omnidirectional, 2.5 px
    {1, 3, 216, 180, 193},  // Stacked omnidirectional, 3.0 px
    {1, 4, 216, 180, 195},  // Stacked omnidirectional, 4.0 px
    {2, 0, 216, 17, 86},    // Expanded stacked, 1.5 px
    {2, 1, 216, 128, 156},  // Expanded stacked, 2.0 px
    {2, 2, 216, 145, 164},  // Expanded stacked, 2.5 px
    {2, 3, 216, 178, 174},  // Expanded stacked, 3.0 px
    {2, 4, 216, 150, 74},   // Expanded stacked, 4.0 px
};

// Frames of the stacked sweep (DataBar Stacked at 1.5 and 2 px a module) whose low rows read
// only joined a second time after failing alone, with the side search past a low region too
// long to be read alone, or with their regions' sides squared to the bars.
TEST(LineImgDataBarFrames, StackedLowRowsOfTheStackedSweep) {
    const dbstk::Case kCases[] = {
        {0, 1, 165, 0.0, 4.0, 51102},  // rows' ends a few modules apart: joined after failing alone
        {0, 1, 180, 0.0, 2.0, 51110},  // the upper row's region too long for a row: side search
        {0, 1, 180, 0.6, 0.0, 51112},  // tilted: sides lean over the rows
        {0, 1, 195, 1.0, 2.0, 51125},
        {0, 0, 0, 0.6, 2.0, 50005},
        {0, 0, 0, 0.6, 4.0, 50006},
    };
    testkit::InitDecoder();
    testkit::DecoderApi api = testkit::LinkedDecoder();
    for (uint32_t g : testkit::SymbologyGroups()) api.set(g, VEXO_OFF);
    api.set(VEXO_GROUP_DATABAR, VEXO_ON);
    const dbstk::Form &form = dbstk::kForms[0];
    const testkit::Symbol symbol = dbstk::MakeSymbol(form);
    for (const dbstk::Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "module " << dbstk::kModules[c.module] << " angle " << c.angle << " seed "
                                        << c.seed);
        vexo::LineImg_ResetSymbologies();
        EXPECT_TRUE(testkit::ReadAs(testkit::RunFrame(api, dbstk::Render(symbol, c), false), form.text,
                                    kDbFrameCodeId, "]e0"));
    }
    testkit::InitDecoder();
}

// The stacked sweep, with GS1 DataBar alone on (as the peers read it): per form and module
// size, every frame read from a reset decoder once, at least as many read as the better of
// the two other decoders, and no wrong read.
TEST(LineImgDataBarStackedFramesSlow, AtLeastThePeersPerModuleSize) {
    testkit::InitDecoder();
    testkit::DecoderApi api = testkit::LinkedDecoder();
    for (uint32_t g : testkit::SymbologyGroups()) api.set(g, VEXO_OFF);
    api.set(VEXO_GROUP_DATABAR, VEXO_ON);
    for (const StackedPeerMark &mark : kStackedPeerMarks) {
        const dbstk::Form &form = dbstk::kForms[mark.form];
        const testkit::Symbol symbol = dbstk::MakeSymbol(form);
        int frames = 0, reads = 0;
        dbstk::ForEachCase(mark.form, mark.module, [&](const dbstk::Case &c) {
            // Every frame a first frame, as the peers read it: read histories, pair store and
            // multi-read flags otherwise carry over from the binary's other tests.
            vexo::Test_ResetLinearStatics();
            const testkit::DecodeResult r = testkit::RunFrame(api, dbstk::Render(symbol, c), false);
            ++frames;
            if (!r.decoded) return;
            const ::testing::AssertionResult as = testkit::ReadAs(r, form.text, kDbFrameCodeId, "]e0");
            EXPECT_TRUE(as) << form.name << " module " << dbstk::kModules[c.module] << " angle " << c.angle << " blur "
                            << c.blur << " noise " << c.noise << " seed " << c.seed;
            reads += as ? 1 : 0;
        });
        const int peers = mark.zxing > mark.zbar ? mark.zxing : mark.zbar;
        std::printf("%-24s %.1f px: %3d of %d read (zxing-cpp %d, zbar %d)\n", form.name, dbstk::kModules[mark.module],
                    reads, frames, mark.zxing, mark.zbar);
        EXPECT_EQ(frames, mark.frames);
        EXPECT_GE(reads, peers) << form.name << " module " << dbstk::kModules[mark.module];
    }
    testkit::InitDecoder();
}

}  // namespace
