// Random grey profiles for the edge scanners' model tests: ramps, flats and noise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace decodertest {

// `length` samples from a random start: runs of up to maxRun samples that ramp by up to
// maxSlope a sample either way, stay flat, or jump by up to +-noise a sample; clamped to
// 0..255.
inline std::vector<uint8_t> RampProfile(std::mt19937 &rng, int length, int maxRun, int maxSlope, int noise) {
    std::vector<uint8_t> s;
    int v = static_cast<int>(rng() % 256);
    while (static_cast<int>(s.size()) < length) {
        const int kind = static_cast<int>(rng() % 3);
        const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxRun));
        const int slope = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxSlope));
        const int sign = rng() % 2 == 0 ? 1 : -1;
        for (int k = 0; k < run && static_cast<int>(s.size()) < length; ++k) {
            if (kind == 0) v += sign * slope;
            if (kind == 2) v += static_cast<int>(rng() % static_cast<unsigned>(2 * noise + 1)) - noise;
            v = std::clamp(v, 0, 255);
            s.push_back(static_cast<uint8_t>(v));
        }
    }
    return s;
}

}  // namespace decodertest
