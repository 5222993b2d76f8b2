// Multi-line accumulation: where single scan lines are too noisy, the averaged profiles of
// up to 20 lines that agree with each other are read instead.
#include "linear_image/lineimg_accumulate.h"

#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "core/arena.h"
#include "core/pixel.h"
#include "linear/line_driver.h"
#include "linear/line_edge_input.h"
#include "linear/line_toolkit.h"
#include "linear_image/lineimg_layout.h"
#include "toolkit/sampling.h"

namespace vexo {

u8 g_lineImgMethodsOff = 0;

namespace {

// Accumulator blocks in bytes per image-width pixel: line samples, line edges, four the
// steps here leave unused, and the resampled line profiles.
constexpr i32 kBlockScale[kAccBlocks] = {40, 40, 2, 2, 2, 4, 2, 80};
static_assert(sizeof(kBlockScale) / sizeof(kBlockScale[0]) == 8);
constexpr i32 kSamplesBlock = 0;
constexpr i32 kEdgesBlock = 1;
constexpr i32 kProfilesBlock = 7;

void *g_accHeld[kAccBlocks] = {};
i32 g_accTaken = 0;
i32 g_accWidth = 0;
LINEIMG_ACCUMULATOR g_acc;

i32 Abs(i32 v) { return v < 0 ? -v : v; }

// The largest and smallest samples of [lo, hi]. Kept as bytes, the loop compares sixteen
// samples at a time without widening them.
void SampleRange(const u8 *s, i32 lo, i32 hi, i32 *max, i32 *min) {
    u8 most = 0, least = 255;
    for (i32 k = lo; k <= hi; ++k) {
        most = s[k] > most ? s[k] : most;
        least = s[k] < least ? s[k] : least;
    }
    *max = most;
    *min = least;
}

// The [lo, hi] range of the walk's parameter t (0..length along the major axis) for which
// start + (end - start) t / length lies inside 0..size - 1 on one axis.
void ClipAxis(f64 start, f64 delta, f64 length, f64 size, f64 *lo, f64 *hi) {
    if (delta == 0) {
        if (start < 0 || start > size - 1) *hi = -1;
        return;
    }
    f64 a = (0 - start) * length / delta;
    f64 b = (size - 1 - start) * length / delta;
    if (a > b) {
        const f64 t = a;
        a = b;
        b = t;
    }
    if (a > *lo) *lo = a;
    if (b < *hi) *hi = b;
}

// Samples line m of the quad and sets its offsets and map.
void ReadLine(LINEIMG_ACCUMULATOR *acc, i32 m) {
    LINEIMG_ACC_LINE &l = acc->lines[m];
    l.sampleCount = 0;
    l.edgeCount = 0;
    l.intervals = 0;
    l.startOffset = 0;
    l.endOffset = 0;
    const i64 f = m + 1;
    const GEO_POINT s16{static_cast<i32>(acc->p0.x + static_cast<i64>(acc->v0.x) * f / 21),
                        static_cast<i32>(acc->p0.y + static_cast<i64>(acc->v0.y) * f / 21)};
    const GEO_POINT e16{static_cast<i32>(acc->p1.x + static_cast<i64>(acc->v1.x) * f / 21),
                        static_cast<i32>(acc->p1.y + static_cast<i64>(acc->v1.y) * f / 21)};
    const GEO_POINT p{s16.x >> 4, s16.y >> 4};
    const GEO_POINT q{e16.x >> 4, e16.y >> 4};
    const i64 dx = static_cast<i64>(q.x) - p.x, dy = static_cast<i64>(q.y) - p.y;
    const i64 length = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    l.mapStart = 0;
    l.mapEnd = static_cast<i32>(16 * (length < 2 * acc->width ? length : 2 * acc->width));
    const i32 n = Geo_SampleLineImage(g_image.data, &p, &q, l.samples, 2 * acc->width);
    if (n < 2) return;
    l.sampleCount = static_cast<u16>(n);
    f64 lo = 0, hi = static_cast<f64>(length);
    ClipAxis(p.x, static_cast<f64>(dx), static_cast<f64>(length), g_image.width, &lo, &hi);
    ClipAxis(p.y, static_cast<f64>(dy), static_cast<f64>(length), g_image.height, &lo, &hi);
    if (hi < lo) return;
    // The first and last whole sample inside, 16 in from each; never past the samples.
    i64 start = 16 * static_cast<i64>(std::ceil(lo)) + 16;
    i64 end = 16 * static_cast<i64>(std::floor(hi)) - 16;
    if (end > 16 * static_cast<i64>(n - 1) - 16) end = 16 * static_cast<i64>(n - 1) - 16;
    if (start < 0 || end <= start) return;
    l.startOffset = static_cast<u16>(start);
    l.endOffset = static_cast<u16>(end);
}

// One monotonic run of values from index i: its last index (i itself when flat or at a
// gap), its direction (-1, 0, 1).
i32 RunEnd(const u16 *v, i32 i, i32 last, i32 *dir) {
    *dir = 0;
    if (i >= last || v[i] == kAccNoValue || v[i + 1] == kAccNoValue || v[i + 1] == v[i]) return i;
    *dir = v[i + 1] > v[i] ? 1 : -1;
    i32 j = i;
    while (j < last && v[j + 1] != kAccNoValue && (*dir > 0 ? v[j + 1] > v[j] : v[j + 1] < v[j])) ++j;
    return j;
}

// 16 x the step-weighted centroid of the differences of run [i, j], differences between
// k and k + 1 counting at k + 0.5; offset 8 is the position of the first sample's half.
template <class T>
i32 Centroid(const T *v, i32 i, i32 j, i32 half) {
    i64 num = 0, den = 0;
    for (i32 k = i; k < j; ++k) {
        const i64 d = v[k + 1] > v[k] ? v[k + 1] - v[k] : v[k] - v[k + 1];
        num += 16 * static_cast<i64>(k) * d;
        den += d;
    }
    if (den == 0) return 16 * i + half;
    return static_cast<i32>((num + half * den) / den);
}

// Least-squares line through (x, y): 0 when the xs do not spread. The points are edge
// positions (16-bit, fewer than 65,536 of them), so every sum is a whole number below 2^53:
// summed as integers (in lanes) they are exactly the double sums.
bool Fit(const i32 *x, const i32 *y, i32 n, f64 *a, f64 *b) {
    i64 ix = 0, iy = 0, ixx = 0, ixy = 0;
    for (i32 k = 0; k < n; ++k) {
        ix += x[k];
        iy += y[k];
        ixx += static_cast<i64>(x[k]) * x[k];
        ixy += static_cast<i64>(x[k]) * y[k];
    }
    const f64 sx = static_cast<f64>(ix), sy = static_cast<f64>(iy);
    const f64 sxx = static_cast<f64>(ixx), sxy = static_cast<f64>(ixy);
    const f64 den = n * sxx - sx * sx;
    if (n < 2 || den == 0) return false;
    *a = (n * sxy - sx * sy) / den;
    *b = (sy - *a * sx) / n;
    return true;
}

// The fitted line's value at x before it is rounded down to Apply's integer.
f64 Unrounded(f64 a, f64 b, i32 x) { return a * x + b + 0.5; }

i32 Apply(f64 a, f64 b, i32 x) {
    const f64 v = std::floor(Unrounded(a, b, x));
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<i32>(v);
}

// Stretches of the matched line positions, split at gaps above 300 (at most 5).
i32 SplitStretches(const i32 *pos, i32 n, i32 out[kAccStretchCap][2]) {
    i32 count = 0, start = pos[0];
    for (i32 k = 1; k <= n && count < kAccStretchCap; ++k) {
        if (k == n || pos[k] - pos[k - 1] > kAccStretchGap) {
            out[count][0] = start;
            out[count][1] = pos[k - 1];
            ++count;
            if (k < n) start = pos[k];
        }
    }
    return count;
}

// Edge of profile run [i, j] appended to the candidate.
struct PROFILE_EDGE {
    i32 pos;
    i32 step;
    i32 dir;
    i32 runStart;
    i32 runEnd;
};

// The strongest run of direction dir spanning more than one entry inside (from, to).
bool WeakerEdge(const u16 *p, i32 last, i32 from, i32 to, i32 dir, PROFILE_EDGE *out) {
    bool found = false;
    for (i32 i = from; i < to && i < last;) {
        i32 d = 0;
        const i32 j = RunEnd(p, i, last, &d);
        if (j == i) {
            ++i;
            continue;
        }
        const i32 step = Abs(static_cast<i32>(p[j]) - p[i]);
        if (d == dir && j <= to && (!found || step > out->step)) {
            *out = PROFILE_EDGE{Centroid(p, i, j, 8) - 8, step, d, i, j};
            found = true;
        }
        i = j;
    }
    return found;
}

bool Push(LINEIMG_ACC_CANDIDATE *c, PROFILE_EDGE *kept, const PROFILE_EDGE &e) {
    if (c->edgeCount >= kAccProfileEdgeCap) return false;
    kept[c->edgeCount] = e;
    c->edges[c->edgeCount++] = static_cast<u16>(e.pos < 0 ? 0 : e.pos);
    return true;
}

// The line's runs that start before `until`, their edges appended from *count; returns
// where the walk stands. kInside: until <= hi - 255, so a run starting before it starts 256
// or more samples before hi; a strict run of 8-bit samples takes at most 255 steps, so it
// ends before hi by itself and its walk leaves out the bound test.
template <bool kInside>
i32 AccLineRuns(const u8 *s, i32 i, i32 until, i32 hi, i32 threshold, u16 *edges, i32 cap, i32 *countOut) {
    i32 count = *countOut;
    while (i < until && count < cap) {
        const bool wantFall = count % 2 == 0;
        if (s[i + 1] == s[i]) {
            ++i;
            continue;
        }
        const bool falling = s[i + 1] < s[i];
        i32 j = i;
        // The run's samples after its first, added as the walk passes them: a strict run's
        // steps telescope, so its centroid needs no second walk (Centroid's sums exactly).
        i32 inner = 0;
        if (falling) {
            while ((kInside || j < hi) && s[j + 1] < s[j]) inner += s[++j];
        } else {
            while ((kInside || j < hi) && s[j + 1] > s[j]) inner += s[++j];
        }
        const i32 den = Abs(static_cast<i32>(s[j]) - s[i]);
        if (falling == wantFall && den > threshold) {
            // Sum of k |s(k) - s(k + 1)| over the run: i s(i) + (s(i + 1) + ... + s(j)) - j s(j)
            // falling, its negation rising.
            const i64 moment = static_cast<i64>(i) * s[i] + inner - static_cast<i64>(j) * s[j];
            const i64 num = 16 * (falling ? moment : -moment);
            edges[count++] = static_cast<u16>((num + 8 * static_cast<i64>(den)) / den);
        }
        i = j;
    }
    *countOut = count;
    return i;
}

}  // namespace

u16 LineImg_AccLineEdges(LINEIMG_ACC_LINE *line) {
    line->edgeCount = 0;
    if (line->samples == nullptr || line->edges == nullptr || line->sampleCount < 2 ||
        line->endOffset <= line->startOffset)
        return 0;
    const i32 lo = (line->startOffset + 8) >> 4;
    i32 hi = (line->endOffset + 8) >> 4;
    if (hi > line->sampleCount - 1) hi = line->sampleCount - 1;
    if (lo >= hi) return 0;
    const u8 *s = line->samples;
    i32 max = 0, min = 0;
    SampleRange(s, lo, hi, &max, &min);
    const i32 threshold = max - min > 31 ? (max - min) / 16 : 2;
    // The count and room in locals: the edges are 16-bit words like the count, so every
    // edge stored made the loop read the line's count and room again.
    u16 *const edges = line->edges;
    const i32 cap = line->edgeCap;
    i32 count = 0;
    // Runs that start 256 or more samples before hi first, then the rest.
    const i32 i = AccLineRuns<true>(s, lo, hi - 255, hi, threshold, edges, cap, &count);
    AccLineRuns<false>(s, i, hi, hi, threshold, edges, cap, &count);
    line->edgeCount = static_cast<u16>(count);
    return line->edgeCount;
}

i32 LineImg_MatchNeighbour(LINEIMG_ACC_LINE *line, const LINEIMG_ACC_LINE *nb, i32 *nbPos, i32 *linePos, i32 cap) {
    line->intervals = 0;
    if (nbPos == nullptr || linePos == nullptr || nb->edgeCount == 0 || line->edgeCount == 0 || nb->intervals == 0)
        return 0;
    const u16 *const edges = line->edges;
    const i32 lineCount = line->edgeCount;
    i32 n = 0;
    // Each neighbour edge pairs with the line's edge of its parity nearest to it, moving on
    // from the last while the next one's midpoint with it is not past x (two edges that
    // coincide may leave the walk on the first: the same position either way). The even and
    // odd edges taken in turn keep both cursors and the edge in registers.
    const auto pair = [&](i32 &cursor, i32 x) {
        if (cursor >= lineCount) return;
        i32 i = cursor, at = edges[i];
        while (i + 2 < lineCount) {
            const i32 next = edges[i + 2];
            if (at + next > 2 * x) break;
            at = next;
            i += 2;
        }
        cursor = i;
        if (Abs(at - x) > kAccMatchReach) return;
        nbPos[n] = x;
        linePos[n] = at;
        ++n;
    };
    i32 even = 0, odd = 1;
    for (i32 j = 0; j < nb->edgeCount && n < cap; j += 2) {
        pair(even, nb->edges[j]);
        if (j + 1 >= nb->edgeCount || n >= cap) break;
        pair(odd, nb->edges[j + 1]);
    }
    const i32 need = (line->edgeCount + nb->edgeCount) / 4;
    if (n < (need > 4 ? need : 4)) return 0;
    f64 a = 0, b = 0;
    if (!Fit(nbPos, linePos, n, &a, &b)) return 0;
    i32 kept = 0;
    for (i32 k = 0; k < n; ++k) {
        // |linePos - Apply| <= r on the unrounded value: for an integer L, floor(t) >= L
        // exactly when t >= L and floor(t) <= L exactly when t < L + 1; a value Apply would
        // clamp lies far outside either way.
        const f64 t = Unrounded(a, b, nbPos[k]);
        if (!(t >= linePos[k] - kAccFitResidual && t < linePos[k] + kAccFitResidual + 1)) continue;
        nbPos[kept] = nbPos[k];
        linePos[kept] = linePos[k];
        ++kept;
    }
    if (kept < kAccMinFitPairs || !Fit(nbPos, linePos, kept, &a, &b)) return 0;
    line->mapStart = Apply(a, b, nb->mapStart);
    line->mapEnd = Apply(a, b, nb->mapEnd);
    i32 own[kAccStretchCap][2];
    const i32 m = SplitStretches(linePos, kept, own);
    i32 count = 0;
    for (i32 s = 0; s < m; ++s) {
        for (i32 t = 0; t < nb->intervals && count < kAccStretchCap; ++t) {
            i32 lo = Apply(a, b, nb->stretches[t][0]);
            i32 hi = Apply(a, b, nb->stretches[t][1]);
            if (lo < own[s][0]) lo = own[s][0];
            if (hi > own[s][1]) hi = own[s][1];
            if (lo > hi) continue;
            line->stretches[count][0] = static_cast<u16>(lo < 0 ? 0 : (lo > 0xFFFF ? 0xFFFF : lo));
            line->stretches[count][1] = static_cast<u16>(hi < 0 ? 0 : (hi > 0xFFFF ? 0xFFFF : hi));
            ++count;
        }
    }
    line->intervals = static_cast<u8>(count);
    return count;
}

i32 LineImg_ProfileLength(const LINEIMG_ACC_LINE *middle, i32 width) {
    const i32 samples = middle->sampleCount;
    const i32 a = middle->startOffset, b = middle->endOffset;
    if (b <= a) return samples;
    const i32 c = (b - a) / 4;
    i32 k = 0;
    while (k < middle->edgeCount && middle->edges[k] <= a + c) ++k;
    if (k >= middle->edgeCount || middle->edges[k] >= b - c) return samples;
    // The mean spacing of the edges of the middle half.
    i32 inside = 0;
    for (i32 e = k; e < middle->edgeCount && middle->edges[e] < b - c; ++e) ++inside;
    i32 spacing = (b - a - 2 * c) / inside;
    if (spacing >= 128) return samples;
    if (spacing < 1) spacing = 1;
    const i64 length = static_cast<i64>(samples) * 176 / spacing;
    return static_cast<i32>(length < 2 * static_cast<i64>(width) ? length : 2 * static_cast<i64>(width));
}

// A call of its own: inlined into the region decode, its loops ran short of registers and
// loaded their pointers again at every position.
[[gnu::noinline]] void LineImg_ResampleLine(LINEIMG_ACC_LINE *line, i32 length) {
    if (line->profile == nullptr || length <= 0) return;
    const f32 span = static_cast<f32>(line->mapEnd - line->mapStart);
    const f32 start = static_cast<f32>(line->mapStart);
    const f32 lo = static_cast<f32>(line->startOffset), hi = static_cast<f32>(line->endOffset);
    const f32 count = static_cast<f32>(length);
    const i32 lastPair = static_cast<i32>(line->sampleCount) - 1;  // k + 1 < sampleCount
    [[maybe_unused]] const bool rising = span >= 0;
    u16 *const out = line->profile;
    if (lastPair <= 0) {
        for (i32 i = 0; i < length; ++i) out[i] = kAccNoValue;
        return;
    }
    const u8 *const samples = line->samples;  // held apart: the u16 stores would reload it
    // A position's 1/16 sample where it lies between the offsets, else -1 (inside: 0 .. 65535).
    const auto position = [&](i32 u) {
        const f32 at = start + span * static_cast<f32>(u) / count;
        return at >= lo && at <= hi ? static_cast<i32>(at) : -1;
    };
    i32 i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight at a time: the positions (the same single-precision operations as one at a
        // time), the test, the pair index and the fraction in lanes, each pair read as one
        // 16-bit word, the blend in 16-bit lanes (the sum lies in 0 .. 4080, so arithmetic
        // modulo 2^16 gives the integers of the loop below exactly). Without a branch: a
        // position outside (-1, or past the last pair) reads the first pair and its value is
        // dropped.
        using I32x4 = i32 __attribute__((vector_size(16)));
        using U32x4 = u32 __attribute__((vector_size(16)));
        using F32x4 = f32 __attribute__((vector_size(16)));
        using U16x8 = u16 __attribute__((vector_size(16)));
        const U32x4 pairs = U32x4{} + static_cast<u32>(lastPair);
        const auto positions = [&](i32 u) {
            const F32x4 at = start + span * __builtin_convertvector((I32x4{0, 1, 2, 3} + u), F32x4) / count;
            const I32x4 in = (at >= lo) & (at <= hi);
            // Outside lanes converted as 0 and then set to -1.
            return __builtin_convertvector(std::bit_cast<F32x4>(std::bit_cast<I32x4>(at) & in), I32x4) | ~in;
        };
        for (; i + 8 <= length; i += 8) {
            const I32x4 s0 = positions(i), s1 = positions(i + 4);
#if defined(__SSSE3__)
            // With span >= 0 the positions never fall and those inside are one run, so a
            // block whose first and last positions are inside is inside throughout; where its
            // pairs lie within sixteen samples, one load holds them all and a byte shuffle
            // picks each pair's word.
            const i32 first = s0[0], last = s1[3];
            if (rising && (first | last) >= 0 && (last >> 4) - (first >> 4) <= 14 && (first >> 4) + 16 <= lastPair + 1) {
                // (Inside, a position fits 16 bits: its pair and fraction from the low halves.)
                const U16x8 at = __builtin_shufflevector(std::bit_cast<U16x8>(s0), std::bit_cast<U16x8>(s1), 0, 2, 4, 6, 8,
                                                         10, 12, 14);
                const U16x8 pair = (at >> 4) - static_cast<u16>(first >> 4), fraction = at & 15;
                __m128i window;
                std::memcpy(&window, samples + (first >> 4), sizeof window);
                const U16x8 word = std::bit_cast<U16x8>(
                    _mm_shuffle_epi8(window, std::bit_cast<__m128i>(static_cast<U16x8>(pair * 0x101 + 0x100))));
                const U16x8 here = word & 0xFF, next = word >> 8;
                const U16x8 v = static_cast<U16x8>(((next - here) * fraction + here * 16) >> 1);
                std::memcpy(out + i, &v, sizeof v);
                continue;
            }
#endif
            const I32x4 in0 = std::bit_cast<U32x4>(s0 >> 4) < pairs, in1 = std::bit_cast<U32x4>(s1 >> 4) < pairs;
            const I32x4 k0 = (s0 >> 4) & in0, k1 = (s1 >> 4) & in1;
            U16x8 word;
            for (int j = 0; j < 4; ++j) {
                u16 a, b;
                std::memcpy(&a, samples + k0[j], sizeof a);
                std::memcpy(&b, samples + k1[j], sizeof b);
                word[j] = a;
                word[j + 4] = b;
            }
            // The fractions and the inside masks narrowed to 16 bits by one shuffle each (the
            // low halves of the 32-bit lanes), not lane by lane.
            const U16x8 fraction = __builtin_shufflevector(std::bit_cast<U16x8>(s0 & 15), std::bit_cast<U16x8>(s1 & 15), 0,
                                                           2, 4, 6, 8, 10, 12, 14);
            const U16x8 keep = __builtin_shufflevector(std::bit_cast<U16x8>(in0), std::bit_cast<U16x8>(in1), 0, 2, 4, 6, 8,
                                                       10, 12, 14);
            const U16x8 here = word & 0xFF, next = word >> 8;
            const U16x8 v = static_cast<U16x8>(((next - here) * fraction + here * 16) >> 1);
            const U16x8 r = (v & keep) | ((U16x8{} + kAccNoValue) & ~keep);
            std::memcpy(out + i, &r, sizeof r);
        }
    }
    for (; i < length; ++i) {
        const i32 s = position(i);
        const bool inside = static_cast<u32>(s >> 4) < static_cast<u32>(lastPair);
        const i32 k = inside ? s >> 4 : 0;
        const i32 here = samples[k], next = samples[k + 1];
        // here (16 - f) + next f: never negative, so the halving is a shift.
        const u16 v = static_cast<u16>(((next - here) * (s & 15) + here * 16) >> 1);
        out[i] = inside ? v : kAccNoValue;
    }
}

namespace {

constexpr i32 kAverageBlock = 512;

// Sums and counts of the lines' values at block positions u0 .. u0 + n - 1 (modulo 2^16): a
// line's missing value masks itself out of the sum and the count. Sixteen positions at a
// time, each line's lanes added to sums held in registers, and the count taken as the lines
// less the missing ones, so the sums are not read and written back for every line.
void SumBlock(const LINEIMG_ACC_LINE *lines, i32 first, i32 end, i32 step, i32 u0, i32 n, u16 *sum, u16 *seen) {
    using U16x8 = u16 __attribute__((vector_size(16)));
    u16 lineCount = 0;
    for (i32 m = first; m < end; m += step) ++lineCount;
    i32 i = 0;
    for (; i + 16 <= n; i += 16) {
        U16x8 s0 = {}, s1 = {}, miss0 = {}, miss1 = {};  // miss: minus the missing values
        for (i32 m = first; m < end; m += step) {
            const u16 *p = lines[m].profile + u0 + i;
            U16x8 a, b;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, p + 8, sizeof b);
            const U16x8 gapA = static_cast<U16x8>(a == kAccNoValue), gapB = static_cast<U16x8>(b == kAccNoValue);
            s0 += a & ~gapA;
            s1 += b & ~gapB;
            miss0 += gapA;
            miss1 += gapB;
        }
        const U16x8 c0 = miss0 + lineCount, c1 = miss1 + lineCount;
        std::memcpy(sum + i, &s0, sizeof s0);
        std::memcpy(sum + i + 8, &s1, sizeof s1);
        std::memcpy(seen + i, &c0, sizeof c0);
        std::memcpy(seen + i + 8, &c1, sizeof c1);
    }
    for (i32 k = i; k < n; ++k) sum[k] = seen[k] = 0;
    for (i32 m = first; m < end; m += step) {
        const u16 *p = lines[m].profile + u0;
        for (i32 k = i; k < n; ++k) {
            const u16 keep = p[k] == kAccNoValue ? 0 : 0xFFFF;
            sum[k] = static_cast<u16>(sum[k] + (p[k] & keep));  // at most 20 x 2040
            seen[k] = static_cast<u16>(seen[k] - keep);          // + 1 where kept
        }
    }
}

// The block's means into out and, with kCounts, the counts into counts; *max and *min
// widened to the means.
template <bool kCounts>
void MeansOfBlock(const u16 *sum, const u16 *seen, i32 n, u16 *out, u8 *counts, i32 *max, i32 *min) {
    i32 i = 0;
    // The means eight at a time: a sum below 2^24 divided by a count of at most 20 in
    // single precision truncates to the integer quotient (a remainder leaves the quotient
    // at least 1/20 below the next integer, far above its rounding), and the missing
    // positions (count 0, divided by 1 and then masked) hold kAccNoValue, above every
    // mean, so the least of the lanes is the least mean.
    using I32x4 = i32 __attribute__((vector_size(16)));
    using F32x4 = f32 __attribute__((vector_size(16)));
    using U16x8 = u16 __attribute__((vector_size(16)));
    static_assert(kAccLines * 2040 < (1 << 24) && kAccNoValue == 0xFFFF);
    U16x8 most = {}, least = U16x8{} + kAccNoValue;
    const auto means = [](const u16 *a, const u16 *c) {
        const I32x4 ai = {a[0], a[1], a[2], a[3]}, ci = {c[0], c[1], c[2], c[3]};
        const F32x4 q = __builtin_convertvector(ai, F32x4) / __builtin_convertvector(ci - (ci == 0), F32x4);
        return __builtin_convertvector(q, I32x4);
    };
    for (; i + 8 <= n; i += 8) {
        const I32x4 q0 = means(sum + i, seen + i), q1 = means(sum + i + 4, seen + i + 4);
        U16x8 c, q;
        std::memcpy(&c, seen + i, sizeof c);
        for (int j = 0; j < 4; ++j) {
            q[j] = static_cast<u16>(q0[j]);
            q[j + 4] = static_cast<u16>(q1[j]);
        }
        const U16x8 kept = c != 0;
        const U16x8 value = q & kept, mean = value | ~kept;
        const U16x8 above = value > most, below = mean < least;
        most = (value & above) | (most & ~above);
        least = (mean & below) | (least & ~below);
        std::memcpy(out + i, &mean, sizeof mean);
        if constexpr (kCounts)
            for (int j = 0; j < 8; ++j) counts[i + j] = static_cast<u8>(c[j]);
    }
    for (int j = 0; j < 8; ++j) {
        if (most[j] > *max) *max = most[j];
        if (least[j] < *min) *min = least[j];
    }
    for (; i < n; ++i) {
        if constexpr (kCounts) counts[i] = static_cast<u8>(seen[i]);
        if (seen[i] == 0) {
            out[i] = kAccNoValue;
            continue;
        }
        out[i] = static_cast<u16>(sum[i] / seen[i]);
        if (out[i] > *max) *max = out[i];
        if (out[i] < *min) *min = out[i];
    }
}

}  // namespace

