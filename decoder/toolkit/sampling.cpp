#include "toolkit/sampling.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/arena.h"
#include "core/pixel.h"
#include "toolkit/digital_line.h"

namespace vexo {

namespace {

i64 Abs64(i64 v) { return v < 0 ? -v : v; }
i32 Sign64(i64 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
i64 Max64(i64 a, i64 b) { return a > b ? a : b; }
i64 Min64(i64 a, i64 b) { return a < b ? a : b; }

using U8x8 = u8 __attribute__((vector_size(8)));
using U8x16 = u8 __attribute__((vector_size(16)));
using U16x8 = u16 __attribute__((vector_size(16)));

i32 TruncFloat(float v) {
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<i32>(v);
}

// Error-term walk over the rasterised segment: point k after k calls of Next().
struct LineWalk {
    i64 x;
    i64 y;
    i64 length;  // L = max(|dx|, |dy|)
    i32 sx;
    i32 sy;
    bool xMajor;
    i64 twoMinor;
    i64 err;

    LineWalk(i64 x0, i64 y0, i64 x1, i64 y1) : x(x0), y(y0) {
        const i64 dx = x1 - x0;
        const i64 dy = y1 - y0;
        sx = Sign64(dx);
        sy = Sign64(dy);
        xMajor = Abs64(dx) >= Abs64(dy);
        length = xMajor ? Abs64(dx) : Abs64(dy);
        twoMinor = 2 * (xMajor ? Abs64(dy) : Abs64(dx));
        err = -length;
    }

    void Next() {
        if (xMajor) {
            x += sx;
        } else {
            y += sy;
        }
        err += twoMinor;
        if (err >= 0) {
            if (xMajor) {
                y += sy;
            } else {
                x += sx;
            }
            err -= 2 * length;
        }
    }
};

LineWalk WalkOf(const GEO_POINT *p, const GEO_POINT *q) { return LineWalk(p->x, p->y, q->x, q->y); }

bool FrameHas(i64 x, i64 y) {
    return g_frame.data != nullptr && x >= 0 && y >= 0 && x < static_cast<i64>(g_frame.width) &&
           y < static_cast<i64>(g_frame.height);
}

i32 FramePixel(i64 x, i64 y) { return g_frame.data[y * static_cast<i64>(g_frame.width) + x]; }

bool ImageHas(i64 x, i64 y, i64 width, i64 height) { return x >= 0 && y >= 0 && x < width && y < height; }

bool Frame16Has(i64 x, i64 y) {
    return g_frame.data != nullptr && x >= 0 && y >= 0 && x < 16 * static_cast<i64>(g_frame.width) &&
           y < 16 * static_cast<i64>(g_frame.height);
}

// A sampler's visit that stores each sample: the axis walk fills its buffer in runs.
struct StoreSamples {
    u8 *out;
    void operator()(i64 k, i32 v) const { out[k] = static_cast<u8>(v); }
};

// Walk16 on a row or a column from a whole pixel, where nearly every caller's lines lie: the
// numerators below put every point on a whole pixel (x = x0 + 16k, or y = y0 - 16k up a
// column), except down a column, where point k >= 1 lies a sixteenth above pixel y0 + k
// (the y numerator starts at -L there), so the samples are read straight from the frame
// with the bilinear sampler's own bounds (a point reads when its pixel has a right and a
// lower neighbour, else 128) and its weights (16 and 240 sixteenths of the two pixels).
template <class Visit>
[[gnu::noinline]] void WalkAxis16(i32 x0, i32 y0, i64 dx, i64 dy, i64 count, Visit visit) {
    const u8 *data = g_frame.data;
    const i64 width = g_frame.width;
    const i64 xLast = g_frame.width >= 2 ? g_frame.width - 2 : -1;
    const i64 yLast = g_frame.height >= 2 ? g_frame.height - 2 : -1;
    const i64 x = x0 >> 4;
    const i64 y = y0 >> 4;
    // The walk moves one way along one axis, so the points that read are one run [a, b):
    // those are read without a test, the rest are 128.
    const bool row = dy == 0;
    const i64 fixed = row ? y : x, fixedLast = row ? yLast : xLast;
    const i64 start = row ? x : y, last = row ? xLast : yLast;
    const i64 step = row ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
    // (Down a column point k >= 1 reads row y + k - 1: one point more than the rows give.)
    const bool down = !row && step > 0;
    i64 a = 0, b = 0;
    if (fixed >= 0 && fixed <= fixedLast && start >= 0 && start <= last + 1) {
        a = step > 0 ? 0 : start - last;
        b = step > 0 ? last - start + 1 + (down && start <= last ? 1 : 0) : start + 1;
        a = Min64(Max64(a, 0), count);
        b = Min64(Max64(b, a), count);
    }
    const u8 *p = data + y * width + x;
    if constexpr (std::is_same_v<Visit, StoreSamples>) {
        u8 *const out = visit.out;
        if (a > 0) std::memset(out, 128, static_cast<size_t>(a));
        if (row && step > 0) {
            if (b > a) std::memcpy(out + a, p + a, static_cast<size_t>(b - a));
        } else if (row) {
            // Leftwards: sixteen bytes a time, reversed.
            i64 k = a;
            for (; k + 16 <= b; k += 16) {
                U8x16 v;
                std::memcpy(&v, p - k - 15, sizeof v);
                v = __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
                std::memcpy(out + k, &v, sizeof v);
            }
            for (; k < b; ++k) out[k] = p[-k];
        } else if (step < 0) {
            for (i64 k = a; k < b; ++k) out[k] = p[-k * width];
        } else if (a < b) {
            // Down a column, eight points a time: the nine pixels they read, the upper ones
            // and the lower ones (the same shifted by one) widened, and their blend
            // (16 u + 240 l) >> 8 = (u + 15 l) >> 4. A run of nine points or more ends with
            // eight that overlap the ones before.
            out[0] = p[0];
            const auto eight = [&](i64 k) {
                const u8 *q = p + (k - 1) * width;
                U8x16 v{};
                for (int j = 0; j < 9; ++j) v[j] = q[j * width];
                const U16x8 upper = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), U16x8);
                const U16x8 lower = __builtin_convertvector(__builtin_shufflevector(v, v, 1, 2, 3, 4, 5, 6, 7, 8), U16x8);
                const U8x8 blend = __builtin_convertvector((upper + lower * 15) >> 4, U8x8);
                std::memcpy(out + k, &blend, sizeof blend);
            };
            if (b >= 9) {
                for (i64 k = 1; k < b - 8; k += 8) eight(k);
                eight(b - 8);
            } else {
                for (i64 k = 1; k < b; ++k) out[k] = static_cast<u8>((p[(k - 1) * width] + 15 * p[k * width]) >> 4);
            }
        }
        if (b < count) std::memset(out + b, 128, static_cast<size_t>(count - b));
        return;
    }
    for (i64 k = 0; k < a; ++k) visit(k, 128);
    if (row) {
        if (step > 0) {
            for (i64 k = a; k < b; ++k) visit(k, p[k]);
        } else {
            for (i64 k = a; k < b; ++k) visit(k, p[-k]);
        }
    } else if (step < 0) {
        for (i64 k = a; k < b; ++k) visit(k, p[-k * width]);
    } else if (a < b) {
        // Down a column (a = 0) point k >= 1 blends rows y + k - 1 and y + k: its lower pixel
        // is the next point's upper one.
        i32 upper = p[0];
        visit(0, upper);
        for (i64 k = 1; k < b; ++k) {
            const i32 lower = p[k * width];
            visit(k, (16 * upper + 240 * lower) >> 8);
            upper = lower;
        }
    }
    for (i64 k = b; k < count; ++k) visit(k, 128);
}

// Walk16's points off the axes (count >= 8, L < 2^20), a chunk's points first and then one
// call to sample them: lanes instead of two 64-bit divisions and a call per point. The
// numerators n + 32 d k are whole numbers below 2^42 (|d| <= L, k < L / 16), exact in double
// precision as is 2 L, so the rounded quotient lies nearer to the exact one than any
// fraction n / 2 L does to a whole number and truncates as the integer division does.
template <class Visit>
[[gnu::noinline]] void WalkChunks16(i32 x0, i32 y0, i64 dx, i64 dy, i64 length, i64 count, Visit visit) {
    const i64 nx = dx > 0 ? length : -length;
    const i64 ny = nx;
    constexpr i32 kChunk = 64;
    i32 xs[kChunk], ys[kChunk];
    u8 samples[kChunk];
    const f64 twoL = static_cast<f64>(2 * length), fx = static_cast<f64>(nx), fy = static_cast<f64>(ny);
    const f64 stepX = static_cast<f64>(32 * dx), stepY = static_cast<f64>(32 * dy);
    for (i64 k0 = 0; k0 < count; k0 += kChunk) {
        const i32 n = static_cast<i32>(Min64(kChunk, count - k0));
        const i32 first = static_cast<i32>(k0);
        for (i32 j = 0; j < n; ++j) {
            const f64 k = static_cast<f64>(first + j);
            xs[j] = x0 + static_cast<i32>((fx + k * stepX) / twoL);
            ys[j] = y0 + static_cast<i32>((fy + k * stepY) / twoL);
        }
        // The storing sampler's chunk goes straight to its buffer.
        if constexpr (std::is_same_v<Visit, StoreSamples>) {
            g_frame.sampleBilinearMany(xs, ys, n, 128, visit.out + k0);
        } else {
            g_frame.sampleBilinearMany(xs, ys, n, 128, samples);
            for (i32 j = 0; j < n; ++j) visit(k0 + j, samples[j]);
        }
    }
}

// Bilinear samples one pixel apart along the major axis between 1/16-pixel ends; calls
// visit(k, sample) for k < min(L >> 4, limit) and returns that count.
template <class Visit>
i32 Walk16(i32 x0, i32 y0, i32 x1, i32 y1, i64 limit, Visit visit) {
    if (!Frame16Has(x0, y0) || !Frame16Has(x1, y1)) return 0;
    const i64 dx = static_cast<i64>(x1) - x0;
    const i64 dy = static_cast<i64>(y1) - y0;
    const i64 length = Max64(Abs64(dx), Abs64(dy));
    if (length == 0) return 0;
    const i64 count = Min64(length >> 4, limit);
    if (count > 0 && (x0 & 15) == 0 && (y0 & 15) == 0 && (dx == 0 || dy == 0)) {
        WalkAxis16(x0, y0, dx, dy, count, visit);
        return static_cast<i32>(count);
    }
    i64 nx = dx > 0 ? length : -length;
    i64 ny = nx;
    if (count >= 8 && length < (i64{1} << 20)) {
        WalkChunks16(x0, y0, dx, dy, length, count, visit);
        return static_cast<i32>(count);
    }
    for (i64 k = 0; k < count; ++k) {
        const i32 x = static_cast<i32>(x0 + nx / (2 * length));
        const i32 y = static_cast<i32>(y0 + ny / (2 * length));
        visit(k, g_frame.sampleBilinear(x, y, 128));
        nx += 32 * dx;
        ny += 32 * dy;
    }
    return count > 0 ? static_cast<i32>(count) : 0;
}

// Caller-image samples of points first .. last of the segment (0 <= first, last <= L; at
// most limit), reading outside points through outside(previous). Returns the number visited.
// kPoints false: visit ignores the point's coordinates.
template <bool kPoints = true, class Outside, class Visit>
i32 WalkImage(const u8 *image, LineWalk w, i64 first, i64 last, i64 limit, Outside outside, Visit visit) {
    // Every point lies in the box of the segment's two ends: with both ends in the image no
    // point needs the bounds test.
    const i64 minor = w.twoMinor / 2;
    const i64 endX = w.x + w.sx * (w.xMajor ? w.length : minor);
    const i64 endY = w.y + w.sy * (w.xMajor ? minor : w.length);
    // The image's sides read once for both ends: inlined into long routines, the two tests
    // otherwise read them again.
    const i64 width = g_image.width, height = g_image.height;
    const bool inside = ImageHas(w.x, w.y, width, height) && ImageHas(endX, endY, width, height);
    for (i64 k = 0; k < first; ++k) w.Next();
    const i64 n = last - first + 1 < limit ? last - first + 1 : limit;
    if (n <= 0) return 0;
    // The walk's steps as offsets into the image: a major step always, a minor one where the
    // error turns non-negative (no multiply and no test of the major axis per point).
    const i64 majorStep = w.xMajor ? w.sx : w.sy * width;
    const i64 minorStep = w.xMajor ? w.sy * width : w.sx;
    const i64 majorX = w.xMajor ? w.sx : 0, majorY = w.xMajor ? 0 : w.sy;
    const i64 minorX = w.xMajor ? 0 : w.sx, minorY = w.xMajor ? w.sy : 0;
    i64 at = w.y * width + w.x, x = w.x, y = w.y, err = w.err;
    auto step = [&] {
        err += w.twoMinor;
        const bool turn = err >= 0;
        at += majorStep + (turn ? minorStep : 0);
        x += majorX + (turn ? minorX : 0);
        y += majorY + (turn ? minorY : 0);
        err -= turn ? 2 * w.length : 0;
    };
    if (inside) {
        if (w.twoMinor == 0 && err < 0) {
            // Along a row or a column the error never turns: the offset moves by the major
            // step alone (a row's samples are the image's bytes in order).
            if (majorX == 1) {
                for (i64 k = 0; k < n; ++k) visit(k, image[at + k], x + k, y);  // major step 1
            } else {
                for (i64 k = 0; k < n; ++k) visit(k, image[at + k * majorStep], x + k * majorX, y + k * majorY);
            }
            return static_cast<i32>(n);
        }
        for (i64 k = 0; k < n; ++k) {
            visit(k, image[at], x, y);
            step();
        }
        return static_cast<i32>(n);
    }
    // The offset is read only where the point lies in the image. A step moves each coordinate
    // by at most one, so from a point inside, as many steps as the point lies from the edges
    // it moves towards stay inside and are read without the test.
    const i64 wi = g_image.width > 0 ? g_image.width : 0;
    const i64 hi = g_image.height > 0 ? g_image.height : 0;
    const i64 far = n;
    i32 previous = 128;
    bool entered = false;
    for (i64 k = 0; k < n;) {
        if (static_cast<u64>(x) >= static_cast<u64>(wi) || static_cast<u64>(y) >= static_cast<u64>(hi)) {
            const i32 v = outside(previous);
            if constexpr (!kPoints) {
                // Both coordinates move one way, so the points inside are one run: past it
                // every point lies outside and reads outside's value again (outside(v) == v).
                if (entered) {
                    for (; k < n; ++k) visit(k, v, x, y);
                    return static_cast<i32>(n);
                }
                // Before the run, the points whose major coordinate has yet to reach the
                // image lie outside: skipped at once, their turns counted from the error
                // term, which stays in [-2 L, 0).
                const i64 major = w.xMajor ? x : y, size = w.xMajor ? wi : hi, sign = w.xMajor ? w.sx : w.sy;
                i64 d = major < 0 && sign > 0 ? -major : (major >= size && sign < 0 ? major - size + 1 : 0);
                d = d < n - k ? d : n - k;
                if (d > 1 && w.length > 0) {
                    for (const i64 stop = k + d; k < stop; ++k) visit(k, v, x, y);
                    const i64 turns = (err + w.twoMinor * d + 2 * w.length) / (2 * w.length);
                    err += w.twoMinor * d - 2 * w.length * turns;
                    at += majorStep * d + minorStep * turns;
                    x += majorX * d + minorX * turns;
                    y += majorY * d + minorY * turns;
                    previous = v;
                    continue;
                }
            }
            visit(k, v, x, y);
            previous = v;
            step();
            ++k;
            continue;
        }
        const i64 roomX = w.sx > 0 ? wi - 1 - x : (w.sx < 0 ? x : far);
        const i64 roomY = w.sy > 0 ? hi - 1 - y : (w.sy < 0 ? y : far);
        const i64 room = roomX < roomY ? roomX : roomY;
        const i64 end = n - k <= room ? n : k + room + 1;
        entered = true;
        if constexpr (!kPoints) {
            // Inside the image a point is its offset: the run steps the offset alone and takes
            // the point from it before its last step, which may leave the image.
            if (end - k >= 2) {
                for (; k < end - 1; ++k) {
                    previous = image[at];
                    visit(k, previous, x, y);
                    err += w.twoMinor;
                    const bool turn = err >= 0;
                    at += majorStep + (turn ? minorStep : 0);
                    err -= turn ? 2 * w.length : 0;
                }
                y = at / width;
                x = at - y * width;
            }
        }
        for (; k < end; ++k) {
            previous = image[at];
            visit(k, previous, x, y);
            step();
        }
    }
    return static_cast<i32>(n);
}

i32 RepeatPrevious(i32 previous) { return previous; }
i32 White(i32) { return 255; }

i32 StepOffsets(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 maxCount, i32 step, i64 length,
                bool pixelPairs) {
    if (p == nullptr || q == nullptr || out == nullptr || maxCount <= 0 || step <= 0) return 0;
    const i64 dx = static_cast<i64>(q->x) - p->x;
    const i64 dy = static_cast<i64>(q->y) - p->y;
    const i64 major = Max64(Abs64(dx), Abs64(dy));
    if (major <= 0) return 0;
    const i64 limit = length > 0 ? 16 * length : major;
    out[0] = GEO_POINT{0, 0};
    if (step >= limit) return 1;
    const i64 gx = Abs64(dx) * 1024 / major;
    const i64 gy = Abs64(dy) * 1024 / major;
    const i64 stride = g_image.width;
    i32 written = 1;
    for (i64 k = 1; k * step < limit && written < maxCount; ++k) {
        const i64 ox = Sign64(dx) * ((k * step * gx) >> 10);
        const i64 oy = Sign64(dy) * ((k * step * gy) >> 10);
        out[written++] = pixelPairs ? GEO_POINT{Geo_SaturateToI32(ox), Geo_SaturateToI32(ox + oy * stride)}
                                    : GEO_POINT{Geo_SaturateToI32(ox), Geo_SaturateToI32(oy)};
    }
    return written;
}

// One clipping step's candidate on column bx or row by, measured from the base.
struct ClipPoint {
    i64 x;
    i64 y;
};

bool ClipAgainst(ClipPoint *point, const ClipPoint &base, i64 width, i64 height) {
    const ClipPoint start = *point;
    ClipPoint cur = start;
    bool columnUsed = false;
    for (int round = 0; round < 4; ++round) {
        if (cur.x < 0 || cur.x >= width) {
            if (columnUsed || start.x == base.x) return false;
            const i64 bx = cur.x < 0 ? 0 : width - 1;
            cur = {bx, base.y + Abs64(bx - base.x) * (start.y - base.y) / Abs64(start.x - base.x)};
            columnUsed = true;
        }
        if (cur.y < 0 || cur.y >= height) {
            if (start.y == base.y) return false;
            const i64 by = cur.y < 0 ? 0 : height - 1;
            cur = {base.x + Abs64(by - base.y) * (start.x - base.x) / Abs64(start.y - base.y), by};
        }
        if (cur.x >= 0 && cur.x < width && cur.y >= 0 && cur.y < height) {
            *point = cur;
            return true;
        }
    }
    return false;
}

i32 RoundHalfAway(i64 num, i64 den) { return Geo_SaturateToI32((num + (num < 0 ? -den / 2 : den / 2)) / den); }

}  // namespace

