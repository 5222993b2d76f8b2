// EAN-13, UPC-A, EAN-8 and UPC-E symbols made with libzint, without and with 2- and 5-digit
// add-ons, rendered as a camera sees them and read through the decoder's exported interface
// under three settings: the defaults (add-ons dropped), add-ons admitted, and each member's
// other output form (EAN-13 without its check digit, UPC-A with its leading 0, EAN-8
// extended to 13 digits, UPC-E expanded and reported as UPC-A).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "ean_frames.h"
#include "linear_image/test_hooks_lineimg.h"
#include "support/peer_hook.h"
#include "support/sweep_sample.h"

namespace {

using namespace eanframes;

// Frame n of the fixed subset: every text under every setting, each without an add-on and
// with both lengths, at 2 to 4 px, turned in 15-degree steps, with blur, noise, placement
// and tilt varying.
EanFrameCase EanSubsetCase(uint64_t n) {
    static constexpr double kModules[] = {2, 2.5, 3, 4};
    static constexpr double kBlurs[] = {0, 0.6, 1};
    static constexpr double kNoises[] = {0, 2, 4};
    EanFrameCase c = EanSweepCase(kModules[n / 3 % 4], 15.0 * (n % 24), kBlurs[n % 3], kNoises[n / 12 % 3], n, false);
    c.t = &kEanFrameTexts[n % kEanFrameTextCount];
    const uint64_t kind = n / kEanFrameTextCount % 3;
    c.addOn = kEanFrameAddOns[kind == 0 ? 0 : (kind == 1 ? 1 : 4) + n % 3];
    c.setting = static_cast<int>(n % kEanSetCount);
    return c;
}

// The frame's text in the other reader's form: every digit of the symbol (UPC-E's 8 whatever
// the setting asks of this decoder), and the add-on after a space where the setting admits
// add-ons; read with EAN/UPC alone on.
std::string EanPeerText(const EanFrameCase &c) {
    const bool addOn = c.setting != kEanSetDefaults && c.addOn[0] != '\0';
    return std::string(c.t->digits) + (addOn ? " " + std::string(c.addOn) : "");
}

// The subset's pass mark: the frames zxing-cpp 1.4 reads (by frame number;
// linear_image_tests_peers on "ean-frames", scripts/sweep-peer-table.sh).
constexpr uint64_t kEanFramesPeerReads[] = {
#include "ean_frames_peer_reads.inc"
};

// The fixed subset: 48 frames. Zero wrong reads; frames expected to miss are named with
// their cause. Its pass mark is the peer's: at least as many frames read as zxing-cpp 1.4
// reads, and a frame the peer reads and this decoder misses is printed and must be a named
// miss.
TEST(LineImgEanFrames, FixedSeedSubset) {
    // 23: UPC-A +00000 at 4 px centred at a third of a 640-px frame: its left end (151
    // modules, 604 px long) lies beyond the frame's edge.
    // (10, EAN-13 +07 at 4 px turned 150 degrees and tilted by a quarter, once missed where
    // the lines that read the main symbol saw the add-on and did not decode it, reads now.)
    const uint64_t kExpectedMisses[] = {23};
    // Named misses at most (the ceiling only goes down: a frame read once and lost again is a
    // fault to mend or state, never an entry added to stay green).
    constexpr size_t kExpectedMissCeiling = 1;
    EXPECT_LE(std::size(kExpectedMisses), kExpectedMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kEanFramesPeerReads, std::size(kEanFramesPeerReads));
    int reads = 0;
    for (uint64_t n = 1; n <= 48; ++n) {
        const EanFrameCase c = EanSubsetCase(n);
        if (testkit::g_peerReader != nullptr) {  // the peers program: the other reader's verdict only
            bool wholly = true;
            testkit::NotePeer("ean-frames", n, RenderEanFrame(c, &wholly),
                              c.setting == kEanSetDefaults ? testkit::PeerSymbology::kEanUpc
                                                           : testkit::PeerSymbology::kEanUpcAddOn,
                              EanPeerText(c));
            continue;
        }
        const EanFrameResult o = ReadEanFrameCase(c);
        mark.Add(n, o.read, DescribeEanFrame(c));
        EXPECT_TRUE(o.wrong.empty()) << DescribeEanFrame(c) << " read " << o.wrong;
        const bool expected = std::find(std::begin(kExpectedMisses), std::end(kExpectedMisses), n) !=
                              std::end(kExpectedMisses);
        EXPECT_TRUE(o.read || expected) << (o.mainOnly ? "add-on missed: " : "miss: ") << DescribeEanFrame(c);
        EXPECT_TRUE(o.read || expected || !mark.Reads(n))
            << "zxing-cpp 1.4 reads it, missed here: " << DescribeEanFrame(c);
        if (expected && n != 10) {
            EXPECT_FALSE(o.wholly) << DescribeEanFrame(c);
        }
        if (!o.read) std::printf("expected miss: %s\n", DescribeEanFrame(c).c_str());
        reads += o.read ? 1 : 0;
    }
    std::printf("EAN/UPC subset: %d of 48 read\n", reads);
    std::printf("zxing-cpp 1.4 reads %d of the %d frames\n%s", mark.peerReads, mark.frames, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    EXPECT_GE(reads, mark.peerReads) << "the pass mark: at least the frames zxing-cpp 1.4 reads";
    testkit::InitDecoder();
}

// UPC-E with a 2- or 5-digit add-on at gaps of 7 to 12 modules, both number systems and
// every zero-suppression form, upright and turned (the add-on then lies before the start
// guard on the scan lines): read whole with add-ons admitted, as the main symbol alone
// with the defaults, each with its identifier and code type.
TEST(LineImgEanFrames, UpcEWithAddOns) {
    struct Case {
        size_t text;  // index into kEanFrameTexts (a UPC-E)
        const char *addOn;
        int gap;
        double module, angle, blur;
    };
    static constexpr Case kCases[] = {
        {6, "12", 7, 3, 0, 0.6},      {6, "52495", 12, 2.5, 180, 0.6}, {7, "98", 9, 3, 180, 0},
        {7, "00000", 7, 2.5, 15, 1},  {8, "07", 12, 2, 345, 0.6},      {8, "90000", 9, 2, 0, 0},
        {9, "52", 10, 3, 195, 0.6},   {9, "12345", 11, 2.5, 30, 0.6},
    };
    for (const Case &k : kCases) {
        ASSERT_EQ(kEanFrameTexts[k.text].member, kEanFrameUpcE);
        for (const int setting : {kEanSetDefaults, kEanSetAddOns}) {
            EanFrameCase c = EanSweepCase(k.module, k.angle, k.blur, 2, 77 + k.text, true);
            c.t = &kEanFrameTexts[k.text];
            c.addOn = k.addOn;
            c.addOnGap = k.gap;
            c.setting = setting;
            c.width = 752;
            const EanFrameResult o = ReadEanFrameCase(c);
            EXPECT_TRUE(o.wrong.empty()) << DescribeEanFrame(c) << " gap " << k.gap << " read " << o.wrong;
            EXPECT_TRUE(o.read) << (o.mainOnly ? "add-on missed: " : "miss: ") << DescribeEanFrame(c) << " gap "
                                << k.gap;
        }
    }
    testkit::InitDecoder();
}

// The whole table: module 2, 2.5, 3, 4 px x angle 0..345 in 15-degree steps x blur 0, 0.6,
// 1 x noise 0, 2, 4; text, add-on, setting, placement and tilt by seed. Zero wrong reads;
// every frontal, clean frame of 2 to 3 px reads; read rates printed by module size and
// member, with the frames whose symbol does not lie wholly in the frame and the reads that
// missed only the add-on. Measured (of 216 a module size, 2 / 2.5 / 3 / 4 px): 206 / 205 /
// 205 / 184, of the misses 1 / 3 / 7 / 32 with the symbol cut by the frame (at 4 px most
// upright symbols are longer than the frame is high); the others mostly tilted by a fifth
// or more, or blurred and noisy at once (not analysed frame by frame).
TEST(LineImgEanFramesSlow, FullSweep) {
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    const char *const memberNames[] = {"EAN-13", "UPC-A", "EAN-8", "UPC-E"};
    uint64_t seed = 1000;
    for (double m : modules) {
        int reads = 0, total = 0, mainOnly = 0, cut = 0, cutMisses = 0;
        int memberReads[kEanFrameMembers] = {}, memberTotal[kEanFrameMembers] = {};
        for (int a = 0; a < 24; ++a)
            for (double b : blurs)
                for (double n : noises) {
                    const bool clean = b == 0 && n == 0;
                    const EanFrameCase c = EanSweepCase(m, 15.0 * a, b, n, ++seed, clean);
                    const EanFrameResult o = ReadEanFrameCase(c);
                    EXPECT_TRUE(o.wrong.empty()) << DescribeEanFrame(c) << " read " << o.wrong;
                    ++total;
                    reads += o.read ? 1 : 0;
                    mainOnly += o.mainOnly ? 1 : 0;
                    cut += o.wholly ? 0 : 1;
                    cutMisses += !o.wholly && !o.read ? 1 : 0;
                    ++memberTotal[c.t->member];
                    memberReads[c.t->member] += o.read ? 1 : 0;
                    if (clean && m >= 2 && m <= 3) {
                        EXPECT_TRUE(o.read) << "frontal, clean: " << DescribeEanFrame(c);
                    }
                    if (!o.read) {
                        std::printf("%s%s: %s\n", o.mainOnly ? "add-on missed" : "miss", o.wholly ? "" : " (cut by the frame)",
                                    DescribeEanFrame(c).c_str());
                    }
                }
        std::printf("module %.1f: %d of %d read (%d missed only the add-on; %d symbols cut by the frame, %d of them "
                    "missed);",
                    m, reads, total, mainOnly, cut, cutMisses);
        for (int k = 0; k < kEanFrameMembers; ++k) std::printf(" %s %d of %d", memberNames[k], memberReads[k], memberTotal[k]);
        std::printf("\n");
    }
    testkit::InitDecoder();
}

}  // namespace

namespace {

// The frame sharpened as camera firmware does (unsharp mask): each pixel plus `amount` times
// its difference from a Gaussian blur of radius `sigma`.
void SharpenFrame(testkit::Frame *f, double sigma, double amount) {
    const int w = f->width, h = f->height, r = static_cast<int>(3 * sigma + 1);
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[static_cast<size_t>(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double &v : k) v /= sum;
    std::vector<double> a(f->pixels.begin(), f->pixels.end()), b(a.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int i = -r; i <= r; ++i) {
                    const int xx = pass == 0 ? std::clamp(x + i, 0, w - 1) : x;
                    const int yy = pass == 1 ? std::clamp(y + i, 0, h - 1) : y;
                    s += k[static_cast<size_t>(i + r)] * (pass == 0 ? a : b)[static_cast<size_t>(yy * w + xx)];
                }
                (pass == 0 ? b : a)[static_cast<size_t>(y * w + x)] = s;
            }
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const double v = f->pixels[i] + amount * (f->pixels[i] - a[i]);
        f->pixels[i] = static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
    }
}

// A sharpened print (unsharp mask of radius 1.5 px) a little out of focus: a space of three
// or four modules is light beside its bars and sags in its middle, and the sag must not be
// read as a bar (ean13-1 30.png). EAN-13 and UPC-A at 2.6 to 3.4 px a module, upright and
// turned, every frame reads (with the sag kept as a bar, 5 of these 24 did). Not in the table:
// sharpened twice as hard, 3 px turned 10 and 190 degrees misses (not traced).
TEST(LineImgEanFrames, SharpenedPrintReads) {
    struct Case {
        int symbology;
        const char *data, *text;
        double module, amount, angle;
    };
    std::vector<Case> cases;
    for (int upcA : {0, 1})
        for (double module : {2.6, 3.0, 3.4})
            for (double amount : {1.5, 3.0})
                for (double angle : {0.0, 10.0, 190.0}) {
                    if (amount > 2 && angle != 0) continue;
                    cases.push_back(upcA == 0 ? Case{BARCODE_EANX, "501234567890", "5012345678900", module, amount, angle}
                                              : Case{BARCODE_UPCA, "03600029145", "036000291452", module, amount, angle});
                }
    vexo::Test_ResetLineImgStatics();  // the decoder's own settings (other tests turn the profile path off)
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!testkit::InSweepSample(i)) continue;
        const Case &c = cases[i];
        testkit::SymbolInput in;
        in.symbology = c.symbology;
        in.data = c.data;
        const testkit::Symbol sym = testkit::Encode(in);
        ASSERT_TRUE(sym.ok) << c.data << ": " << sym.error;
        testkit::Rendered r = testkit::Render(
            sym, {.moduleSize = c.module, .angleDeg = c.angle, .blurSigma = 0.6, .noiseSigma = 1, .seed = 7});
        SharpenFrame(&r.frame, 1.5, c.amount);
        testkit::InitDecoder();
        const testkit::DecodeResult res = testkit::DecodeFrame(r.frame);
        EXPECT_TRUE(testkit::ReadAs(res, c.text, c.symbology == BARCODE_UPCA ? 10 : 8, "]E0"))
            << c.data << " module " << c.module << " amount " << c.amount << " angle " << c.angle << ": "
            << (res.decoded ? res.text : "missed");
    }
    testkit::InitDecoder();
}