i32 LineImg_AverageProfiles(const LINEIMG_ACC_LINE *lines, i32 first, i32 end, i32 step, i32 length, u16 *out,
                            u8 *counts, i32 *max, i32 *min) {
    *max = 0;
    *min = 0xFFFF;
    if (step < 1) return 0;
    u16 sum[kAverageBlock];
    u16 seen[kAverageBlock];
    for (i32 u0 = 0; u0 < length; u0 += kAverageBlock) {
        const i32 n = length - u0 < kAverageBlock ? length - u0 : kAverageBlock;
        SumBlock(lines, first, end, step, u0, n, sum, seen);
        MeansOfBlock<true>(sum, seen, n, out + u0, counts + u0, max, min);
    }
    return *min <= *max ? 1 : 0;
}

void LineImg_AverageProfilesThree(const LINEIMG_ACC_LINE *lines, i32 first, i32 end, i32 length, u16 *const out[3],
                                  i32 max[3], i32 min[3], i32 answer[3]) {
    for (i32 k = 0; k < 3; ++k) {
        max[k] = 0;
        min[k] = 0xFFFF;
    }
    u16 sum[3][kAverageBlock];
    u16 seen[3][kAverageBlock];
    for (i32 u0 = 0; u0 < length; u0 += kAverageBlock) {
        const i32 n = length - u0 < kAverageBlock ? length - u0 : kAverageBlock;
        SumBlock(lines, first, end, 2, u0, n, sum[1], seen[1]);
        SumBlock(lines, first + 1, end, 2, u0, n, sum[2], seen[2]);
        // Both sums and counts wrap modulo 2^16 as one walk over all the lines does.
        for (i32 i = 0; i < n; ++i) {
            sum[0][i] = static_cast<u16>(sum[1][i] + sum[2][i]);
            seen[0][i] = static_cast<u16>(seen[1][i] + seen[2][i]);
        }
        for (i32 k = 0; k < 3; ++k) MeansOfBlock<false>(sum[k], seen[k], n, out[k] + u0, nullptr, &max[k], &min[k]);
    }
    for (i32 k = 0; k < 3; ++k) answer[k] = min[k] <= max[k] ? 1 : 0;
}