i32 Geo_InFrame(i32 x, i32 y) {
    return x >= 0 && y >= 0 && x < static_cast<i64>(g_frame.width) && y < static_cast<i64>(g_frame.height);
}

i32 Geo_InFrame4(i32 x, i32 y) {
    return x >= 0 && y >= 0 && x < 4 * static_cast<i64>(g_frame.width) && y < 4 * static_cast<i64>(g_frame.height);
}

i32 Geo_InFrame16(i32 x, i32 y) {
    return x >= 0 && y >= 0 && x < 16 * static_cast<i64>(g_frame.width) && y < 16 * static_cast<i64>(g_frame.height);
}

i32 Geo_PixelOrDefault(i32 x, i32 y, i32 dflt) { return FrameHas(x, y) ? FramePixel(x, y) : dflt; }

i32 Geo_Lerp1024(const GEO_LERP *lerp) {
    if (lerp == nullptr) return 0;
    return Geo_SaturateToI32(lerp->a + (static_cast<i64>(lerp->b) - lerp->a) * lerp->t / 1024);
}

i32 Geo_StepTowards(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 d) {
    if (p == nullptr || q == nullptr || out == nullptr) return 0;
    const GEO_POINT from = *p;
    const i64 dx = static_cast<i64>(q->x) - from.x;
    const i64 dy = static_cast<i64>(q->y) - from.y;
    if (dx == 0 && dy == 0) {
        *out = from;
        return 0;
    }
    const double squares =
        static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy);
    const double root = std::sqrt(squares + 0.5);
    const i64 length = root >= 2147483647.0 ? INT32_MAX : static_cast<i64>(root);
    const float fl = static_cast<float>(length);
    const float nx = static_cast<float>((length >> 1) + d * dx);
    const float ny = static_cast<float>((length >> 1) + d * dy);
    const float qx = nx / fl;
    const float qy = ny / fl;
    const float x = static_cast<float>(from.x) + qx;
    const float y = static_cast<float>(from.y) + qy;
    *out = GEO_POINT{TruncFloat(x), TruncFloat(y)};
    return static_cast<i32>(length);
}

