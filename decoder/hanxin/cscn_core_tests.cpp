// Han Xin core tests on the installed image.
#include "hanxin/cscn_core_tests.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pixel.h"

namespace vexo {
namespace {

constexpr i32 kRunTolerance = 8;
constexpr i32 kWalkSteps = 100;
constexpr i32 kWalkRatio = 153;  // 1024ths: the level a walk may drift from the centre's

i32 Pix(i32 x, i32 y) { return g_image.data[static_cast<i64>(y) * g_image.width + x]; }

// From index `from` towards `end` (step 1 or -1; the pixel at `end` is not looked at), the
// first whose pixel leaves the run of base, else `end`; line[k * stride] is pixel k. A pointer
// walk: a bar's long run costs no row product a pixel.
i32 RunEnd(const u8 *line, i64 stride, i32 from, i32 end, i32 step, i32 base, i32 polarity) {
    i32 i = from;
    // A stop is a pixel below lo (polarity 2) or above hi (otherwise).
    const i32 lo = base - kRunTolerance;
    const i32 hi = base + kRunTolerance;
#if defined(__SSE2__)
    // Along a row sixteen pixels a compare: a recentre's row runs are some twenty pixels on
    // average, and a flat area's reach the frame's edge. Only whole blocks between from and
    // end are read.
    if (stride == 1) {
        // A pixel stops the run where min(p, lo - 1) is p (below lo) or max(p, hi + 1) is p.
        if (polarity == 2 ? lo <= 0 : hi >= 255) return end;
        const __m128i t = _mm_set1_epi8(static_cast<char>(polarity == 2 ? lo - 1 : hi + 1));
        auto stops = [&](const u8 *p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i x = polarity == 2 ? _mm_min_epu8(v, t) : _mm_max_epu8(v, t);
            return static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)));
        };
        if (step > 0) {
            for (; i + 16 <= end; i += 16)
                if (const u32 m = stops(line + i); m != 0) return i + __builtin_ctz(m);
        } else {
            for (; i - 16 >= end; i -= 16)
                if (const u32 m = stops(line + i - 15); m != 0) return i - 15 + (31 - __builtin_clz(m));
        }
    }
#endif
    const u8 *q = line + i * stride;
    const i64 d = step * stride;
    // Four pixels a turn while four are left: a pixel costs its load, a comparison and a
    // branch, and the index is worked out once, where the run stops.
    i32 left = (end - i) * step;
    if (polarity == 2) {
        for (; left >= 4; left -= 4, q += 4 * d) {
            if (q[0] < lo) return end - left * step;
            if (q[d] < lo) return end - (left - 1) * step;
            if (q[2 * d] < lo) return end - (left - 2) * step;
            if (q[3 * d] < lo) return end - (left - 3) * step;
        }
        while (left != 0 && *q >= lo) --left, q += d;
    } else {
        for (; left >= 4; left -= 4, q += 4 * d) {
            if (q[0] > hi) return end - left * step;
            if (q[d] > hi) return end - (left - 1) * step;
            if (q[2 * d] > hi) return end - (left - 2) * step;
            if (q[3 * d] > hi) return end - (left - 3) * step;
        }
        while (left != 0 && *q <= hi) --left, q += d;
    }
    return end - left * step;
}

// Whether a is at least as dark (polarity 2: bright) as b.
bool AtLeast(i32 a, i32 b, i32 polarity) { return polarity == 2 ? a >= b : a <= b; }

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// One step of a walk: from value v at (c, d) over `count` pixels across the walk, starting
// `reach` pixels before c. Answers the extreme value and the index it ends at.
i32 CrossExtreme(i32 v, i32 count, i32 reach, bool vertical, i32 c, i32 d, i32 polarity, i32 *at) {
    i32 r = v;
    i32 n = 0;
    for (i32 k = 0; k < count; ++k) {
        const i32 p = vertical ? Pix(c - reach + k, d) : Pix(c, d - reach + k);
        if (AtLeast(p, r, polarity)) {
            r = p;
            ++n;
        }
    }
    *at = (vertical ? c : d) - reach + n;
    return r;
}