namespace {

// RunEnd's run with its strict centroid (Centroid(v, i, j, 8) - 8): the entries after the
// first are summed as the walk passes them, as a strict run's steps telescope (den is
// |v(j) - v(i)|, the moment i v(i) + (v(i + 1) + ... + v(j)) - j v(j) falling, its negation
// rising), so the run is walked once. A falling step cannot reach the gap value.
i32 RunWithCentroid(const u16 *v, i32 i, i32 last, i32 *dir, i32 *centroid) {
    *dir = 0;
    if (i >= last || v[i] == kAccNoValue || v[i + 1] == kAccNoValue || v[i + 1] == v[i]) return i;
    i32 j = i;
    i32 inner = 0;  // at most 2,560 entries below 65,536
    if (v[i + 1] > v[i]) {
        *dir = 1;
        while (j < last && v[j + 1] != kAccNoValue && v[j + 1] > v[j]) inner += v[++j];
    } else {
        *dir = -1;
        while (j < last && v[j + 1] < v[j]) inner += v[++j];
    }
    const i64 den = Abs(static_cast<i32>(v[j]) - v[i]);
    const i64 moment = static_cast<i64>(i) * v[i] + inner - static_cast<i64>(j) * v[j];
    const i64 num = 16 * (*dir < 0 ? moment : -moment);
    *centroid = static_cast<i32>((num + 8 * den) / den) - 8;
    return j;
}

}  // namespace

