// A finder ring's corners measured again from its edges, for symbols of small modules whose
// grid the finders' first corners leave a fraction of a module off.
#pragma once

#include "core/types.h"
#include "toolkit/geometry.h"

namespace vexo {

// Edge points measured on each side of a finder ring, at most.
inline constexpr i32 kQrRingSidePoints = 9;

// Moves the four corners of a finder's dark ring (on the ring's centre line, six modules
// apart, in cyclic order; 1/4 pixel) to where the ring's edges put them: on short lines
// across each side the dark ring's two edges are placed at the half-contrast crossing
// between samples (the ring's middle lies between them whatever the ink's spread), a line
// is fitted to each side's middles and neighbouring lines are crossed. darkOnLight 0 reads
// a light ring on dark ground. 1 with the corners moved; 0 (corners untouched) when a side
// gives too few points or a corner would move by more than a module and a half.
i32 QR_FitRingCorners(GEO_POINT corners[4], i32 darkOnLight);

}  // namespace vexo
