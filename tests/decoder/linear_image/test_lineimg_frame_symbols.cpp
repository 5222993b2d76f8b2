// Code 128 and GS1-128 symbols (and Code 11, MSI and Plessey) made with libzint, rendered
// as a camera sees them and read through the decoder's exported interface: the core's
// regions, the region finder and the region list, end to end.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/adapters.h"
#include "core/modules.h"
#include "linear_image/lineimg_module.h"
#include "support/peer_hook.h"
#include "support/sweep_sample.h"
#include "support/testkit.h"

namespace {

struct FrameCase {
    int symbology;
    const char *data;
    const char *text;  // what the decoder reports
    unsigned codeId;
    const char *aim;
    double module;
    double angle;
    double blur;
    double noise;
    int width;
    double tilt;  // perspective: the top edge this much shorter
    double cx, cy;  // symbol centre as a fraction of the frame
    uint64_t seed;
};

testkit::Symbol Make(int symbology, const std::string &data) {
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.inputMode = symbology == BARCODE_GS1_128 ? GS1_MODE : DATA_MODE;
    in.data = data;
    in.height = 40;
    return testkit::Encode(in);
}

testkit::Rendered RenderCase(const FrameCase &c) {
    const testkit::Symbol sym = Make(c.symbology, c.data);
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

constexpr unsigned kCode128 = 0x2;
constexpr unsigned kGs1 = 0x3;

TEST(LineImgFrames, CentralSymbolsRead) {
    const FrameCase cases[] = {
        {BARCODE_CODE128, "SAMPLE-128", "SAMPLE-128", kCode128, "]C0", 3, 0, 0, 0, 752, 0, 0.5, 0.5, 1},
        {BARCODE_CODE128, "ABC-1234", "ABC-1234", kCode128, "]C0", 3, 90, 0, 0, 752, 0, 0.5, 0.5, 2},
        {BARCODE_CODE128, "Hello 128", "Hello 128", kCode128, "]C0", 2.5, 30, 0.6, 2, 640, 0, 0.5, 0.5, 3},
        {BARCODE_GS1_128, "[01]09501101530003", "0109501101530003", kGs1, "]C1", 3, 180, 0, 0, 752, 0, 0.5, 0.5, 4},
    };
    for (const FrameCase &c : cases) {
        const testkit::Rendered img = RenderCase(c);
        EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(img.frame), c.text, c.codeId, c.aim))
            << c.data << " module " << c.module << " angle " << c.angle;
    }
}


// The core's pass-throughs beside the module records answer what the linear module does,
// after a Code 128 and a GS1 DataBar frame.
TEST(LineImgFrames, CorePassThroughsAnswerAsTheLinearModule) {
    testkit::InitDecoder();
    uint32_t dataBarWas = 0;
    ASSERT_EQ(ZPT_SE_VexoDec_Get(0x11A00, &dataBarWas), 1);
    ASSERT_EQ(ZPT_SE_VexoDec_Set(0x11A00, 0x10001), 1);  // GS1 DataBar on
    struct PassCase {
        int symbology;
        const char *data;
        const char *text;
        int dataBarAnswer;
    };
    static const PassCase kPassCases[] = {
        {BARCODE_CODE128, "PASS-128", "PASS-128", 0},
        {BARCODE_DBAR_OMN, "0950110153001", "09501101530010", 1},
    };
    for (const PassCase &c : kPassCases) {
        testkit::SymbolInput in;
        in.symbology = c.symbology;
        in.data = c.data;
        in.height = 40;
        const testkit::Rendered img = testkit::Render(testkit::Encode(in), {.width = 752, .moduleSize = 3});
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        ASSERT_TRUE(r.decoded) << c.data;
        EXPECT_EQ(r.text, c.text);
        vexo::REGION_QUAD viaCore{}, direct{};
        std::fill(std::begin(viaCore.c), std::end(viaCore.c), vexo::POINT_I32{-7, -7});
        vexo::Sym_LinearGetCorners(&viaCore);
        vexo::LineImg_GetCorners(&direct);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(viaCore.c[k].x, direct.c[k].x) << c.data << " corner " << k;
            EXPECT_EQ(viaCore.c[k].y, direct.c[k].y) << c.data << " corner " << k;
        }
        vexo::i32 a = -1, b = -2;
        EXPECT_EQ(vexo::Sym_LinearGetDataBarValue(&a), c.dataBarAnswer) << c.data;
        EXPECT_EQ(vexo::LineImg_GetDataBarValue(&b), c.dataBarAnswer) << c.data;
        if (c.dataBarAnswer == 1) {
            EXPECT_EQ(a, b);
        }
    }
    ZPT_SE_VexoDec_Set(0x11A00, dataBarWas);
}

