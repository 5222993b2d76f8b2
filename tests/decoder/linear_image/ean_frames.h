// EAN-13, UPC-A, EAN-8 and UPC-E frames made with libzint, without and with 2- and 5-digit
// add-ons, rendered as a camera sees them, under three settings, and what the decoder reads
// on them: shared by the frames test and the peer program that reads the same frames with
// zbar (ean_addon_peers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "core/modules.h"
#include "core/params.h"
#include "support/testkit.h"

namespace eanframes {


enum EanFrameMember { kEanFrameEan13, kEanFrameUpcA, kEanFrameEan8, kEanFrameUpcE, kEanFrameMembers };
enum EanFrameSetting { kEanSetDefaults, kEanSetAddOns, kEanSetOtherForm, kEanSetCount };

struct EanFrameText {
    int member;
    int symbology;
    const char *data;    // libzint's input without the add-on
    const char *digits;  // every digit of the symbol: EAN-13 13, UPC-A 12, EAN-8 8, UPC-E 8
    const char *upcA;    // UPC-E: its UPC-A form (12 digits)
};

// EAN-13 numbers outside 977 to 979 (with every symbology on those read as ISSN and ISBN),
// UPC-A outside number system 5 (coupons), UPC-E of number systems 0 and 1 with each
// zero-suppression form (last digit 0-2, 3, 4, 5-9).
const EanFrameText kEanFrameTexts[] = {
    {kEanFrameEan13, BARCODE_EANX, "400638133393", "4006381333931", ""},
    {kEanFrameEan13, BARCODE_EANX, "590123412345", "5901234123457", ""},
    {kEanFrameUpcA, BARCODE_UPCA, "03600029145", "036000291452", ""},
    {kEanFrameUpcA, BARCODE_UPCA, "72527273070", "725272730706", ""},
    {kEanFrameEan8, BARCODE_EANX, "9638507", "96385074", ""},
    {kEanFrameEan8, BARCODE_EANX, "5512345", "55123457", ""},
    {kEanFrameUpcE, BARCODE_UPCE, "0123456", "01234565", "012345000065"},
    {kEanFrameUpcE, BARCODE_UPCE, "1234567", "12345670", "123456000070"},
    {kEanFrameUpcE, BARCODE_UPCE, "0654321", "06543217", "065100004327"},
    {kEanFrameUpcE, BARCODE_UPCE, "0398763", "03987637", "039800000767"},
};
constexpr size_t kEanFrameTextCount = sizeof(kEanFrameTexts) / sizeof(kEanFrameTexts[0]);
const char *const kEanFrameAddOns[] = {"", "12", "07", "98", "52495", "90000", "00000"};

// Settings through the property interface on top of every symbology enabled.
struct EanFrameProperty {
    uint32_t id;
    uint32_t value;
};
constexpr uint32_t kEanFrameGroups[] = {0x10400, 0x10500, 0x10800, 0x10900};  // EAN-8, EAN-13, UPC-E, UPC-A

inline void ApplyEanFrameSetting(int setting) {
    testkit::InitDecoder();  // the defaults, and no read left over from the frame before
    if (setting != kEanSetDefaults) {
        for (uint32_t g : kEanFrameGroups) {
            ZPT_SE_VexoDec_Set(g + 2, VEXO_ON);  // 2-digit add-on
            ZPT_SE_VexoDec_Set(g + 3, VEXO_ON);  // 5-digit add-on
        }
    }
    if (setting == kEanSetOtherForm) {
        static constexpr EanFrameProperty kOtherForm[] = {
            {0x10501, VEXO_OFF},  // EAN-13: no check digit
            {0x10909, VEXO_ON},   // UPC-A: the leading 0 and the number system digit
            {0x10404, VEXO_ON},   // EAN-8: extended to 13 digits (still EAN-8)
            {0x10805, VEXO_ON},   // UPC-E: expanded...
            {0x10806, VEXO_ON},   // ...and reported as UPC-A
        };
        for (const EanFrameProperty &p : kOtherForm) ZPT_SE_VexoDec_Set(p.id, p.value);
    }
    // No property admits UPC-E of number system 1: its bit is set in the word.
    vexo::g_params.flagsWord[vexo::kSymUpcE] |= vexo::kFlagUpcEAcceptNs1;
}

struct EanFrameExpect {
    std::string text;
    uint32_t codeId;
    std::string aim;
    int codeType;
};

// What the member reports under the setting, written out from the result rules.
inline EanFrameExpect ExpectEanFrame(const EanFrameText &t, const std::string &addOn, int setting) {
    const bool keep = setting != kEanSetDefaults && !addOn.empty();
    const std::string add = keep ? addOn : "";
    const int typeStep = keep ? (addOn.size() == 2 ? 1 : 2) : 0;
    const std::string digits = t.digits;
    const bool other = setting == kEanSetOtherForm;
    switch (t.member) {
    case kEanFrameEan13:
        return {(other ? digits.substr(0, 12) : digits) + add, 8, keep ? "]E3" : "]E0", 11 + typeStep};
    case kEanFrameUpcA:
        return {(other ? "0" + digits : digits) + add, 10, keep ? "]E3" : "]E0", 17 + typeStep};
    case kEanFrameEan8:
        if (other) return {"00000" + digits + add, 7, "]E4", 8 + typeStep};
        // The add-on's own identifier inside the text (the identifier prefix is on).
        return {digits + (keep ? (addOn.size() == 2 ? "]E1" : "]E2") + add : ""), 7, keep ? "]E3" : "]E4",
                8 + typeStep};
    default:
        if (other) return {"0" + std::string(t.upcA) + add, 10, keep ? "]E3" : "]E0", 14 + typeStep};
        return {digits.substr(1) + add, 9, keep ? "]E3" : "]E0", 14 + typeStep};
    }
}

struct EanFrameCase {
    const EanFrameText *t;
    const char *addOn;
    int setting;
    double module, angle, blur, noise;
    int width;
    double tilt;
    double cx, cy;
    uint64_t seed;
    int addOnGap = 0;  // modules between symbol and add-on (7-12); 0: libzint's default
};

// The frame, and whether every corner of the symbol (bars of the add-on included) lies in it.
inline testkit::Frame RenderEanFrame(const EanFrameCase &c, bool *wholly) {
    testkit::SymbolInput in;
    in.symbology = c.t->symbology;
    in.data = std::string(c.t->data) + (c.addOn[0] != '\0' ? "+" + std::string(c.addOn) : "");
    in.height = 50;
    in.option2 = c.addOnGap;
    const testkit::Symbol sym = testkit::Encode(in);
    EXPECT_TRUE(sym.ok) << in.data << ": " << sym.error;
    const testkit::Rendered r = testkit::Render(sym, {.width = c.width,
                                                      .moduleSize = c.module,
                                                      .center = testkit::Point{c.cx * c.width, c.cy * 480},
                                                      .angleDeg = c.angle,
                                                      .keystone = c.tilt,
                                                      .blurSigma = c.blur,
                                                      .noiseSigma = c.noise,
                                                      .seed = c.seed});
    *wholly = true;
    for (const testkit::Point corner : {testkit::Point{0, 0}, testkit::Point{sym.width, 0},
                                        testkit::Point{sym.width, sym.height}, testkit::Point{0, sym.height}}) {
        const testkit::Point p = r.transform.ToImage(corner);
        *wholly = *wholly && p.x >= 0 && p.x < c.width && p.y >= 0 && p.y < 480;
    }
    return r.frame;
}

inline std::string DescribeEanFrame(const EanFrameCase &c) {
    char b[200];
    std::snprintf(b, sizeof b, "%s%s%s setting %d module %.1f angle %.0f blur %.1f noise %.0f %dx480 tilt %.2f at (%.2f, %.2f) seed %llu",
                  c.t->data, c.addOn[0] != '\0' ? "+" : "", c.addOn, c.setting, c.module, c.angle, c.blur, c.noise,
                  c.width, c.tilt, c.cx, c.cy, static_cast<unsigned long long>(c.seed));
    return b;
}

// One frame from its conditions; the text, add-on, setting, placement and tilt come from the seed.
inline EanFrameCase EanSweepCase(double module, double angle, double blur, double noise, uint64_t seed, bool frontal) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    EanFrameCase c{};
    c.t = &kEanFrameTexts[rng() % kEanFrameTextCount];
    c.addOn = kEanFrameAddOns[rng() % std::size(kEanFrameAddOns)];
    c.setting = static_cast<int>(rng() % kEanSetCount);
    c.module = module;
    c.angle = angle;
    c.blur = blur;
    c.noise = noise;
    c.width = rng() % 2 == 0 ? 752 : 640;
    c.tilt = frontal || u(rng) > 0.33 ? 0 : 0.34 * u(rng);
    const bool outside = !frontal && u(rng) < 0.33;
    c.cx = outside ? (u(rng) < 0.5 ? 0.35 : 0.65) : 0.5;
    c.cy = outside ? (u(rng) < 0.5 ? 0.3 : 0.7) : 0.5;
    c.seed = seed;
    return c;
}