void Geo_StepTowardsChebyshev(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 d) {
    if (p == nullptr || q == nullptr || out == nullptr) return;
    const GEO_POINT from = *p;
    const i64 dx = static_cast<i64>(q->x) - from.x;
    const i64 dy = static_cast<i64>(q->y) - from.y;
    const i64 length = Max64(Abs64(dx), Abs64(dy));
    if (length == 0) {
        *out = from;
        return;
    }
    const double l = static_cast<double>(length);
    const double x = from.x + static_cast<double>(dx * d) / l;
    const double y = from.y + static_cast<double>(dy * d) / l;
    *out = GEO_POINT{Geo_SaturateToI32(static_cast<i64>(x)), Geo_SaturateToI32(static_cast<i64>(y))};
}

i32 Geo_SegmentStepOffsets(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 maxCount, i32 step) {
    return StepOffsets(p, q, out, maxCount, step, 0, false);
}

i32 Geo_SegmentStepOffsetsWithin(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 maxCount, i32 length,
                                 i32 step) {
    return StepOffsets(p, q, out, maxCount, step, length, false);
}

i32 Geo_SegmentStepPixelOffsets(const GEO_POINT *p, const GEO_POINT *q, GEO_POINT *out, i32 maxCount, i32 length,
                                i32 step) {
    return StepOffsets(p, q, out, maxCount, step, length, true);
}

