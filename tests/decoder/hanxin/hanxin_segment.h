// A traced edge segment from a to b (1/16 pixel), as the Han Xin grid tests hand them in.
#pragma once

#include "hanxin/cscn_symbol.h"
#include "toolkit/geometry.h"

namespace hanxin_test {

inline vexo::CSCN_EDGE_SEGMENT EdgeSegment(vexo::GEO_POINT a, vexo::GEO_POINT b) {
    vexo::CSCN_EDGE_SEGMENT s{};
    s.x0 = a.x;
    s.y0 = a.y;
    s.x1 = b.x;
    s.y1 = b.y;
    vexo::Geo_LineThroughPoints(&a, &b, &s.line);
    s.valid = 1;
    return s;
}

}  // namespace hanxin_test
