// Frames with no symbol in them, of the kinds a scanner is held over: sensor noise, light
// gradients, woven fabric and striped cloth, wood grain, printed text, line art, and periodic
// gratings (bars, checks, dots, rings) at several pitches and angles. Each is made from its
// kind, variant and seed alone, so a failure names the frame it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/frame.h"

namespace textures {

struct Texture {
    const char *kind;   // "noise", "fabric", ...
    int variant;        // which of the kind's settings
    uint64_t seed;
};

// "fabric/3 seed 7: plain weave, 3 px threads at 20 deg": what a failure message shows.
std::string Describe(const Texture &t);

// The 752 x 480 grey frame of one texture.
imageio::Frame Make(const Texture &t);

// Every texture of the sweep: each kind's variants, each with `seeds` seeds (from 1; the
// gratings with one).
std::vector<Texture> All(int seeds);

}  // namespace textures