// Steps of one walk from the centre; dx, dy one of the four directions.
i32 Walk(i32 x, i32 y, i32 dx, i32 dy, i32 polarity, i32 level, i32 reach) {
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    const bool vertical = dx == 0;
    i32 c = x;
    i32 d = y;
    i32 v = Pix(x, y);
    i32 steps = 0;
    while (steps < kWalkSteps) {
        i32 across = 0;
        // A vertical step looks at 2 reach + 1 pixels of its row (five), a horizontal one at
        // 2 reach of its column (four).
        const i32 r = vertical ? CrossExtreme(v, 2 * reach + 1, reach, true, c, d, polarity, &across)
                               : CrossExtreme(v, 2 * reach, reach, false, c, d, polarity, &across);
        if (!AtLeast(r, level, polarity)) break;
        ++steps;
        if (vertical) {
            d += dy;
            c = across;
            if (c <= 3) c += 2;
            if (c >= w - 4) c -= 2;
            c = Clamp(c, 2, w - 3);
        } else {
            c += dx;
            d = across;
            if (d <= 3) d += 2;
            if (d >= h - 4) d -= 2;
            d = Clamp(d, 2, h - 2);
        }
        v = Pix(c, d);
        if ((dy < 0 && d <= 3) || (dy > 0 && d >= h - 4) || (dx < 0 && c <= 3) || (dx > 0 && c >= w - 4)) break;
    }
    return steps;
}

}  // namespace

POINT_I32 CSCN_RecentreInRun(i32 x, i32 y, i32 polarity) {
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    if (g_image.data == nullptr || x < 3 || x >= w - 2 || y < 3 || y >= h - 2) return {x, y};
    const i32 b = Pix(x, y);
    const i64 stride = g_image.width;
    const u8 *const column = g_image.data + x;
    const i32 top = RunEnd(column, stride, y - 1, 2, -1, b, polarity);
    const i32 bottom = RunEnd(column, stride, y + 1, h - 2, 1, b, polarity);
    const i32 cy = (top + bottom) >> 1;
    const u8 *const row = g_image.data + static_cast<i64>(cy) * stride;
    const i32 left = RunEnd(row, 1, x - 1, 2, -1, b, polarity);
    const i32 right = RunEnd(row, 1, x + 1, w - 2, 1, b, polarity);
    return {(left + right) >> 1, cy};
}

i32 CSCN_CoreCompact(i32 x, i32 y, i32 polarity, i32 limit, i32 width) {
    const i32 w = g_image.width;
    const i32 h = g_image.height;
    if (g_image.data == nullptr || x <= 3 || x >= w - 4 || y <= 3 || y >= h - 4) return 0;
    const i32 level = Pix(x, y) * 1024 / (1024 - kWalkRatio);
    i32 walks[4];
    const auto compact = [&](i32 reach, i32 *longest) {
        walks[0] = Walk(x, y, 0, -1, polarity, level, reach);
        walks[1] = Walk(x, y, 0, 1, polarity, level, reach);
        walks[2] = Walk(x, y, -1, 0, polarity, level, reach);
        walks[3] = Walk(x, y, 1, 0, polarity, level, reach);
        i32 over = 0;
        *longest = 0;
        for (const i32 s : walks) {
            over += s > limit ? 1 : 0;
            *longest = s > *longest ? s : *longest;
        }
        if (over > 0) return over;
        const i32 v = walks[0] + walks[1];
        const i32 s = walks[2] + walks[3];
        const i32 small = v < s ? v : s;
        const i32 large = v < s ? s : v;
        return small == 0 || 25 * small >= 10 * large ? 0 : -1;
    };
    i32 longest = 0;
    const i32 over = compact(2, &longest);
    if (over == 0) return 1;
    // Under 2.5 px a module (the hit spans seven) two pixels aside lie over the light band
    // beside the core, in the pattern's arm: one walk then runs out along the arm to the
    // pattern's edge, 5.5 modules from the centre, just past the limit. Such a core is
    // walked again one pixel aside. A walk that runs further is no core's.
    if (width <= 0 || 2 * width >= 5 * 7 || over != 1 || 4 * longest > 4 * limit + width) return 0;
    return compact(1, &longest) == 0 ? 1 : 0;
}

}  // namespace vexo