// Texts of the sweep (none beginning "=" or "&": the enabled ISBT 128 word refuses those).
struct Text {
    int symbology;
    const char *data;
    const char *text;
};
const Text kTexts[] = {
    {BARCODE_CODE128, "SCAN-042", "SCAN-042"},
    {BARCODE_CODE128, "9876543210", "9876543210"},
    {BARCODE_CODE128, "lot a7/B", "lot a7/B"},
    {BARCODE_GS1_128, "[01]09501101530003", "0109501101530003"},
    {BARCODE_GS1_128, "[10]AB12[21]77", "10AB12\x1d" "2177"},
};

// One frame of the sweep from its conditions; placement, perspective, text and noise come
// from the seed.
FrameCase SweepCase(double module, double angle, double blur, double noise, uint64_t seed, bool frontal) {
    std::mt19937_64 rng(seed);
    const Text &t = kTexts[rng() % (sizeof(kTexts) / sizeof(kTexts[0]))];
    FrameCase c{};
    c.symbology = t.symbology;
    c.data = t.data;
    c.text = t.text;
    c.codeId = t.symbology == BARCODE_GS1_128 ? kGs1 : kCode128;
    c.aim = t.symbology == BARCODE_GS1_128 ? "]C1" : "]C0";
    c.module = module;
    c.angle = angle;
    c.blur = blur;
    c.noise = noise;
    c.width = rng() % 2 == 0 ? 752 : 640;
    std::uniform_real_distribution<double> u(0, 1);
    // About a third of the frames: tilted up to 20 degrees (the top edge up to a third shorter).
    c.tilt = frontal || u(rng) > 0.33 ? 0 : 0.34 * u(rng);
    // Off the central third in one frame of three: read through the region walk.
    const bool outside = !frontal && u(rng) < 0.33;
    c.cx = outside ? (u(rng) < 0.5 ? 0.28 : 0.72) : 0.5;
    c.cy = outside ? (u(rng) < 0.5 ? 0.3 : 0.7) : 0.5;
    c.seed = seed;
    return c;
}

struct Outcome {
    bool read = false;
    bool wrong = false;
};

Outcome ReadFrame(const FrameCase &c) {
    const testkit::Rendered img = RenderCase(c);
    const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
    Outcome o;
    if (!r.decoded) return o;
    const int type = vexo::Dec_GetLastSymbologyCode();
    const int wantType = c.codeId == kGs1 ? 4 : 3;
    o.read = r.text == c.text && r.codeId == c.codeId && r.aim == c.aim && type == wantType;
    o.wrong = !o.read;
    return o;
}

std::string Describe(const FrameCase &c) {
    char b[160];
    std::snprintf(b, sizeof b, "%s module %.1f angle %.0f blur %.1f noise %.0f %dx480 tilt %.2f at (%.2f, %.2f) seed %llu",
                  c.data, c.module, c.angle, c.blur, c.noise, c.width, c.tilt, c.cx, c.cy,
                  static_cast<unsigned long long>(c.seed));
    return b;
}

// The subset's pass mark: the frames zxing-cpp 1.4 reads, Code 128 alone on, the exact bytes
// (by seed; linear_image_tests_peers on "lineimg-frames", scripts/sweep-peer-table.sh).
constexpr uint64_t kFramesPeerReads[] = {
#include "lineimg_frames_peer_reads.inc"
};

