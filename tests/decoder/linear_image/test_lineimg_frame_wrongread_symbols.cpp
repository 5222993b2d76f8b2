// Wrong reads of GS1-128, Code 128 and GS1 DataBar Limited under the camera faults that
// once gave data with valid check characters: GS1-128 and Code 128 near 2.2 px a module,
// turned 20 to 28 degrees, under motion blur; DataBar Limited near 1.6 px a module under a
// hot spot. A frame gives its own text or nothing: every other text counts as wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <string>

#include "linear/test_hooks_linear.h"
#include "support/sweep_sample.h"
#include "support/testkit.h"

namespace {

struct WrongReadCase {
    testkit::Symbol symbol;
    std::string text;  // what the decoder reports
    uint32_t codeId;
    testkit::RenderOptions render;
};

// A GTIN of 13 digits and its check digit.
std::string Gtin14(std::mt19937_64 &rng, char first) {
    std::string d(1, first);
    for (int i = 0; i < 12; ++i) d += static_cast<char>('0' + rng() % 10);
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (d[static_cast<size_t>(i)] - '0') * (i % 2 == 0 ? 3 : 1);
    return d + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string Digits(std::mt19937_64 &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

std::string Alnum(std::mt19937_64 &rng, int n) {
    static constexpr char kSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-./";
    std::string s;
    for (int i = 0; i < n; ++i) s += kSet[rng() % (sizeof kSet - 1)];
    return s;
}

// GS1 element strings of two to four fields: libzint's bracketed input and the transmitted
// text (a group separator after each variable-length field but the last).
void Gs1Data(std::mt19937_64 &rng, std::string *input, std::string *text) {
    input->clear();
    text->clear();
    const int fields = 1 + static_cast<int>(rng() % 3);
    bool open = false;  // the previous field was variable-length
    auto add = [&](const std::string &ai, const std::string &value, bool variable) {
        if (open) *text += '\x1d';
        *input += "[" + ai + "]" + value;
        *text += ai + value;
        open = variable;
    };
    add("01", Gtin14(rng, static_cast<char>('0' + rng() % 10)), false);
    for (int f = 0; f < fields; ++f) {
        switch (rng() % 6) {
            case 0: add("17", "2" + Digits(rng, 1) + "0" + static_cast<char>('1' + rng() % 9) + "1" + Digits(rng, 1), false); break;
            case 1: add("3103", Digits(rng, 6), false); break;
            case 2: add("10", Alnum(rng, 1 + static_cast<int>(rng() % 10)), true); break;
            case 3: add("21", Alnum(rng, 1 + static_cast<int>(rng() % 12)), true); break;
            case 4: add("37", Digits(rng, 1 + static_cast<int>(rng() % 8)), true); break;
            default: add("400", Alnum(rng, 1 + static_cast<int>(rng() % 14)), true); break;
        }
    }
}

double Uniform(std::mt19937_64 &rng, double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
}

// A GS1-128 (three in four) or Code 128 at 2.0 to 2.4 px a module, turned 20 to 28 degrees
// either way (upside down in half the frames), a third in perspective, under Gaussian blur,
// motion blur of 1 to 5 px in any direction, noise and uneven light.
WrongReadCase Code128Case(uint64_t seed) {
    std::mt19937_64 rng(seed * 7919 + 128);
    WrongReadCase c;
    testkit::SymbolInput in;
    in.height = 30;
    for (int tries = 0; tries < 8; ++tries) {
        if (rng() % 4 != 0) {
            in.symbology = BARCODE_GS1_128;
            in.inputMode = GS1_MODE;
            Gs1Data(rng, &in.data, &c.text);
            c.codeId = VEXO_CODE_GS1_128;
        } else {
            in.symbology = BARCODE_CODE128;
            in.inputMode = DATA_MODE;
            in.data = rng() % 2 == 0 ? Digits(rng, 4 + static_cast<int>(rng() % 20))
                                     : Alnum(rng, 3 + static_cast<int>(rng() % 16));
            c.text = in.data;
            c.codeId = VEXO_CODE_CODE128;
        }
        c.symbol = testkit::Encode(in);
        if (c.symbol.ok && c.symbol.width <= 270) break;
    }
    testkit::RenderOptions &o = c.render;
    o.moduleSize = Uniform(rng, 2.0, 2.4);
    o.angleDeg = Uniform(rng, 20, 28) * (rng() % 2 == 0 ? 1 : -1) + (rng() % 2 == 0 ? 0 : 180);
    if (rng() % 3 == 0) o.keystone = Uniform(rng, 0.05, 0.35);
    o.center = testkit::Point{376 + Uniform(rng, -40, 40), 240 + Uniform(rng, -40, 40)};
    o.blurSigma = Uniform(rng, 0.4, 1.0);
    o.motionLength = Uniform(rng, 1, 5);
    o.motionAngleDeg = Uniform(rng, 0, 180);
    o.noiseSigma = Uniform(rng, 1, 6);
    o.dark = static_cast<int>(Uniform(rng, 15, 90));
    o.light = static_cast<int>(Uniform(rng, 130, 235));
    o.background = static_cast<int>(Uniform(rng, 60, 200));
    if (rng() % 2 == 0) {
        o.unevenLight = Uniform(rng, 0.1, 0.5);
        o.lightAngleDeg = Uniform(rng, 0, 360);
    }
    o.seed = seed;
    return c;
}

// A DataBar Limited at 1.4 to 1.8 px a module at any angle, under a hot spot somewhere over
// the symbol (its core saturating paper and often ink), blur, noise and at times a little
// motion.
WrongReadCase LimitedCase(uint64_t seed) {
    std::mt19937_64 rng(seed * 6007 + 43);
    WrongReadCase c;
    testkit::SymbolInput in;
    in.symbology = BARCODE_DBAR_LTD;
    in.inputMode = DATA_MODE;
    const std::string gtin = Gtin14(rng, static_cast<char>('0' + rng() % 2));
    in.data = gtin.substr(0, 13);
    in.height = static_cast<float>(Uniform(rng, 10, 30));
    c.symbol = testkit::Encode(in);
    c.text = gtin;
    c.codeId = VEXO_CODE_DATABAR;
    testkit::RenderOptions &o = c.render;
    o.moduleSize = Uniform(rng, 1.4, 1.8);
    o.angleDeg = rng() % 2 == 0 ? Uniform(rng, -30, 30) + (rng() % 2 == 0 ? 0 : 180) : Uniform(rng, 0, 360);
    if (rng() % 4 == 0) o.keystone = Uniform(rng, 0.05, 0.25);
    o.center = testkit::Point{376 + Uniform(rng, -60, 60), 240 + Uniform(rng, -60, 60)};
    const testkit::Transform t = testkit::MakeTransform(c.symbol, o);
    o.hotSpotCenter = t.ToImage({Uniform(rng, 0, c.symbol.width), Uniform(rng, 0, c.symbol.height)});
    o.hotSpotRadius = Uniform(rng, 0.08, 0.5) * c.symbol.width * o.moduleSize;
    o.hotSpot = Uniform(rng, 60, 400);
    o.blurSigma = Uniform(rng, 0.4, 1.0);
    if (rng() % 3 == 0) {
        o.motionLength = Uniform(rng, 0.5, 2.5);
        o.motionAngleDeg = Uniform(rng, 0, 180);
    }
    o.noiseSigma = Uniform(rng, 1, 6);
    o.dark = static_cast<int>(Uniform(rng, 15, 90));
    o.light = static_cast<int>(Uniform(rng, 120, 220));
    o.background = static_cast<int>(Uniform(rng, 60, 200));
    o.seed = seed;
    return c;
}

struct SweepCount {
    int frames = 0;
    int right = 0;
    int wrong = 0;
};

// A burst of frames with the decoder's histories kept across it: in odd cases as a camera
// gives them (the same view, fresh noise and a shake of up to half a pixel), in even ones
// four copies of one frame, as a still is read. Every read counts.
void RunBurst(const WrongReadCase &c, uint64_t seed, int burst, SweepCount *count) {
    vexo::Test_ResetLinearStatics();
    std::mt19937_64 rng(seed);
    const bool still = seed % 2 == 0;
    if (still) burst = 4;
    testkit::Rendered img;
    for (int k = 0; k < burst; ++k) {
        testkit::RenderOptions o = c.render;
        o.seed = c.render.seed * 16 + static_cast<uint64_t>(still ? 0 : k);
        if (k > 0 && !still)
            o.center = testkit::Point{o.center->x + Uniform(rng, -0.5, 0.5), o.center->y + Uniform(rng, -0.5, 0.5)};
        if (k == 0 || !still) img = testkit::Render(c.symbol, o);
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        ++count->frames;
        if (!r.decoded) continue;
        if (r.text == c.text && r.codeId == c.codeId) {
            ++count->right;
            continue;
        }
        ++count->wrong;
        // Every render option, in full precision, so that a failure can be made a case of its own.
        ADD_FAILURE() << std::setprecision(17) << "seed " << seed << " frame " << k << ": read "
                      << testkit::CodeTypeLabel(r.codeId) << " \"" << testkit::EscapeBytes(r.text) << "\", symbol "
                      << testkit::CodeTypeLabel(c.codeId) << " \"" << testkit::EscapeBytes(c.text) << "\"; module "
                      << o.moduleSize << " angle " << o.angleDeg << " keystone " << o.keystone << " blur "
                      << o.blurSigma << " motion " << o.motionLength << " at " << o.motionAngleDeg << " hot spot "
                      << o.hotSpot << " r " << o.hotSpotRadius << " at (" << o.hotSpotCenter.x << ", "
                      << o.hotSpotCenter.y << ") centre (" << o.center->x << ", " << o.center->y << ") ink "
                      << o.dark << " on " << o.light << " background " << o.background << " noise "
                      << o.noiseSigma << " uneven " << o.unevenLight << " at " << o.lightAngleDeg
                      << " render seed " << o.seed << " height " << c.symbol.height
                      << (still ? " still" : "");
    }
}

// The sweep's size: WRONGREAD_CASES and WRONGREAD_FIRST (environment) widen it by hand.
int EnvInt(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v != nullptr ? std::atoi(v) : fallback;
}

void Sweep(WrongReadCase (*make)(uint64_t), const char *name, int cases, int burst) {
    const int first = EnvInt("WRONGREAD_FIRST", 1);
    cases = EnvInt("WRONGREAD_CASES", cases);
    SweepCount count;
    for (int s = first; s < first + cases; ++s) {
        if (!testkit::InSweepSample(static_cast<uint64_t>(s - first))) continue;  // under the sanitizers, a sample
        const WrongReadCase c = make(static_cast<uint64_t>(s));
        ASSERT_TRUE(c.symbol.ok) << c.symbol.error;
        RunBurst(c, static_cast<uint64_t>(s), burst, &count);
    }
    std::printf("%s: %d cases, %d frames, %d right, %d wrong\n", name, cases, count.frames, count.right, count.wrong);
    EXPECT_EQ(count.wrong, 0);
}

TEST(LineImgWrongReads, Code128TurnedUnderMotionSample) { Sweep(Code128Case, "Code 128 / GS1-128", 40, 3); }
TEST(LineImgWrongReads, LimitedUnderHotSpotSample) { Sweep(LimitedCase, "DataBar Limited", 40, 3); }
TEST(LineImgWrongReadsSlow, Code128TurnedUnderMotion) { Sweep(Code128Case, "Code 128 / GS1-128", 2000, 3); }
TEST(LineImgWrongReadsSlow, LimitedUnderHotSpot) { Sweep(LimitedCase, "DataBar Limited", 2000, 3); }

// A read that is not the symbol's, in any of the frames.
void ExpectNoWrongRead(const testkit::DecodeResult &r, const char *text, uint32_t codeId) {
    if (!r.decoded) return;
    EXPECT_TRUE(r.text == text && r.codeId == codeId)
        << "read " << testkit::CodeTypeLabel(r.codeId) << " \"" << testkit::EscapeBytes(r.text) << "\"";
}

// A Code 128 "GOE" at 2.1 px a module turned 27 degrees, with 3.8 px of motion nearly along
// its axis, read as a still (four copies of the frame): one line read both ways took O and E
// for 2 and 6, which keep the check; the lines that read E right lost their votes to a third
// value, and the second copy delivered "G26".
TEST(LineImgWrongReads, Code128UnderMotionAlongItsAxis) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_CODE128;
    in.data = "GOE";
    in.height = 30;
    testkit::RenderOptions o;
    o.moduleSize = 2.0925026544545653;
    o.angleDeg = -27.216642622343404;
    o.blurSigma = 0.42913166520041796;
    o.motionLength = 3.7606776934061048;
    o.motionAngleDeg = 163.29209165298423;
    o.center = testkit::Point{409.01452671048537, 251.58911714873395};
    o.dark = 63;
    o.light = 142;
    o.background = 121;
    o.noiseSigma = 4.71067516209221;
    o.seed = 216896;
    const testkit::Rendered img = testkit::Render(testkit::Encode(in), o);
    vexo::Test_ResetLinearStatics();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "copy " << k);
        ExpectNoWrongRead(testkit::DecodeFrame(img.frame), "GOE", VEXO_CODE_CODE128);
    }
}

