// The GS1 DataBar stacked frames sweep: DataBar Stacked, Stacked omnidirectional and
// Expanded stacked symbols made with libzint, rendered as a camera sees them at 1.5 to 4 px
// a module, every 15 degrees, with blur and noise, a tilt in a third of the frames and a place
// off the middle in another third. Shared by the sweep's test and the program that reads the
// same frames with other decoders for its pass marks (databar_frames_peers.cpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "support/testkit.h"

namespace dbstk {

struct Form {
    const char *name;
    int symbology;
    int option2;       // Expanded stacked: pairs a row
    const char *data;  // libzint's input
    const char *text;  // what the decoder reports (the "01" prefix off)
};

inline const Form kForms[] = {
    {"Stacked", BARCODE_DBAR_STK, 0, "2001234567890", "20012345678909"},
    {"Stacked omnidirectional", BARCODE_DBAR_OMNSTK, 0, "0950110153001", "09501101530010"},
    {"Expanded stacked", BARCODE_DBAR_EXPSTK, 2, "[01]98898765432106[3202]012345[15]991231",
     "0198898765432106320201234515991231"},
};
inline constexpr int kFormCount = static_cast<int>(std::size(kForms));
inline constexpr double kModules[] = {1.5, 2, 2.5, 3, 4};
inline constexpr int kModuleCount = static_cast<int>(std::size(kModules));

inline testkit::Symbol MakeSymbol(const Form &f) {
    testkit::SymbolInput in;
    in.symbology = f.symbology;
    in.inputMode = f.symbology == BARCODE_DBAR_EXPSTK ? GS1_MODE : DATA_MODE;
    in.data = f.data;
    in.option2 = f.option2;
    return testkit::Encode(in);
}

struct Case {
    int form;
    int module;  // into kModules
    int angle;   // degrees
    double blur;
    double noise;
    uint64_t seed;
};

// Frame c of the sweep: the seed gives the frame width, the tilt and the place.
inline testkit::Frame Render(const testkit::Symbol &symbol, const Case &c) {
    std::mt19937_64 rng(c.seed);
    std::uniform_real_distribution<double> u(0, 1);
    testkit::RenderOptions o;
    o.width = rng() % 2 == 0 ? 752 : 640;
    o.moduleSize = kModules[c.module];
    o.angleDeg = c.angle;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.keystone = u(rng) > 0.33 ? 0 : std::round(30 * u(rng)) / 100;
    const bool outside = u(rng) < 0.33;
    o.center = testkit::Point{(outside ? (u(rng) < 0.5 ? 0.35 : 0.65) : 0.5) * o.width,
                              (outside ? (u(rng) < 0.5 ? 0.4 : 0.6) : 0.5) * 480};
    o.seed = c.seed;
    return testkit::Render(symbol, o).frame;
}

// Every case of one form and module size, in order: angle 0..345 by 15, blur 0, 0.6, 1,
// noise 0, 2, 4 (216 frames).
template <typename Fn>
void ForEachCase(int form, int module, Fn fn) {
    uint64_t seed = 50000 + static_cast<uint64_t>(form) * 10000 + static_cast<uint64_t>(module) * 1000;
    for (int a = 0; a < 24; ++a)
        for (double b : {0.0, 0.6, 1.0})
            for (double n : {0.0, 2.0, 4.0}) fn(Case{form, module, 15 * a, b, n, ++seed});
}

// The text of another reader brought to this decoder's form: element strings without their
// brackets (zxing-cpp's "(01)..."), no "01" before a fixed-length DataBar's 14 digits, and
// no group separators (this decoder's text is compared the same way).
inline std::string Plain(std::string s, bool fixedLength) {
    std::string out;
    for (char ch : s)
        if (ch != '(' && ch != ')' && ch != '\x1d') out += ch;
    if (fixedLength && out.size() == 16 && out.rfind("01", 0) == 0) out = out.substr(2);
    return out;
}

}  // namespace dbstk