// The fixed subset: 96 frames, seeds 1 to 96, every module size, every angle in 15-degree
// steps, each blur and noise level. Frames expected to miss are listed with their cause.
// Its pass mark is the peer's: at least as many frames read as zxing-cpp 1.4 reads, and a
// frame the peer reads and this decoder misses is printed and must be a named miss.
TEST(LineImgFrames, FixedSeedSubset) {
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    // Seeds expected to miss, each traced frame by frame (the candidate quadrilateral
    // compared with the symbol's middle line):
    // - the symbol's bars run past the frame's border (the placement puts a long symbol near
    //   an edge or corner; no reader can take the whole line): 4 px 7 (105 deg), 19 (285),
    //   31 (105), 55 (105), 59 (165), 75 (45), 83 (165), 91 (285), 95 (345); 3 px 54 (90),
    //   66 (270); 2.5 px 29 (75);
    // - 2 px, blurred and tilted, bars about 30 degrees off the rows: the row pass and the
    //   column pass both find a candidate round the symbol; the region list keeps the first,
    //   the upright one, and drops the flat one as nested, on which the symbol reads when
    //   given it alone: 88 (240 deg, blur 0.6, tilt 0.28). (16 and 44, of this kind, read
    //   now.)
    // - 2 px, blur 1, noise 4, tilt 0.23 at 120 degrees: the flat candidate stops about 20 px
    //   short of the symbol's upper end: 32.
    const uint64_t kExpectedMisses[] = {7, 19, 29, 31, 32, 54, 55, 59, 66, 75, 83, 88, 91, 95};
    // Named misses at most (the ceiling only goes down: a frame read once and lost again is a
    // fault to mend or state, never an entry added to stay green).
    constexpr size_t kExpectedMissCeiling = 14;
    EXPECT_LE(std::size(kExpectedMisses), kExpectedMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kFramesPeerReads, std::size(kFramesPeerReads));
    int reads = 0, misses = 0;
    for (uint64_t seed = 1; seed <= 96; ++seed) {
        if (!testkit::InSweepSample(seed)) {
            mark.Skip(seed);
            continue;
        }
        const FrameCase c = SweepCase(modules[seed % 4], 15.0 * (seed % 24), blurs[seed / 4 % 3], noises[seed / 12 % 3],
                                      seed, false);
        if (testkit::g_peerReader != nullptr) {  // the peers program: the other reader's verdict only
            testkit::NotePeer("lineimg-frames", seed, RenderCase(c).frame, testkit::PeerSymbology::kCode128, c.text);
            continue;
        }
        const Outcome o = ReadFrame(c);
        mark.Add(seed, o.read, Describe(c));
        EXPECT_FALSE(o.wrong) << Describe(c);
        const bool expectedMiss = std::find(std::begin(kExpectedMisses), std::end(kExpectedMisses), seed) !=
                                  std::end(kExpectedMisses);
        if (o.read) {
            ++reads;
        } else {
            ++misses;
            std::printf("expected miss: %s\n", Describe(c).c_str());
        }
        EXPECT_TRUE(o.read || expectedMiss) << "miss: " << Describe(c);
        EXPECT_TRUE(o.read || expectedMiss || !mark.Reads(seed))
            << "zxing-cpp 1.4 reads it, missed here: " << Describe(c);
    }
    std::printf("subset: %d read, %d missed\n", reads, misses);
    EXPECT_GE(reads, testkit::kSweepSampled ? reads + misses - static_cast<int>(std::size(kExpectedMisses)) : 80);
    std::printf("zxing-cpp 1.4 reads %d of the %d frames\n%s", mark.peerReads, mark.frames, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    // Over the sanitizers' sample the count may fall either way; the frame-by-frame check holds.
    if (!testkit::kSweepSampled) {
        EXPECT_GE(reads, mark.peerReads) << "the pass mark: at least the frames zxing-cpp 1.4 reads";
    }
}

// The whole table: module 2, 2.5, 3, 4 px x angle 0..345 in 15-degree steps x blur 0, 0.6, 1
// x noise 0, 2, 4, placement and tilt by seed. Zero wrong reads; the read rate per module
// size is printed (its floor is the subset's). Frontal, clean frames at 3 px all read; at
// 4 px seeds 1703 (SCAN-042 at 90 degrees), 1712 and 1802 (the GS1-128 text at 105 and 255
// degrees) miss: upright, the symbol with its quiet zones is longer than the frame is high.
// The 4 px rate is low by the table's making: of its misses (65 of 216 when traced), 60 are
// symbols whose bars run past the frame's border. Of the other five, "lot a7/B" at 135 and
// 210 degrees (seeds 1732, 1780) reads on the candidate the finder gives over the whole
// frame, but the region list's candidate is taken from a core region that ends inside the
// symbol or fits its first side askew; at 240 degrees tilted 0.33 (1796) no candidate reads;
// the long GS1-128 text tilted 0.31 to 0.34 at 315 and 330 degrees (1839, 1851) gets a
// candidate short of its ends.
TEST(LineImgFramesSlow, FullSweep) {
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    uint64_t seed = 1000;
    for (double m : modules) {
        int reads = 0, total = 0, frontalReads = 0, frontal = 0;
        for (int a = 0; a < 24; ++a)
            for (double b : blurs)
                for (double n : noises) {
                    const bool clean = b == 0 && n == 0;
                    const FrameCase c = SweepCase(m, 15.0 * a, b, n, ++seed, clean);
                    const Outcome o = ReadFrame(c);
                    EXPECT_FALSE(o.wrong) << Describe(c);
                    ++total;
                    reads += o.read ? 1 : 0;
                    if (clean) {
                        ++frontal;
                        frontalReads += o.read ? 1 : 0;
                        if (!o.read && m >= 3) std::printf("frontal miss: %s\n", Describe(c).c_str());
                    }
                }
        std::printf("module %.1f: %d of %d read; frontal, no blur or noise: %d of %d\n", m, reads, total, frontalReads,
                    frontal);
    }
}

// 200 frames without a linear symbol: noise, text-like stripes, QR Code and Data Matrix.
// None may give a linear read (a 2D read is fine).
TEST(LineImgFrames, NoLinearReadWithoutLinearSymbols) {
    int linear = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        if (!testkit::InSweepSample(seed)) continue;
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        testkit::Frame f;
        const int kind = static_cast<int>(seed % 4);
        if (kind < 2) {
            f = testkit::Frame(752, 480, 200);
            std::normal_distribution<double> n(0, 30);
            for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(std::clamp(160.0 + n(rng), 0.0, 255.0));
            if (kind == 1) {
                // Lines of "text": short dark strokes of random width and gap, in rows of glyphs.
                for (int line = 40; line + 14 < 440; line += 22)
                    for (int x = 30; x < 720;) {
                        const int w = 1 + static_cast<int>(u(rng) * 4);
                        for (int y = line; y < line + 14; ++y)
                            for (int k = 0; k < w && x + k < 752; ++k) f.At(x + k, y) = 40;
                        x += w + 1 + static_cast<int>(u(rng) * 6);
                    }
            }
        } else {
            testkit::SymbolInput in;
            in.symbology = kind == 2 ? BARCODE_QRCODE : BARCODE_DATAMATRIX;
            in.data = "no bars here " + std::to_string(seed);
            testkit::RenderOptions o;
            o.moduleSize = 3 + u(rng) * 3;
            o.angleDeg = u(rng) * 360;
            o.blurSigma = u(rng);
            o.noiseSigma = 2;
            o.seed = seed;
            f = testkit::Render(testkit::Encode(in), o).frame;
        }
        const testkit::DecodeResult r = testkit::DecodeFrame(f);
        const bool isLinear = r.decoded && r.codeId < 0x100;
        if (isLinear) ++linear;
        EXPECT_FALSE(isLinear) << "seed " << seed << " read " << r.text << " as " << r.codeId;
    }
    EXPECT_EQ(linear, 0);
}

}  // namespace