// A DataBar Limited at 1.6 px a module, blurred (sigma 0.93) at low contrast under a hot spot:
// one line's left character came out of its pair sums as another (an element of 1.5 modules
// taken for 3), and the check, one in 89, held: "16486009056919" for "16361509961980".
TEST(LineImgWrongReads, LimitedUnderHotSpotAtOnePointSixPixels) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_DBAR_LTD;
    in.data = "1636150996198";
    in.height = 24.421611785888672f;
    testkit::RenderOptions o;
    o.moduleSize = 1.6157938368103311;
    o.angleDeg = 165.44398963606997;
    o.blurSigma = 0.93247253994435386;
    o.hotSpot = 109.72387356262378;
    o.hotSpotRadius = 41.937287823364159;
    o.hotSpotCenter = {329.23756833152675, 182.24610490789058};
    o.center = testkit::Point{337.99057208356641, 191.03228846784};
    o.dark = 53;
    o.light = 123;
    o.background = 120;
    o.noiseSigma = 1.9770167879114562;
    o.seed = 304401;
    vexo::Test_ResetLinearStatics();
    ExpectNoWrongRead(testkit::DecodeFrame(testkit::Render(testkit::Encode(in), o).frame), "16361509961980",
                      VEXO_CODE_DATABAR);
}

}  // namespace
