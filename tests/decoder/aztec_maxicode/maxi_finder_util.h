// Helpers of the MaxiCode finder tests: synthetic bulls-eyes painted with exact pixel
// coverage, and the 2D finder framework run over a region with MaxiCode alone enabled.
#pragma once

#include <cmath>
#include <vector>

#include "aztec_maxicode/maxi_finder.h"
#include "core/params.h"
#include "core/pixel.h"
#include "grey_image.h"
#include "locate/finder.h"

namespace maxitest {

// A bulls-eye as the finder expects it: a light centre 1.5 u across, then three dark
// rings of width u with two light rings of width u between them, on a light ground. Printed
// bulls-eyes differ: `centre` is the light centre's diameter and `dark` each dark ring's width
// (in u; the ring pitch stays 2 u, so a light ring is 2 - dark wide).
struct Bullseye {
    double cx;
    double cy;
    double u;
    double centre = 1.5;
    double dark = 1.0;
};

// Inner radius of the third dark ring: what the finder reports as radius.
inline double BullseyeRadius(double u) { return 4.75 * u; }
inline double BullseyeRadius(const Bullseye &b) { return (b.centre / 2 + 4) * b.u; }

// Distance from the centre's edge, in u.
inline double RingDistance(const Bullseye &b, double x, double y) {
    return std::hypot(x - b.cx, y - b.cy) / b.u - b.centre / 2;
}

inline bool DarkAt(const Bullseye &b, double x, double y) {
    const double r = RingDistance(b, x, y);
    if (r < 0 || r >= 4 + b.dark) return false;
    return std::fmod(r, 2.0) < b.dark;
}

// Paints the bulls-eyes with their pixel coverage (16 x 16 samples per pixel near an edge).
inline void PaintBullseyes(vexo_test::GreyImage &img, const std::vector<Bullseye> &eyes, double dark = 30,
                           double light = 220) {
    auto nearEdge = [&](double x, double y) {
        for (const Bullseye &b : eyes) {
            const double r = RingDistance(b, x, y);
            if (r < -1 || r > 7) continue;
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(r - 2 * k) * b.u < 0.75 || std::fabs(r - 2 * k - b.dark) * b.u < 0.75) return true;
            }
        }
        return false;
    };
    auto darkAt = [&](double x, double y) {
        for (const Bullseye &b : eyes)
            if (DarkAt(b, x, y)) return true;
        return false;
    };
    img.Paint([&](int x, int y) {
        if (!nearEdge(x + 0.5, y + 0.5)) return darkAt(x + 0.5, y + 0.5) ? dark : light;
        int n = 0;
        for (int sy = 0; sy < 16; ++sy)
            for (int sx = 0; sx < 16; ++sx) n += darkAt(x + (sx + 0.5) / 16, y + (sy + 0.5) / 16) ? 1 : 0;
        return light + (dark - light) * n / 256.0;
    });
}

// Installs the image as the frame, enables MaxiCode alone and runs the finder framework over
// the region x0..x1, y0..y1 (inclusive). Answers the number of candidates.
inline int RunFinders(vexo_test::GreyImage &img, int x0, int y0, int x1, int y1) {
    img.Install();
    vexo::Pix_InstallFrame(img.Data(), img.Width(), img.Height());
    vexo::g_params.flagsWord[vexo::kSymMaxiCode] = vexo::kFlagEnabled;
    vexo::REGION_QUAD region{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    vexo::Loc_ResetFinders(&region, &region);
    vexo::Loc_RunFinders(&region);
    return vexo::g_maxiFinder.count;
}

inline int RunWholeImage(vexo_test::GreyImage &img) {
    return RunFinders(img, 0, 0, img.Width() - 1, img.Height() - 1);
}

}  // namespace maxitest