namespace {

// Code 11 (libzint's two check digits, sent: mode 0), MSI (one mod-10 digit, checked and
// sent: mode 1) and Plessey (CRC checked and stripped) at the settings the kit leaves.
struct WidthClassFrame {
    int symbology;
    const char *data;
    int option2;
    const char *text;
    unsigned codeId;
    const char *aim;
    int codeType;
};
const WidthClassFrame kWidthClassFrames[] = {
    {BARCODE_CODE11, "123-45", 0, "123-4552", 27, "]H0", 39},
    {BARCODE_MSI_PLESSEY, "1234", 1, "12344", 28, "]M0", 40},
    {BARCODE_PLESSEY, "12AB", 0, "12AB", 29, "]P0", 41},
};

struct WidthClassOutcome {
    bool read = false;
    std::string wrong;  // the text of a wrong read
};

WidthClassOutcome ReadWidthClassFrame(const WidthClassFrame &w, double module, double angle, double blur, double noise,
                                      double tilt, uint64_t seed) {
    testkit::SymbolInput in;
    in.symbology = w.symbology;
    in.data = w.data;
    in.option2 = w.option2;
    in.height = 40;
    testkit::RenderOptions o;
    o.width = 752;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.blurSigma = blur;
    o.noiseSigma = noise;
    o.keystone = tilt;
    o.seed = seed;
    const testkit::DecodeResult r = testkit::DecodeFrame(testkit::Render(testkit::Encode(in), o).frame);
    WidthClassOutcome out;
    if (!r.decoded) return out;
    out.read = testkit::ReadAs(r, w.text, w.codeId, w.aim) && vexo::Dec_GetLastSymbologyCode() == w.codeType;
    if (!out.read) out.wrong = r.text + " as " + std::to_string(r.codeId);
    return out;
}

// Seeded subset: each symbology at 2.5 to 4 px, turned in 30-degree steps, with blur, noise
// and tilt by seed. Frames expected to miss are listed with their cause. No peer mark: none
// of the other readers (zxing-cpp 1.4, zbar) reads Code 11, MSI or Plessey, so the mark is
// the floor of reads and the named misses under their ceiling.
TEST(LineImgFrames, WidthClassSymbolsRead) {
    const double modules[] = {2.5, 3, 4};
    // Seeds expected to miss (zero wrong reads among them): Plessey at 4 px turned 240 and
    // 60 degrees: 8, 26 (the symbol spans 454 of the frame's 480 rows: the frame itself
    // leaves about 4 modules beyond each end, less than Plessey's 12-module quiet room).
    // 14, 16, 17, 32 and 34, once refused for too little quiet room past the region's end
    // trim, read now.
    const uint64_t kExpectedMisses[] = {8, 26};
    // Named misses at most (the ceiling only goes down: a frame read once and lost again is a
    // fault to mend or state, never an entry added to stay green).
    constexpr size_t kExpectedMissCeiling = 2;
    EXPECT_LE(std::size(kExpectedMisses), kExpectedMissCeiling) << "the named misses grew";
    int reads = 0, total = 0;
    for (uint64_t seed = 1; seed <= 36; ++seed) {
        const WidthClassFrame &w = kWidthClassFrames[seed % 3];
        const double module = modules[seed / 3 % 3];
        const double angle = 30.0 * (seed % 12);
        const double blur = seed % 4 == 0 ? 0.6 : 0;
        const double noise = seed % 5 == 0 ? 2 : 0;
        const double tilt = seed % 7 == 0 ? 0.2 : 0;
        const WidthClassOutcome o = ReadWidthClassFrame(w, module, angle, blur, noise, tilt, seed);
        ++total;
        reads += o.read ? 1 : 0;
        const std::string what = std::string(w.data) + " module " + std::to_string(module) + " angle " +
                                 std::to_string(angle) + " seed " + std::to_string(seed);
        EXPECT_TRUE(o.wrong.empty()) << what << " read " << o.wrong;
        const bool expected = std::find(std::begin(kExpectedMisses), std::end(kExpectedMisses), seed) !=
                              std::end(kExpectedMisses);
        if (!o.read) std::printf("miss: %s\n", what.c_str());
        EXPECT_TRUE(o.read || expected) << "miss: " << what;
    }
    std::printf("width-class frames: %d of %d read\n", reads, total);
    EXPECT_GE(reads, 29);
}

// The full table for the three: module 2, 2.5, 3, 4 px x angle 0..345 in 15-degree steps x
// blur 0, 0.6, 1 x noise 0, 2, 4 (tilt on every third seed, which is every noise-free frame);
// zero wrong reads, rates printed. Measured (of 216 each, 2 / 2.5 / 3 / 4 px): Code 11 84 /
// 146 / 196 / 153, MSI 207 / 216 / 212 / 159, Plessey 204 / 199 / 160 / 22. Causes, traced
// frame by frame: Plessey at 4 px reads only tilted frames (its narrow side's modules are
// smaller): every untilted miss has scan lines holding the whole symbol, which the line
// search refuses for want of 12 modules (48 px) of quiet room beyond an end, more than the
// region finder's 40-pixel end margin; 16 frames lose part of the symbol to the frame's
// height. Most 4 px misses of MSI (56 of 57) and Code 11 (58 of 63) are the same refusal
// against their quiet room of 9 and 8 modules: the margin is counted in samples along the
// line's major axis, so it shrinks on oblique lines (about 25 pixels at 45 degrees, where
// Code 11 reads 3 of 36). Code 11 at 2 and 2.5 px (132 and 70 misses) fails in its character reader,
// mostly at the second character: read against references from the first alone, a
// character's plain deviation sum (in tenths of the wide-narrow difference) reaches 6 when
// its edges are off by a third of a pixel; blur 1 leaves 3 and 12 reads of 72, no blur 56 and
// 70. A few frames (11 and 7) read on one line only, short of the scan's two equal reads.
TEST(LineImgFramesSlow, WidthClassFullSweep) {
    uint64_t seed = 5000;
    for (const WidthClassFrame &w : kWidthClassFrames)
        for (double m : {2.0, 2.5, 3.0, 4.0}) {
            int reads = 0, total = 0;
            for (int a = 0; a < 24; ++a)
                for (double b : {0.0, 0.6, 1.0})
                    for (double n : {0.0, 2.0, 4.0}) {
                        ++seed;
                        const WidthClassOutcome o = ReadWidthClassFrame(w, m, 15.0 * a, b, n, seed % 3 == 0 ? 0.2 : 0, seed);
                        EXPECT_TRUE(o.wrong.empty()) << w.data << " seed " << seed << " read " << o.wrong;
                        ++total;
                        reads += o.read ? 1 : 0;
                    }
            std::printf("%s module %.1f: %d of %d read\n", w.data, m, reads, total);
        }
}

}  // namespace