void Geo_ClipSegment(GEO_POINT *p, GEO_POINT *q, i32 width, i32 height) {
    if (p == nullptr || q == nullptr) return;
    // Beyond this no frame is meant; keeps the candidates' products within 64 bits.
    constexpr i64 kReach = i64{1} << 30;
    // Both ends inside: the segment stays as it is (most calls), without the clip's tests.
    const auto inside = [width, height](const GEO_POINT &v) {
        return static_cast<u32>(v.x) < static_cast<u32>(width) && static_cast<u32>(v.y) < static_cast<u32>(height);
    };
    // (A negative size, cast, lies past the reach too; a size of 0 holds no point.)
    if (static_cast<u32>(width) < kReach && static_cast<u32>(height) < kReach && inside(*p) && inside(*q)) return;
    const bool sane = Abs64(p->x) < kReach && Abs64(p->y) < kReach && Abs64(q->x) < kReach && Abs64(q->y) < kReach &&
                      width < kReach && height < kReach;
    ClipPoint a{p->x, p->y};
    ClipPoint b{q->x, q->y};
    *p = GEO_POINT{0, 0};
    *q = GEO_POINT{0, 0};
    if (!sane || !ClipAgainst(&a, b, width, height) || !ClipAgainst(&b, a, width, height)) return;
    *p = GEO_POINT{static_cast<i32>(a.x), static_cast<i32>(a.y)};
    *q = GEO_POINT{static_cast<i32>(b.x), static_cast<i32>(b.y)};
}

