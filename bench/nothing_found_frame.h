// The nothing-found frames of decoder_bench's BM_DecodeNothingFound, shared with the frame
// class benchmark so that both time the very same pixels.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace benchframes {

enum Scene { kFlat = 0, kPatches = 1, kBars = 2 };

// Grey with sensor noise; kPatches adds six symbol-sized patches of 3- and 4-pixel
// modules (several regions for the finders); kBars a field of bars in the central third
// (projection proposals for the linear stage, a bar-crossed region).
inline std::vector<uint8_t> MakeNothingFoundFrame(int w, int h, Scene scene, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(static_cast<size_t>(w) * h);
    for (uint8_t &p : f) p = static_cast<uint8_t>(110 + static_cast<int>(rng() % 9));
    auto at = [&](int x, int y) -> uint8_t & { return f[static_cast<size_t>(y) * w + x]; };
    if (scene == kPatches) {
        for (int i = 0; i < 6; ++i) {
            const int size = 90 + static_cast<int>(rng() % 60);
            const int x0 = static_cast<int>(rng() % static_cast<uint32_t>(w - size));
            const int y0 = static_cast<int>(rng() % static_cast<uint32_t>(h - size));
            const int cell = 3 + i % 2;
            for (int y = y0; y < y0 + size; y += cell) {
                for (int x = x0; x < x0 + size; x += cell) {
                    const uint8_t v = (rng() & 1) != 0 ? 35 : 215;
                    for (int dy = 0; dy < cell && y + dy < h; ++dy)
                        for (int dx = 0; dx < cell && x + dx < w; ++dx) at(x + dx, y + dy) = v;
                }
            }
        }
    }
    if (scene == kBars) {
        const int x0 = 2 * w / 5, y0 = 5 * h / 12, y1 = 7 * h / 12;
        for (int k = 0; k < 30; ++k)
            for (int x = x0 + 7 * k; x < x0 + 7 * k + 3 && x < w; ++x)
                for (int y = y0; y < y1; ++y) at(x, y) = 40;
    }
    return f;
}

}  // namespace benchframes