namespace {

// A symbol of one character repeated (MSI zeros with their zero check digit, Matrix 2 of 5
// eights) reads as a periodic texture would, so it must show more than its widths (a print's
// ratio, the start's pitch): blurred at 1.5 to 3 px a module it reads as before those rules
// (34 and 35 of 36; the misses at 1.5 px, blur 0.6 and 1), and never as another text.
TEST(LineImgFrames, OneCharacterRepeatedReads) {
    struct Repeated {
        int symbology;
        const char *data;
        int option2;
        const char *text;
        unsigned codeId;
        const char *aim;
        int codeType;
        int floor;
    };
    const Repeated symbols[] = {
        {BARCODE_MSI_PLESSEY, "000000", 1, "0000000", 28, "]M0", 40, 34},
        {BARCODE_C25STANDARD, "88888888", 0, "88888888", 24, "]X0", 36, 35},
    };
    uint64_t seed = 900;
    for (const Repeated &s : symbols) {
        int reads = 0, total = 0;
        for (const double module : {1.5, 2.0, 2.5, 3.0})
            for (const double blur : {0.0, 0.6, 1.0})
                for (const double angle : {0.0, 20.0, 90.0}) {
                    const WidthClassFrame w{s.symbology, s.data, s.option2, s.text, s.codeId, s.aim, s.codeType};
                    const WidthClassOutcome o = ReadWidthClassFrame(w, module, angle, blur, 1, 0, ++seed);
                    ++total;
                    reads += o.read ? 1 : 0;
                    EXPECT_TRUE(o.wrong.empty()) << s.data << " module " << module << " blur " << blur << " read "
                                                 << o.wrong;
                    if (!o.read) std::printf("miss: %s module %.1f blur %.1f angle %.0f\n", s.data, module, blur, angle);
                }
        std::printf("%s: %d of %d read\n", s.data, reads, total);
        EXPECT_GE(reads, s.floor) << s.data;
    }
}

}  // namespace