i32 Geo_SampleLineBresenham(i32 x0, i32 y0, i32 x1, i32 y1, u8 *buf, i32 len) {
    if (buf == nullptr || !FrameHas(x0, y0) || !FrameHas(x1, y1)) return 0;
    LineWalk w(x0, y0, x1, y1);
    const i64 count = Min64(len, w.length);
    if (count <= 1) return 0;
    // Both ends in the frame, so every point is: the walk steps a pointer, the major step
    // always and the minor one where the error turns non-negative.
    const i64 width = g_frame.width;
    const i64 majorStep = w.xMajor ? w.sx : w.sy * width;
    const i64 minorStep = w.xMajor ? w.sy * width : w.sx;
    const u8 *p = g_frame.data + w.y * width + w.x;
    i64 err = w.err;
    for (i64 k = 0; k < count; ++k) {
        buf[k] = *p;
        err += w.twoMinor;
        const bool turn = err >= 0;
        p += majorStep + (turn ? minorStep : 0);
        err -= turn ? 2 * w.length : 0;
    }
    return static_cast<i32>(count);
}

i32 Geo_SampleLine(const u8 *image, const GEO_POINT *p, const GEO_POINT *q, u8 *buf, i32 len) {
    if (image == nullptr || p == nullptr || q == nullptr || buf == nullptr) return 0;
    const LineWalk w = WalkOf(p, q);
    if (w.length < 2) return 0;
    return WalkImage<false>(image, w, 1, w.length - 1, len, White,
                            [buf](i64 k, i32 v, i64, i64) { buf[k] = static_cast<u8>(v); });
}