// A label curved across the symbol (wrapped on a cylinder, 125-130 degrees of arc): toward
// its ends the module shrinks by a fifth and more from one character to the next, and the
// locate test, which wanted each character within a fifth of the one before, refused every
// line (ean13-1 10.png). Made two-level as that image is, a character of set A scores within
// a few points of one of set B, and the half was refused (501234567890 at 2 px); both kinds
// here missed before.
TEST(LineImgEanFrames, CurvedLabelReads) {
    struct Case {
        const char *data, *text;
        double module, bend;
        bool twoLevel;
    };
    const Case cases[] = {
        {"400638133393", "4006381333931", 2.5, 125, false}, {"501234567890", "5012345678900", 3.0, 130, false},
        {"848001000113", "8480010001136", 2.0, 125, false}, {"848001000113", "8480010001136", 3.0, 130, false},
        {"501234567890", "5012345678900", 2.0, 125, true},  {"848001000113", "8480010001136", 2.5, 125, true},
    };
    for (const Case &c : cases) {
        testkit::SymbolInput in;
        in.symbology = BARCODE_EANX;
        in.data = c.data;
        const testkit::Symbol sym = testkit::Encode(in);
        ASSERT_TRUE(sym.ok) << c.data << ": " << sym.error;
        testkit::Rendered r = testkit::Render(
            sym, {.moduleSize = c.module, .bendDeg = c.bend, .blurSigma = 0.6, .noiseSigma = 1, .seed = 7});
        if (c.twoLevel)
            for (uint8_t &p : r.frame.pixels) p = p < 125 ? 30 : 220;
        vexo::Test_ResetLineImgStatics();
        testkit::InitDecoder();
        const testkit::DecodeResult res = testkit::DecodeFrame(r.frame);
        EXPECT_TRUE(testkit::ReadAs(res, c.text, 8, "]E0") && vexo::Dec_GetLastSymbologyCode() == 11)
            << c.data << " module " << c.module << " bend " << c.bend << " two-level " << c.twoLevel << ": "
            << (res.decoded ? res.text : "missed");
    }
    testkit::InitDecoder();
}

}  // namespace
