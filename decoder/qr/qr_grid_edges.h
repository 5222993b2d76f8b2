// Grid placement from the symbol's own module edges: the known modules (finders, separators,
// timing, quiet zone) are sampled across each edge where they change colour, each edge is
// located at its half-contrast crossing, and the measured edges, each known to lie on a
// module boundary, give the affine grid by least squares.
#pragma once

#include "core/types.h"
#include "toolkit/perspective.h"

namespace vexo {

// Module indices (centres at whole numbers) to 1/16 pixel:
// X = (c0 u + c1 v + c2) / D, Y = (c3 u + c4 v + c5) / D, D = c6 u + c7 v + c8.
struct QR_EDGE_MAP {
    f64 c[9];
};

// A known module of a symbol of side modules: 1 light, -1 dark, 0 not known. u and v run
// from -1 to side (the quiet zone's first ring).
using QrKnownModuleFn = i32 (*)(i32 u, i32 v, i32 side);

// Measures the edges of the known modules through map and replaces it by the affine grid
// they place, taking the edges within each reach of the finders (centres in modules) in
// turn, the farther ones through the grid the nearer placed: 1 when enough edges along both axes were found (*moved the largest
// move, in modules, of the symbol's corner modules), else 0 (map unchanged).
i32 QR_FitGridToEdges(QR_EDGE_MAP *map, i32 side, QrKnownModuleFn known, const f64 (*finders)[2], i32 finderCount,
                      const f64 *reaches, i32 reachCount, f64 *moved, i32 *kept);

// Micro QR of side modules: the grid its finder, timing patterns and quiet zone place,
// measured from each of count starting grids (module indices to 1/16 pixel); the one whose
// fit keeps the most edges goes into out. 1 when it moved its start by a tenth of a module
// or more.
i32 MQR_PlaceGridByEdges(const PERSPECTIVE *starts, i32 count, i32 side, PERSPECTIVE *out);

}  // namespace vexo