i32 Geo_SampleLineWithCoords(const u8 *image, const GEO_POINT *p, const GEO_POINT *q, u8 *buf, i32 *xs, i32 *ys,
                             i32 len) {
    if (image == nullptr || p == nullptr || q == nullptr || buf == nullptr || xs == nullptr || ys == nullptr) return 0;
    const LineWalk w = WalkOf(p, q);
    if (w.length < 2) return 0;
    return WalkImage(image, w, 1, w.length - 1, len, White, [=](i64 k, i32 v, i64 x, i64 y) {
        buf[k] = static_cast<u8>(v);
        xs[k] = static_cast<i32>(x);
        ys[k] = static_cast<i32>(y);
    });
}

i32 Geo_SampleLineImage(const u8 *image, const GEO_POINT *p, const GEO_POINT *q, u8 *buf, i32 len) {
    if (image == nullptr || p == nullptr || q == nullptr || buf == nullptr) return 0;
    const LineWalk w = WalkOf(p, q);
    if (w.length < 2) return 0;
    return WalkImage<false>(image, w, 0, w.length, len, RepeatPrevious,
                            [buf](i64 k, i32 v, i64, i64) { buf[k] = static_cast<u8>(v); });
}

i32 DM_SampleImageLine(const u8 *image, i32 x0, i32 y0, i32 x1, i32 y1, u8 *out) {
    DigitalLineWalk w(x0, y0, x1, y1);
    for (i64 k = 0; k <= w.n; ++k) {
        if (k > 0) w.Next();
        const bool inside = image != nullptr && w.x >= 0 && w.y >= 0 && w.x < g_image.width && w.y < g_image.height;
        out[k] = inside ? image[w.y * g_image.width + w.x] : 0;
    }
    return static_cast<i32>(w.n + 1);
}

i32 Geo_SampleLineSorted(const u8 *image, const GEO_POINT *p, const GEO_POINT *q, u8 *buf) {
    if (image == nullptr || p == nullptr || q == nullptr || buf == nullptr) return 0;
    const bool xMajor = Abs64(static_cast<i64>(q->x) - p->x) >= Abs64(static_cast<i64>(q->y) - p->y);
    const bool fromQ = xMajor ? q->x < p->x : q->y < p->y;
    const LineWalk w = fromQ ? WalkOf(q, p) : WalkOf(p, q);
    return WalkImage<false>(image, w, 0, w.length, g_image.width, RepeatPrevious,
                            [buf](i64 k, i32 v, i64, i64) { buf[k] = static_cast<u8>(v); });
}

i32 Geo_SampleLine16(i32 x0, i32 y0, i32 x1, i32 y1, u8 *buf, i32 len) {
    if (buf == nullptr || len <= 0) return 0;
    return Walk16(x0, y0, x1, y1, len, StoreSamples{buf});
}

i32 Geo_SampleRay(i32 x0, i32 y0, i32 x1, i32 y1, u8 *buf, i32 len) {
    if (buf == nullptr || !FrameHas(x0, y0)) return 0;
    const i64 dx = static_cast<i64>(x1) - x0;
    const i64 dy = static_cast<i64>(y1) - y0;
    const i64 m = Max64(Abs64(dx), Abs64(dy)) + 1;
    const i64 n = Min64(len, m);
    const i64 gx = Abs64(dx) * 1024 / m;
    const i64 gy = Abs64(dy) * 1024 / m;
    i64 written = 0;
    for (i64 k = 0; k < n; ++k) {
        const i64 x = x0 + Sign64(dx) * ((k * gx) >> 10);
        const i64 y = y0 + Sign64(dy) * ((k * gy) >> 10);
        if (!FrameHas(x, y)) break;
        buf[written++] = static_cast<u8>(FramePixel(x, y));
    }
    return static_cast<i32>(written);
}