// Flattened: the run walk it calls at every run costs more in its calls than inlined.
[[gnu::flatten]]
i32 LineImg_AveragedProfileEdges(const u16 *p, i32 length, LINEIMG_ACC_CANDIDATE *c, i32 max, i32 min) {
    c->edgeCount = 0;
    if (p == nullptr || c->edges == nullptr || length < 3) return 0;
    const i32 threshold = (max - min) / 16 > 5 ? (max - min) / 16 : 5;
    const i32 last = length - 1;
    PROFILE_EDGE kept[kAccProfileEdgeCap];
    for (i32 i = 0; i < last;) {
        i32 dir = 0, centroid = 0;
        const i32 j = RunWithCentroid(p, i, last, &dir, &centroid);
        if (j == i) {
            ++i;
            continue;
        }
        const PROFILE_EDGE e{centroid, Abs(static_cast<i32>(p[j]) - p[i]), dir, i, j};
        i = j;
        if (e.step <= threshold || e.runEnd - e.runStart + 1 < 3) continue;
        if (c->edgeCount == 0) {
            if (dir < 0 && !Push(c, kept, e)) break;
            continue;
        }
        const PROFILE_EDGE &prev = kept[c->edgeCount - 1];
        if (dir != prev.dir) {
            if (!Push(c, kept, e)) break;
            continue;
        }
        // Two edges of one polarity: a weaker edge between them, when they lie close, else
        // the stronger of the two stays.
        PROFILE_EDGE weak{};
        const bool close = e.runStart - prev.runEnd < 2 * (prev.runEnd - prev.runStart);
        if (close && WeakerEdge(p, last, prev.runEnd, e.runStart, -dir, &weak)) {
            // The weaker edge is the only one that lies between two runs; when those two
            // differ in length it moves by half the difference (entries) toward the shorter
            // one, and stays strictly between its neighbours.
            weak.pos += 8 * ((prev.runEnd - prev.runStart) - (e.runEnd - e.runStart));
            if (weak.pos <= prev.pos) weak.pos = prev.pos + 1;
            if (weak.pos >= e.pos) weak.pos = e.pos - 1;
            if (!Push(c, kept, weak) || !Push(c, kept, e)) break;
        } else if (prev.step < e.step) {
            --c->edgeCount;
            if (c->edgeCount == 0 && dir > 0) continue;
            if (!Push(c, kept, e)) break;
        }
    }
    return c->edgeCount;
}

