// EAN-13 and UPC-A symbols full of the twin characters (1 and 7, 2 and 8, whose element
// widths differ by a module each), printed with ink spread both ways (bars grown or thinned
// by up to 0.4 module), blurred, tilted and turned, read with add-ons dropped and admitted.
// A twin misread on each side of a thinned symbol keeps the check digit, so no wrong read
// is the mark; a frame may be missed, but a plain one (spread within a quarter of a module,
// little blur, no tilt, the symbol wholly in the frame) must read.
//
// Beyond this range, at half a module of spread under 1 to 1.4 px of blur at 2.5 px a
// module, the spread hides in the one-module guard elements and two frames in 3,000 still
// read twins wrong (measured with +-0.5 in the table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/sweep_sample.h"

namespace {

// Sub-columns per module: the spread moves every bar edge by whole sub-columns.
constexpr int kTwinSub = 20;

struct TwinCase {
    bool upcA = false;
    std::string data;   // libzint's input: 12 (EAN-13) or 11 (UPC-A) digits, check added by it
    std::string addOn;  // "", 2 or 5 digits
    bool admitAddOns = false;
    double module = 3, spread = 0, blur = 0, angle = 0, tilt = 0, noise = 2;
    uint64_t seed = 1;
};

char TwinCheckDigit(const std::string &digits) {
    // Weights 3 and 1 from the right of the digits before the check.
    int sum = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
        const int v = digits[digits.size() - 1 - k] - '0';
        sum += k % 2 == 0 ? 3 * v : v;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The encoded symbol with every dark run grown by spread modules (negative: thinned), split
// evenly between its two edges.
testkit::Symbol TwinSpreadSymbol(const testkit::Symbol &s, double spread) {
    const int grow = static_cast<int>(spread * kTwinSub / 2 + (spread < 0 ? -0.5 : 0.5));
    std::vector<uint8_t> m(static_cast<size_t>(s.rows) * static_cast<size_t>(s.cols) * kTwinSub, 0);
    const int wide = s.cols * kTwinSub;
    for (int r = 0; r < s.rows; ++r) {
        uint8_t *row = &m[static_cast<size_t>(r) * static_cast<size_t>(wide)];
        for (int c = 0; c < s.cols;) {
            if (!s.Dark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end < s.cols && s.Dark(r, end)) ++end;
            const int from = std::max(0, c * kTwinSub - grow), to = std::min(wide, end * kTwinSub + grow);
            for (int x = from; x < to; ++x) row[x] = 1;
            c = end;
        }
    }
    testkit::Symbol out = s;
    out.cols = wide;
    out.modules = std::move(m);
    out.width = s.width * kTwinSub;
    out.height = s.height * kTwinSub;
    for (double &t : out.rowTop) t *= kTwinSub;
    return out;
}

std::string DescribeTwinCase(const TwinCase &c) {
    char b[220];
    std::snprintf(b, sizeof b, "%s %s%s%s add-ons %s module %.1f spread %+.2f blur %.1f angle %.0f tilt %.2f seed %llu",
                  c.upcA ? "UPC-A" : "EAN-13", c.data.c_str(), c.addOn.empty() ? "" : "+", c.addOn.c_str(),
                  c.admitAddOns ? "admitted" : "dropped", c.module, c.spread, c.blur, c.angle, c.tilt,
                  static_cast<unsigned long long>(c.seed));
    return b;
}

// Digits mostly from 1, 2, 7 and 8. The first digit of a main symbol is a twin too: EAN-13
// then stays outside 0 (UPC-A) and 977-979 (ISSN and ISBN), UPC-A outside number system 5
// (coupons).
std::string TwinDigits(std::mt19937_64 &rng, int count) {
    static const char kTwins[] = "1278";
    std::string s;
    for (int k = 0; k < count; ++k) s += rng() % 5 == 0 ? static_cast<char>('0' + rng() % 10) : kTwins[rng() % 4];
    return s;
}

TwinCase MakeTwinCase(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    static constexpr double kSpreads[] = {-0.4, -0.35, -0.3, -0.2, 0, 0.2, 0.3, 0.35, 0.4};
    static constexpr double kBlurs[] = {0, 0.6, 1.0, 1.4};
    TwinCase c;
    c.upcA = rng() % 2 == 0;
    c.data = TwinDigits(rng, c.upcA ? 11 : 12);
    c.data[0] = "1278"[rng() % 4];
    const int addOn = static_cast<int>(rng() % 3);
    c.addOn = addOn == 0 ? "" : TwinDigits(rng, addOn == 1 ? 2 : 5);
    c.admitAddOns = rng() % 2 == 0;
    c.module = 2 + 2 * u(rng);
    c.spread = kSpreads[rng() % std::size(kSpreads)];
    c.blur = kBlurs[rng() % std::size(kBlurs)];
    c.angle = rng() % 3 == 0 ? 360 * u(rng) : 20 * u(rng) - 10 + (rng() % 2 == 0 ? 0 : 180);
    c.tilt = rng() % 3 == 0 ? 0.3 * u(rng) : 0;
    c.seed = seed;
    return c;
}

enum class TwinOutcome { kRead, kMainOnly, kMissed, kWrong };

// wholly: every corner of the symbol (its add-on included) lies in the frame.
TwinOutcome ReadTwinCase(const TwinCase &c, std::string *got, bool *wholly) {
    testkit::SymbolInput in;
    in.symbology = c.upcA ? BARCODE_UPCA : BARCODE_EANX;
    in.data = c.data + (c.addOn.empty() ? "" : "+" + c.addOn);
    in.height = 50;
    const testkit::Symbol sym = testkit::Encode(in);
    EXPECT_TRUE(sym.ok) << in.data << ": " << sym.error;
    const testkit::Symbol spread = TwinSpreadSymbol(sym, c.spread);
    const testkit::Rendered r = testkit::Render(spread, {.moduleSize = c.module / kTwinSub,
                                                         .angleDeg = c.angle,
                                                         .keystone = c.tilt,
                                                         .blurSigma = c.blur,
                                                         .noiseSigma = c.noise,
                                                         .seed = c.seed});
    *wholly = true;
    for (const testkit::Point corner : {testkit::Point{0, 0}, testkit::Point{spread.width, 0},
                                        testkit::Point{spread.width, spread.height}, testkit::Point{0, spread.height}}) {
        const testkit::Point p = r.transform.ToImage(corner);
        *wholly = *wholly && p.x >= 0 && p.x < r.frame.width && p.y >= 0 && p.y < r.frame.height;
    }
    testkit::InitDecoder();
    const uint32_t groups[] = {0x10500, 0x10900};  // EAN-13, UPC-A
    if (c.admitAddOns) {
        for (uint32_t g : groups) {
            ZPT_SE_VexoDec_Set(g + 2, VEXO_ON);
            ZPT_SE_VexoDec_Set(g + 3, VEXO_ON);
        }
    }
    const testkit::DecodeResult res = testkit::DecodeFrame(r.frame);
    if (!res.decoded) return TwinOutcome::kMissed;
    const std::string main = c.data + TwinCheckDigit(c.data);
    const bool keep = c.admitAddOns && !c.addOn.empty();
    const uint32_t codeId = c.upcA ? 10 : 8;
    if (testkit::ReadAs(res, main + (keep ? c.addOn : ""), codeId, keep ? "]E3" : "]E0")) return TwinOutcome::kRead;
    if (keep && testkit::ReadAs(res, main, codeId, "]E0")) return TwinOutcome::kMainOnly;
    *got = res.aim + " \"" + testkit::EscapeBytes(res.text) + "\" as code id " + std::to_string(res.codeId);
    return TwinOutcome::kWrong;
}

bool PlainTwinCase(const TwinCase &c) {
    return c.spread >= -0.25 && c.spread <= 0.25 && c.blur <= 0.6 && c.tilt == 0 && c.module >= 2.5;
}

struct TwinTally {
    int frames = 0, read = 0, mainOnly = 0, wrong = 0;
};

TwinTally SweepTwinFrames(uint64_t first, int count) {
    TwinTally t;
    for (uint64_t n = first; n < first + static_cast<uint64_t>(count); ++n) {
        if (!testkit::InSweepSample(n - first)) continue;
        const TwinCase c = MakeTwinCase(n);
        std::string got;
        bool wholly = true;
        const TwinOutcome o = ReadTwinCase(c, &got, &wholly);
        ++t.frames;
        t.read += o == TwinOutcome::kRead ? 1 : 0;
        t.mainOnly += o == TwinOutcome::kMainOnly ? 1 : 0;
        t.wrong += o == TwinOutcome::kWrong ? 1 : 0;
        EXPECT_NE(o, TwinOutcome::kWrong) << DescribeTwinCase(c) << " read " << got;
        if (PlainTwinCase(c) && wholly) {
            EXPECT_EQ(o, TwinOutcome::kRead) << "plain frame: " << DescribeTwinCase(c);
        }
    }
    std::printf("twin frames %llu-%llu: %d of %d read, %d without their add-on, %d wrong\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1), t.read,
                t.frames, t.mainOnly, t.wrong);
    testkit::InitDecoder();
    return t;
}

TEST(LineImgEanTwinFrames, Sample) { SweepTwinFrames(1, 60); }

// Thinned EAN-13s with add-ons whose bars held a UPC-E: six characters with both guards'
// shapes and a parity that fits, inside the longer symbol's bars where no space is wider
// than four modules (4 px a module, spread -0.35: "7801722" read from 278017278238+37171).
TEST(LineImgEanTwinFrames, NoUpceInsideEan13) {
    struct Frame {
        uint64_t seed;
        bool reads;  // the frame reads right (its EAN-13 on other lines)
    };
    for (const Frame f : {Frame{2333, true}, Frame{3496, false}}) {
        const TwinCase c = MakeTwinCase(f.seed);
        std::string got;
        bool wholly = true;
        const TwinOutcome o = ReadTwinCase(c, &got, &wholly);
        EXPECT_NE(o, TwinOutcome::kWrong) << DescribeTwinCase(c) << " read " << got;
        if (f.reads) {
            EXPECT_EQ(o, TwinOutcome::kRead) << DescribeTwinCase(c);
        }
    }
    testkit::InitDecoder();
}

TEST(LineImgEanTwinFramesSlow, Thousands) { SweepTwinFrames(1000, 3000); }

}  // namespace