i32 Geo_SumLine(i32 x0, i32 y0, i32 x1, i32 y1, u32 *sum) {
    if (!FrameHas(x0, y0) || !FrameHas(x1, y1)) return 0;
    LineWalk w(x0, y0, x1, y1);
    if (w.length == 0) return 0;
    u32 total = 0;
    for (i64 k = 0; k < w.length; ++k) {
        total += static_cast<u32>(FramePixel(w.x, w.y));
        w.Next();
    }
    if (sum != nullptr) *sum = total;
    return static_cast<i32>(w.length);
}

i32 Geo_SumLine16(i32 x0, i32 y0, i32 x1, i32 y1, u32 *sum) {
    u32 total = 0;
    const i32 count = Walk16(x0, y0, x1, y1, INT32_MAX, [&total](i64, i32 v) { total += static_cast<u32>(v); });
    if (count > 0 && sum != nullptr) *sum = total;
    return count;
}

i32 Geo_LineVariation(i32 x0, i32 y0, i32 x1, i32 y1, u32 *sum) {
    if (!FrameHas(x0, y0) || !FrameHas(x1, y1)) return 0;
    LineWalk w(x0, y0, x1, y1);
    if (w.length == 0) return 0;
    u32 total = 0;
    i32 previous = FramePixel(w.x, w.y);
    for (i64 k = 0; k < w.length; ++k) {
        const i32 v = FramePixel(w.x, w.y);
        total += static_cast<u32>(v > previous ? v - previous : previous - v);
        previous = v;
        w.Next();
    }
    if (sum != nullptr) *sum = total;
    return static_cast<i32>(w.length);
}

i32 Geo_LineVariation16(i32 x0, i32 y0, i32 x1, i32 y1, u32 *sum) {
    u32 total = 0;
    i32 previous = -1;
    const i32 count = Walk16(x0, y0, x1, y1, INT32_MAX, [&](i64, i32 v) {
        if (previous >= 0) total += static_cast<u32>(v > previous ? v - previous : previous - v);
        previous = v;
    });
    if (count > 0 && sum != nullptr) *sum = total;
    return count;
}

i32 Geo_RasteriseLine(const GEO_POINT *p, const GEO_POINT *q, POINT_NODE *first, i32 count) {
    if (p == nullptr || q == nullptr || first == nullptr || count <= 0) return 0;
    LineWalk w = WalkOf(p, q);
    if (w.length < 2) return 0;
    i32 written = 0;
    POINT_NODE *node = first;
    for (i64 k = 0; k <= w.length && written < count && node != nullptr; ++k) {
        node->x = static_cast<i32>(w.x);
        node->y = static_cast<i32>(w.y);
        ++written;
        node = node->next;
        w.Next();
    }
    return written;
}

i32 Geo_RasteriseLineXY(const GEO_POINT *p, const GEO_POINT *q, i32 *xs, i32 *ys, i32 count) {
    if (p == nullptr || q == nullptr || xs == nullptr || ys == nullptr || count <= 0) return 0;
    LineWalk w = WalkOf(p, q);
    if (w.length < 2) return 0;
    i32 written = 0;
    w.Next();
    for (i64 k = 1; k < w.length && written < count; ++k) {
        xs[written] = static_cast<i32>(w.x);
        ys[written] = static_cast<i32>(w.y);
        ++written;
        w.Next();
    }
    return written;
}

i32 Geo_BresenhamOffsets(SEGMENT_OFFSETS *s) {
    if (s == nullptr || s->out == nullptr) return 0;
    LineWalk w(s->x0, s->y0, s->x1, s->y1);
    const i64 n = Min64(s->maxCount, w.length);
    if (n < 2) return 0;
    for (i64 k = 0; k < n; ++k) {
        s->out[k] = GEO_POINT{static_cast<i32>(w.x - s->x0), static_cast<i32>(w.y - s->y0)};
        w.Next();
    }
    return static_cast<i32>(n);
}

i32 Geo_PixelStepOffsets16(SEGMENT_OFFSETS *s) {
    if (s == nullptr || s->out == nullptr) return 0;
    const i64 dx = static_cast<i64>(s->x1) - s->x0;
    const i64 dy = static_cast<i64>(s->y1) - s->y0;
    const i64 length = Max64(Abs64(dx), Abs64(dy));
    const i64 n = Min64(s->maxCount, length / 16);
    if (n <= 0) return 0;
    for (i64 k = 0; k < n; ++k)
        s->out[k] = GEO_POINT{RoundHalfAway(16 * k * dx, length), RoundHalfAway(16 * k * dy, length)};
    return static_cast<i32>(n);
}