i32 LineImg_AveragedProfileEdgesAuto(const u16 *p, i32 length, LINEIMG_ACC_CANDIDATE *c) {
    i32 max = 0, min = 0xFFFF;
    for (i32 u = 0; p != nullptr && u < length; ++u) {
        if (p[u] == kAccNoValue) continue;
        if (p[u] > max) max = p[u];
        if (p[u] < min) min = p[u];
    }
    if (max < min) {
        c->edgeCount = 0;
        return 0;
    }
    return LineImg_AveragedProfileEdges(p, length, c, max, min);
}

int LineImg_WidthsFromEdges(const u16 *edges, i32 count, u16 *widths, i32 capacity, u16 *widthCount) {
    *widthCount = 0;
    if (edges == nullptr || widths == nullptr || count < 2 || count - 1 > capacity) return 0;
    for (i32 k = 0; k + 1 < count; ++k) {
        if (edges[k + 1] <= edges[k]) return 0;
        widths[k] = static_cast<u16>(edges[k + 1] - edges[k]);
    }
    *widthCount = static_cast<u16>(count - 1);
    return 1;
}

int LineImg_PrepareAccumulator(LINEIMG_ACCUMULATOR *acc) {
    const i32 w = g_image.width;
    if (g_accTaken != kAccBlocks || g_accWidth != w || w <= 0 || w > kAccMaxWidth || g_image.data == nullptr) return 0;
    u8 *work = Pix_WorkMemory(kAreaAccEnd);
    if (work == nullptr) return 0;
    acc->width = w;
    acc->average = reinterpret_cast<u16 *>(work + kAreaAccProfile);
    acc->counts = work + kAreaAccCounts;
    acc->matchA = reinterpret_cast<i32 *>(work + kAreaAccMatch);
    acc->matchB = acc->matchA + kLineImgAccEntries;
    acc->matchCap = kLineImgAccEntries;
    u8 *samples = static_cast<u8 *>(g_accHeld[kSamplesBlock]);
    u8 *edges = static_cast<u8 *>(g_accHeld[kEdgesBlock]);
    u8 *profiles = static_cast<u8 *>(g_accHeld[kProfilesBlock]);
    for (i32 m = 0; m < kAccLines; ++m) {
        LINEIMG_ACC_LINE &l = acc->lines[m];
        l = LINEIMG_ACC_LINE{};
        l.samples = samples + static_cast<i64>(m) * 2 * w;
        l.edges = reinterpret_cast<u16 *>(edges + static_cast<i64>(m) * 2 * w);
        l.edgeCap = static_cast<u16>(w);
        l.profile = reinterpret_cast<u16 *>(profiles + static_cast<i64>(m) * 4 * w);
    }
    return 1;
}

