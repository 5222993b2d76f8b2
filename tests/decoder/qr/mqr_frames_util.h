// Micro QR frames for the tests and the sweep's peers tool: libzint symbols of every version
// and level, rendered as a camera would see them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/testkit.h"

namespace mqrframes {

// One symbol version and level: libzint's option2 and option1, the symbol number it gives,
// a text that fits (digits for M1, upper case for M2, bytes above).
struct SymbolKind {
    const char *name;
    int version;
    int level;  // 1 L, 2 M, 3 Q
    int number;
    const char *text;
};
inline const SymbolKind kKinds[] = {
    {"M1", 1, 1, 0, "12345"},         {"M2-L", 2, 1, 1, "AB-12"},      {"M2-M", 2, 2, 2, "4711"},
    {"M3-L", 3, 1, 3, "micro qr!"},   {"M3-M", 3, 2, 4, "Qr3-M"},      {"M4-L", 4, 1, 5, "Micro QR, M4-L"},
    {"M4-M", 4, 2, 6, "m4 medium 42"}, {"M4-Q", 4, 3, 7, "M4 Q!"},
};

inline testkit::Symbol MicroQr(const std::string &text, int level, int version, int mask) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_MICROQR;
    in.data = text;
    in.option1 = level;
    in.option2 = version;
    in.option3 = mask >= 0 ? (mask + 1) << 8 : 0;
    return testkit::Encode(in);
}

inline testkit::Symbol MicroQr(const SymbolKind &k, int mask) { return MicroQr(k.text, k.level, k.version, mask); }

struct FrameCase {
    int kind;  // index into kKinds
    int mask;
    double module;
    double angle;
    double noise;
    bool invert;
    bool mirror;
    uint64_t seed;
};

inline std::string Describe(const FrameCase &c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s mask %d, %.0f px, %.0f deg, noise %.0f%s%s, seed %llu", kKinds[c.kind].name,
                  c.mask, c.module, c.angle, c.noise, c.invert ? ", light on dark" : "", c.mirror ? ", mirrored" : "",
                  static_cast<unsigned long long>(c.seed));
    return buf;
}

inline testkit::Rendered RenderFrame(const FrameCase &c) {
    const testkit::Symbol sym = MicroQr(kKinds[c.kind], c.mask);
    return testkit::Render(sym, {.moduleSize = c.module, .angleDeg = c.angle, .mirror = c.mirror, .invert = c.invert,
                                 .blurSigma = 0.6, .noiseSigma = c.noise, .seed = c.seed});
}

// The sweep's frame of one symbol, module size, angle step (15 degrees) and noise: mask,
// polarity and mirroring follow from these.
inline FrameCase MqrSweepCase(int kind, int module, int a, int noise) {
    const int variant = a + kind + module;
    return FrameCase{kind, variant % 4, static_cast<double>(module), 15.0 * a, static_cast<double>(noise),
                     (variant / 4) % 2 == 1, (variant / 8) % 2 == 1,
                     static_cast<uint64_t>(1000 * kind + 100 * module + 4 * a + noise)};
}

}  // namespace mqrframes