struct EanFrameResult {
    bool read = false;      // exactly as the settings ask
    bool mainOnly = false;  // the main symbol exactly, its add-on not read
    bool wholly = true;     // the symbol lies wholly in the frame
    std::string wrong;      // anything else that was read
};

inline EanFrameResult ReadEanFrameCase(const EanFrameCase &c) {
    EanFrameResult o;
    const testkit::Frame frame = RenderEanFrame(c, &o.wholly);
    ApplyEanFrameSetting(c.setting);
    const testkit::DecodeResult r = testkit::DecodeFrame(frame);
    if (!r.decoded) return o;
    const int type = vexo::Dec_GetLastSymbologyCode();
    const EanFrameExpect full = ExpectEanFrame(*c.t, c.addOn, c.setting);
    const EanFrameExpect bare = ExpectEanFrame(*c.t, "", c.setting);
    const auto is = [&](const EanFrameExpect &e) {
        return testkit::ReadAs(r, e.text, e.codeId, e.aim) && type == e.codeType;
    };
    // Every member reads its add-on in either direction on the scan lines.
    const bool fullRead = is(full), bareRead = is(bare);
    o.read = fullRead;
    o.mainOnly = !o.read && bareRead;
    if (!o.read && !o.mainOnly) {
        o.wrong = testkit::EscapeBytes(r.aim) + " \"" + testkit::EscapeBytes(r.text) + "\" as code id " +
                  std::to_string(r.codeId) + ", code type " + std::to_string(type);
    }
    return o;
}

}  // namespace eanframes
