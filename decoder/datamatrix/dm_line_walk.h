// Two walks the Data Matrix locating code shares: the integer line walk between two pixels
// and the maximal strict runs of a sample sequence.
#pragma once

#include "core/types.h"
#include "toolkit/geometry.h"

namespace vexo {

// Point k of the integer walk from p towards q over L = max(|dx|, |dy|) steps: the major
// coordinate moves by one per point and the minor one by its own rounded error term.
inline GEO_POINT DM_WalkPoint(GEO_POINT p, GEO_POINT q, i32 l, i32 k) {
    const i64 dx = static_cast<i64>(q.x) - p.x, dy = static_cast<i64>(q.y) - p.y;
    const i64 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const i64 ox = (2 * k * ax + l) / (2 * static_cast<i64>(l));
    const i64 oy = (2 * k * ay + l) / (2 * static_cast<i64>(l));
    return GEO_POINT{static_cast<i32>(p.x + (dx < 0 ? -ox : ox)), static_cast<i32>(p.y + (dy < 0 ? -oy : oy))};
}

// DM_WalkPoint's points k = 1, 2, ... in turn, without a division a point: a coordinate's
// offset is floor((2 k a + l) / 2 l), whose remainder grows by 2 a a step (a <= l), so the
// coordinate moves by one when the remainder passes 2 l. A length cut to 32 bits (a > l)
// takes DM_WalkPoint itself.
struct DM_LINE_STEPPER {
    GEO_POINT p, q;
    i32 l, k = 0;
    i64 twiceX, twiceY, l2, rx, ry;
    i32 sx, sy, x, y;
    bool stepped;
    DM_LINE_STEPPER(GEO_POINT from, GEO_POINT to, i32 length)
        : p(from),
          q(to),
          l(length),
          twiceX(2 * (to.x < from.x ? static_cast<i64>(from.x) - to.x : static_cast<i64>(to.x) - from.x)),
          twiceY(2 * (to.y < from.y ? static_cast<i64>(from.y) - to.y : static_cast<i64>(to.y) - from.y)),
          l2(2 * static_cast<i64>(length)),
          rx(length),
          ry(length),
          sx(to.x < from.x ? -1 : 1),
          sy(to.y < from.y ? -1 : 1),
          x(from.x),
          y(from.y),
          stepped(length > 0 && twiceX <= l2 && twiceY <= l2) {}
    GEO_POINT Next() {
        ++k;
        if (!stepped) return DM_WalkPoint(p, q, l, k);
        rx += twiceX;
        ry += twiceY;
        if (rx >= l2) rx -= l2, x += sx;
        if (ry >= l2) ry -= l2, y += sy;
        return GEO_POINT{x, y};
    }
};

inline i32 DM_ChebyshevLength(GEO_POINT p, GEO_POINT q) {
    const i64 dx = static_cast<i64>(q.x) - p.x, dy = static_cast<i64>(q.y) - p.y;
    const i64 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const i64 l = ax > ay ? ax : ay;
    return l > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(l);
}

// Calls run(first, last, amplitude, rising) for every maximal strict ascent and descent of
// s[0..n); two equal neighbours end a run and are stepped over.
template <typename Fn>
void DM_ForEachRun(const u8 *s, i32 n, Fn run) {
    i32 i = 0;
    while (i + 1 < n) {
        if (s[i + 1] == s[i]) {
            ++i;
            continue;
        }
        const bool rising = s[i + 1] > s[i];
        i32 j = i + 1;
        while (j + 1 < n && (rising ? s[j + 1] > s[j] : s[j + 1] < s[j])) ++j;
        run(i, j, rising ? s[j] - s[i] : s[i] - s[j], rising);
        i = j;
    }
}

}  // namespace vexo