int LineImg_TraceLines(const REGION_QUAD *quad, LINEIMG_ACCUMULATOR *acc) {
    const POINT_I32 *c = quad->c;
    acc->p0 = GEO_POINT{c[kTopLeft].x * 16, c[kTopLeft].y * 16};
    acc->p1 = GEO_POINT{c[kTopRight].x * 16, c[kTopRight].y * 16};
    acc->v0 = GEO_POINT{(c[kBottomLeft].x - c[kTopLeft].x) * 16, (c[kBottomLeft].y - c[kTopLeft].y) * 16};
    acc->v1 = GEO_POINT{(c[kBottomRight].x - c[kTopRight].x) * 16, (c[kBottomRight].y - c[kTopRight].y) * 16};
    LINEIMG_ACC_LINE &mid = acc->lines[kAccMiddle];
    ReadLine(acc, kAccMiddle);
    LineImg_AccLineEdges(&mid);
    acc->profileLength = LineImg_ProfileLength(&mid, acc->width);
    mid.intervals = mid.endOffset > mid.startOffset ? 1 : 0;
    mid.stretches[0][0] = 0;
    mid.stretches[0][1] = mid.endOffset;
    for (i32 d = 1; d <= kAccMiddle; ++d) {
        for (i32 side = -1; side <= 1; side += 2) {
            const i32 m = kAccMiddle + side * d;
            if (m < 0 || m >= kAccLines) continue;
            // A neighbour without stretches gives this line none, whatever it holds, and
            // only lines of the longest run with stretches are read on: not sampled.
            if (acc->lines[m - side].intervals == 0) {
                acc->lines[m].intervals = 0;
                continue;
            }
            ReadLine(acc, m);
            LineImg_AccLineEdges(&acc->lines[m]);
            LineImg_MatchNeighbour(&acc->lines[m], &acc->lines[m - side], acc->matchA, acc->matchB, acc->matchCap);
        }
    }
    i32 best = 0, bestFirst = 0;
    for (i32 m = 0; m < kAccLines;) {
        if (acc->lines[m].intervals == 0) {
            ++m;
            continue;
        }
        i32 e = m;
        while (e < kAccLines && acc->lines[e].intervals != 0) ++e;
        if (e - m > best) {
            best = e - m;
            bestFirst = m;
        }
        m = e;
    }
    acc->first = bestFirst;
    acc->lineCount = best;
    return best > 0 ? 1 : 0;
}