namespace {

i32 Smooth3x3(const u8 *p, i64 stride) {
    const u8 *a = p - stride;
    const u8 *c = p + stride;
    return (a[-1] + 2 * a[0] + a[1] + 2 * p[-1] + 4 * p[0] + 2 * p[1] + c[-1] + 2 * c[0] + c[1]) >> 4;
}

}  // namespace

i32 Geo_SmoothRegion3x3(const REGION_QUAD *region) {
    if (region == nullptr || g_frame.data == nullptr) return 0;
    const i64 x0 = region->c[kTopLeft].x;
    const i64 y0 = region->c[kTopLeft].y;
    const i64 x1 = region->c[kTopRight].x;
    const i64 y1 = region->c[kBottomLeft].y;
    const i64 width = g_frame.width;
    const i64 height = g_frame.height;
    if (x0 < 1 || y0 < 1 || x1 < x0 || y1 < y0 || x1 > width - 2 || y1 > height - 2) return 0;
    const i64 w = x1 - x0 + 1;
    const i64 h = y1 - y0 + 1;
    if (w * h > kArenaCapacity) return 0;
    u8 *scratch = Mem_Alloc(static_cast<i32>(w * h));
    if (scratch == nullptr) return 0;
    for (i64 y = 0; y < h; ++y) {
        const u8 *src = g_frame.data + (y0 + y) * width + x0;
        for (i64 x = 0; x < w; ++x) scratch[y * w + x] = static_cast<u8>(Smooth3x3(src + x, width));
    }
    for (i64 y = 0; y < h; ++y)
        std::memcpy(g_frame.data + (y0 + y) * width + x0, scratch + y * w, static_cast<size_t>(w));
    Mem_Free(scratch);
    return 1;
}

namespace {

struct RayHit {
    i32 found;
    GEO_POINT point;
    i32 distance;
};

// Casts one ray from the centre to the target, clipped to the frame, and converts the
// callback's edge position (1/16 sample) into a point along the ray.
RayHit CastRay(const RAY_REFINE &r, GEO_POINT target, bool fine) {
    RayHit hit{0, {0, 0}, 0};
    GEO_POINT a{r.centreX, r.centreY};
    GEO_POINT b = target;
    Geo_ClipSegment(&a, &b, static_cast<i32>(g_frame.width), static_cast<i32>(g_frame.height));
    const i64 dx = static_cast<i64>(b.x) - a.x;
    const i64 dy = static_cast<i64>(b.y) - a.y;
    const i64 length = Max64(Abs64(dx), Abs64(dy));
    if (length < 2) return hit;
    const i32 count = fine ? Geo_SampleLine16(16 * a.x, 16 * a.y, 16 * b.x, 16 * b.y, r.buffer, r.bufferLength)
                           : Geo_SampleLineBresenham(a.x, a.y, b.x, b.y, r.buffer, r.bufferLength);
    i32 position = 0;
    if (count < 2 || r.findEdge(r.buffer, count, &position) == 0) return hit;
    if (position < 0) position = 0;
    if (position > 16 * count) position = 16 * count;
    hit.found = 1;
    hit.point =
        GEO_POINT{a.x + RoundHalfAway(position * dx, 16 * length), a.y + RoundHalfAway(position * dy, 16 * length)};
    const GEO_POINT start{r.startX, r.startY};
    const GEO_POINT end{r.endX, r.endY};
    hit.distance = Geo_DistanceToLine(&hit.point, &start, &end);
    return hit;
}

GEO_POINT SegmentPoint(const RAY_REFINE &r, i64 t) {
    SEGMENT_STEP s{r.startX, r.startY, r.endX, r.endY, static_cast<i32>(t), 0, 0};
    Geo_SegmentPointAt(&s);
    return GEO_POINT{s.outX, s.outY};
}

}  // namespace

i32 Geo_RefineEdgeByRays(RAY_REFINE *r) {
    if (r == nullptr || r->buffer == nullptr || r->bufferLength < 2 || r->findEdge == nullptr) return 0;
    const i64 span = Max64(Abs64(static_cast<i64>(r->endX) - r->startX), Abs64(static_cast<i64>(r->endY) - r->startY));
    if (span < 1) return 0;
    constexpr int kMaxRounds = 40;
    i64 lo = 0;
    i64 hi = span;
    i64 divisions = 9;
    RayHit best{0, {0, 0}, INT32_MAX};
    i64 bestT = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        const i64 step = Max64((hi - lo) / divisions, 1);
        int hits = 0;
        for (i64 k = 1; k < divisions; ++k) {
            const i64 t = lo + (hi - lo) * k / divisions;
            const RayHit hit = CastRay(*r, SegmentPoint(*r, t), step <= 1);
            if (hit.found == 0) continue;
            ++hits;
            if (hit.distance < best.distance) {
                best = hit;
                bestT = t;
            }
        }
        if (round == 0 && hits < 4) return 0;
        if (step <= 1) break;
        lo = Max64(bestT - step, 0);
        hi = Min64(bestT + step, span);
        divisions = 7;
    }
    r->resultX = best.point.x;
    r->resultY = best.point.y;
    return 1;
}

}  // namespace vexo