int LineImg_Accumulate(const REGION_QUAD *quad, LINEIMG_ACCUMULATOR *acc) {
    for (LINEIMG_ACC_CANDIDATE &cand : acc->candidates) {
        cand.edgeCount = 0;
        cand.widthCount = 0;
        cand.length = 0;
    }
    if (LineImg_TraceLines(quad, acc) == 0) return 0;
    const i32 length = acc->profileLength;
    if (length < 3 || length > 2 * acc->width) return 0;
    const i32 end = acc->first + acc->lineCount;
    for (i32 m = acc->first; m < end; ++m) LineImg_ResampleLine(&acc->lines[m], length);
    // All kept lines, then the even and the odd ones of the run: the even and the odd lines
    // summed once, and all of them from those sums.
    u16 even[2 * kAccMaxWidth], odd[2 * kAccMaxWidth];
    u16 *const averages[kAccCandidates] = {acc->average, even, odd};
    i32 max[kAccCandidates], min[kAccCandidates], any[kAccCandidates];
    LineImg_AverageProfilesThree(acc->lines, acc->first, end, length, averages, max, min, any);
    for (i32 k = 0; k < kAccCandidates; ++k) {
        if (any[k] == 0) {
            if (k == 0) return 0;
            continue;
        }
        const u16 *average = averages[k];
        i32 lo = 0, hi = length - 1;
        while (average[lo] == kAccNoValue) ++lo;
        while (average[hi] == kAccNoValue) --hi;
        LINEIMG_ACC_CANDIDATE &cand = acc->candidates[k];
        cand.length = static_cast<u16>(hi - lo + 1);
        LineImg_AveragedProfileEdges(average + lo, cand.length, &cand, max[k], min[k]);
    }
    return 1;
}

int LineImg_AllocAccumulator() {
    LineImg_FreeAccumulator();
    const i32 w = g_image.width;
    if ((g_lineImgMethodsOff & kLineImgAccumulateOff) != 0 || w <= 0 || w > kAccMaxWidth) return 0;
    for (i32 k = 0; k < kAccBlocks; ++k) {
        g_accHeld[k] = Mem_Alloc(kBlockScale[k] * w);
        if (g_accHeld[k] == nullptr) {
            Mem_FreeList(g_accHeld, k);
            for (void *&p : g_accHeld) p = nullptr;
            return 0;
        }
        g_accTaken = k + 1;
    }
    g_accWidth = w;
    return 1;
}

void LineImg_FreeAccumulator() {
    if (g_accTaken > 0) Mem_FreeList(g_accHeld, g_accTaken);
    for (void *&p : g_accHeld) p = nullptr;
    g_accTaken = 0;
    g_accWidth = 0;
}

namespace {

// One candidate through the 1D table: -1 rejected, 0 no read, 1 read.
int DecodeCandidate(const LINEIMG_ACC_CANDIDATE &cand, u8 *text, LINEIMG_LINE_RECORD *rec) {
    if (LineImg_WidthsFromEdges(cand.edges, cand.edgeCount, cand.widths, kAccCandidateCap, &rec->widthCount) == 0)
        return -1;
    const i32 n = cand.edgeCount < kLineEdgeRoom ? cand.edgeCount : kLineEdgeRoom;
    std::memset(text, 0, kAccTextBytes);
    rec->edges = cand.edges;
    rec->edgeCount = static_cast<u16>(n);
    rec->widths = cand.widths;
    rec->room = kAccCandidateCap;
    rec->text = text;
    rec->capacity = kAccTextBytes;
    for (i32 k = 0; k < n; ++k) g_lineEdgeInput.edges[k] = cand.edges[k];
    for (i32 k = 0; k + 1 < n; ++k) g_lineEdgeInput.widths[k] = cand.widths[k];
    g_lineEdgeInput.edgeCount = static_cast<u16>(n);
    g_lineEdgeInput.widthCount = static_cast<i16>(n - 1);
    // The edges are in sixteenths of the candidate's entries.
    g_lineEdgeInput.sampleCount = cand.length;
    return Line_DecodeEdgeLine() == 1 ? 1 : 0;
}

GEO_POINT QuadCentre(const REGION_QUAD *q) {
    const POINT_I32 *c = q->c;
    return GEO_POINT{static_cast<i32>((static_cast<i64>(c[0].x) + c[1].x + c[2].x + c[3].x) / 4),
                     static_cast<i32>((static_cast<i64>(c[0].y) + c[1].y + c[2].y + c[3].y) / 4)};
}

// The accumulated candidates decoded in turn until a read is confirmed and stored: 1 a
// result was stored.
int ReadCandidates(LINEIMG_RUN *run, const REGION_QUAD *quad, u8 kind, LINEIMG_READ_SET *reads, u8 *texts) {
    LINEIMG_LINE_STATE &st = g_lineImgState;
    LINEIMG_ACCUMULATOR &acc = g_acc;
    if (reads->count > kLineImgReadCap - 1) {
        st.regionStop = kAccStopUnconfirmed;
        return 0;
    }
    i32 made = 0;
    for (const LINEIMG_ACC_CANDIDATE &c : acc.candidates) made += c.edgeCount >= 2 ? 1 : 0;
    if (made <= 1) {
        if (reads->count > 0) st.regionStop = kAccStopUnconfirmed;
        return 0;
    }
    for (i32 i = 0; i < kAccCandidates && reads->count < kLineImgReadCap; ++i) {
        LINEIMG_LINE_RECORD rec{};
        // The candidate's place: its region and its rank there.
        const POINT_I32 *q = quad->c;
        const i32 place[9] = {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, i};
        Line_SetViewPlace(place, 9);
        const int r = DecodeCandidate(acc.candidates[i], texts + i * kAccTextBytes, &rec);
        if (r < 0) continue;
        if (r == 0) {
            const int v = LineImg_ReviewAttempts();
            st.regionStop = static_cast<u16>(v);
            if (v != 0) {
                if (st.region < kLineImgRegionCap) g_lineImgRegions.status[st.region] = kRegionStopped;
                return 0;
            }
            continue;
        }
        if (LineImg_AppendRead(reads) == 0) break;
        LineImg_RecordLineRead(&st, &rec);
        // Widths are in sixteenths of an entry; an entry spans (mapEnd - mapStart) / L
        // sixteenths of a middle-line sample.
        const LINEIMG_ACC_LINE &mid = acc.lines[kAccMiddle];
        if (st.narrowWidth2 != -2 && acc.profileLength > 0)
            st.narrowWidth2 = static_cast<i32>(static_cast<i64>(st.narrowWidth2) * (mid.mapEnd - mid.mapStart) /
                                               (16 * static_cast<i64>(acc.profileLength)));
        if (Line_IsMultiReadConfirmed() != 0 || LineImg_IsReadConfirmed(reads) == 1) {
            LineImg_ReviewAttempts();
            if (LineImg_AppendRunResult(run, reads, quad, QuadCentre(quad), kind) == 0) break;
            if (st.region < kLineImgRegionCap) g_lineImgRegions.status[st.region] = kRegionFinished;
            return 1;
        }
    }
    if (reads->count > 0) st.regionStop = kAccStopUnconfirmed;
    return 0;
}

}  // namespace

int LineImg_ScanRegionAccumulate(LINEIMG_RUN *run, const REGION_QUAD *quad, u8 kind, LINEIMG_READ_SET *reads) {
    if (run == nullptr || quad == nullptr || reads == nullptr || run->count >= run->limit) return 0;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    void *blocks[3] = {Mem_Alloc(kAccEdgeBlockBytes), Mem_Alloc(kAccEdgeBlockBytes), Mem_Alloc(kAccTextBlockBytes)};
    if (Mem_AllNonNull(blocks, 3) == 0 || LineImg_PrepareAccumulator(&g_acc) == 0) {
        for (i32 k = 2; k >= 0; --k)
            if (blocks[k] != nullptr) Mem_Free(blocks[k]);
        return 0;
    }
    for (i32 k = 0; k < kAccCandidates; ++k) {
        g_acc.candidates[k].edges = static_cast<u16 *>(blocks[0]) + k * kAccCandidateCap;
        g_acc.candidates[k].widths = static_cast<u16 *>(blocks[1]) + k * kAccCandidateCap;
    }
    int answer = 0;
    if (LineImg_Accumulate(quad, &g_acc) == 1)
        answer = ReadCandidates(run, quad, kind, reads, static_cast<u8 *>(blocks[2]));
    if (st.accumulateTried < 0xFF) ++st.accumulateTried;
    Mem_FreeList(blocks, 3);
    return answer;
}

}  // namespace vexo
