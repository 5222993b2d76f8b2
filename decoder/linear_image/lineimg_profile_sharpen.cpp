// Profile sharpening and edge lists: shape edges from the raw profile, then the deblurred
// profile's crossings of its mid level.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "linear_image/lineimg_profile.h"

namespace vexo {

namespace {

// Cuts a sampled line down to its high-contrast span, sharpens it in place and turns its level
// changes into edge positions. LineImg_SharpenProfile drives the sharpening: the span gives two
// levels, the transitions counted in it give an average width, the width picks a row of weights,
// and LineImg_DeblurProfile runs passes that swap between the profile and the caller's second
// buffer. The two edge functions only read the profile, so shape edges must be taken before
// sharpening if they are to see raw samples. Passes that use g_linearTerms refill it first.
constexpr i32 kDeblurRows = 20;
constexpr i32 kDeblurTaps = 11;
// Column 0 weighs the sample itself, column k both neighbours at distance k. The last two rows use
// nothing beyond distance 6.
constexpr i32 kDeblurTable[kDeblurRows][kDeblurTaps] = {
    {-2956, -9196, -17666, -25300, -33116, -40932, 43053, 34220, 25390, 16744, 8281},
    {-6860, -11228, -18377, -24036, -30218, -35548, 42613, 33252, 24096, 15480, 7396},
    {-8246, -15526, -19317, -23320, -26107, -27426, 42130, 31800, 22233, 13572, 6084},
    {-16684, -19732, -20150, -20712, -18551, -17216, 40482, 29236, 19345, 11016, 4624},
    {-25428, -24500, -21113, -16756, -10298, -5756, 37961, 25860, 15892, 8288, 3136},
    {-32284, -29994, -21492, -11948, -1763, 4638, 34637, 21956, 12364, 5808, 1936},
    {-39110, -35084, -21366, -5500, 6736, 12828, 30393, 17706, 8991, 3762, 1089},
    {-45686, -39562, -19739, 1258, 14910, 18662, 25322, 13320, 5981, 2162, 529},
    {-54230, -42612, -15998, 8916, 21492, 21252, 19841, 9270, 3619, 1110, 225},
    {-59800, -45240, -11779, 16364, 25889, 21342, 14747, 6002, 1990, 504, 81},
    {-66092, -47232, -5208, 23306, 28053, 19148, 10224, 3550, 980, 200, 25},
    {-72736, -47972, 1957, 28980, 27977, 15794, 6963, 2086, 490, 84, 9},
    {-79822, -46902, 9469, 33438, 26198, 12498, 4082, 948, 161, 18, 1},
    {-84788, -46964, 17068, 36246, 23497, 9080, 2756, 598, 100, 12, 1},
    {-93846, -42690, 25047, 37428, 19677, 6138, 1170, 144, 9, 0, 0},
    {-98732, -40734, 31577, 37458, 16077, 4224, 688, 72, 4, 0, 0},
    {-104332, -37530, 38124, 35908, 12688, 2616, 333, 26, 1, 0, 0},
    {-109918, -34290, 43755, 33340, 9937, 1950, 246, 20, 1, 0, 0},
    {-116460, -28744, 48595, 29880, 7554, 896, 49, 0, 0, 0, 0},
    {-122220, -23754, 52544, 26240, 5505, 550, 25, 0, 0, 0, 0},
};

// Each neighbour weight counts twice, once per side. A zero sum makes the linear term 0 on a flat
// stretch, so a constant level does not drift from pass to pass.
constexpr bool RowsBalanced() {
    for (const auto &row : kDeblurTable) {
        i64 sum = row[0];
        for (i32 k = 1; k < kDeblurTaps; ++k) sum += 2 * static_cast<i64>(row[k]);
        if (sum != 0) return false;
    }
    return true;
}
static_assert(RowsBalanced(), "every deblurring row sums to 0");

constexpr i32 kMinSpan = 32;
constexpr i32 kMinShapeHeight = 33;
constexpr i32 kMaxPasses = 30;
constexpr i64 kStopChange = 20;

// Walks the strictly rising and falling runs and keeps those larger than a quarter of the whole
// range. The span runs from the top of the first large fall to the top of the last large rise,
// then is trimmed to the levels found between them. On success *line moves to the span's first
// sample; on 0 neither *line nor the two levels are written.
template <class T>
i32 SignalSpan(const T **line, i32 n, i32 *maxOut, i32 *minOut) {
    const T *s = *line;
    if (s == nullptr || n < 2) return 0;
    i32 hi = s[0], lo = s[0];
    for (i32 k = 1; k < n; ++k) {
        if (s[k] > hi) hi = s[k];
        if (s[k] < lo) lo = s[k];
    }
    const i32 q = (hi - lo) >> 2;
    i32 start = -1, descBottom = -1, end = -1, ascBottom = -1;
    for (i32 k = 0; k + 1 < n;) {
        // An equal pair ends a run, so a slope with a plateau is judged as two smaller runs, each
        // against q on its own.
        if (s[k + 1] == s[k]) {
            ++k;
            continue;
        }
        const bool falling = s[k + 1] < s[k];
        i32 j = k;
        while (j + 1 < n && (falling ? s[j + 1] < s[j] : s[j + 1] > s[j])) ++j;
        const i32 size = falling ? s[k] - s[j] : s[j] - s[k];
        if (size > q) {
            // The first large fall is kept, while a later large rise overwrites the earlier one.
            // For 200, 40, 180, 40, 200 (q = 40) start is 0, descBottom 1, ascBottom 3 and end 4.
            if (falling && start < 0) {
                start = k;
                descBottom = j;
            } else if (!falling) {
                end = j;
                ascBottom = k;
            }
        }
        k = j;
    }
    // A single V-shaped dip has both bottoms at the same sample, which leaves nothing in between
    // to take levels from.
    if (start < 0 || end < 0 || ascBottom <= descBottom) return 0;
    i32 mx = s[descBottom], mn = s[descBottom];
    // The levels come from between the bottoms alone, so higher margins do not raise max. The trim
    // that follows drops outer slope samples beyond these levels; end is exclusive, hence its test
    // of end - 1.
    for (i32 k = descBottom; k < ascBottom; ++k) {
        if (s[k] > mx) mx = s[k];
        if (s[k] < mn) mn = s[k];
    }
    while (start < end && (s[start] > mx || s[start] < mn)) ++start;
    while (end > start && (s[end - 1] > mx || s[end - 1] < mn)) --end;
    if (end - start < kMinSpan) return 0;
    *line = s + start;
    *maxOut = mx;
    *minOut = mn;
    return end - start;
}

// Counts sign changes of the curvature: d2 is positive at a peak and negative in a hollow. A
// change counts only if the higher of the two samples is above min + h and the lower one below max
// - h, which leaves out ripples close to either level.
template <class T>
i32 CountTransitions(const T *s, i32 length, i32 max, i32 min, i32 h) {
    if (s == nullptr || length < 3) return 0;
    i32 refValue = s[0];
    bool refPositive = 2 * s[1] - s[0] - s[2] > 0;
    i32 count = 0;
    for (i32 i = 2; i <= length - 2; ++i) {
        const i32 d2 = 2 * s[i] - s[i - 1] - s[i + 1];
        // Nearly straight stretches keep the older reference, so the two samples compared lie at
        // the bends on either side of a slope.
        if (d2 <= 3 && d2 >= -3) continue;
        const bool positive = d2 > 0;
        if (positive != refPositive) {
            const i32 big = s[i] > refValue ? s[i] : refValue;
            const i32 small = s[i] < refValue ? s[i] : refValue;
            if (big > min + h && small < max - h) ++count;
        }
        // The reference moves on even when the change was not counted.
        refValue = s[i];
        refPositive = positive;
    }
    return count;
}

}  // namespace

i32 LineImg_ByteSignalSpan(const u8 **line, i32 n, i32 *maxOut, i32 *minOut) {
    return SignalSpan(line, n, maxOut, minOut);
}

i32 LineImg_ProfileSignalSpan(const u16 **profile, i32 n, i32 *maxOut, i32 *minOut) {
    return SignalSpan(profile, n, maxOut, minOut);
}

i32 LineImg_CountByteTransitions(const u8 *span, i32 length, i32 max, i32 min) {
    return CountTransitions(span, length, max, min, (max - min) >> 2);
}

// The guard is smaller than in the byte version, so shallower swings count: a contrast of 1000
// gives h = 200 here and 250 there.
i32 LineImg_CountProfileTransitions(const u16 *span, i32 length, i32 max, i32 min) {
    return CountTransitions(span, length, max, min, static_cast<i32>(0.8f * static_cast<f32>((max - min) >> 2)));
}

// Takes falls and rises in turn, beginning with a fall, and places each edge by the area under its
// run, in eighths of a sample. Returns the number written, which stops at capacity.
i32 LineImg_ProfileEdgesByShape(const u16 *p, i32 n, u16 *out, i32 capacity) {
    if (p == nullptr || out == nullptr || n < 2 || capacity <= 0) return 0;
    i32 count = 0, lastWritten = -1, before = 0;
    i32 startIdx = 0;
    bool descent = true;
    while (startIdx + 1 < n && count < capacity) {
        i32 k = startIdx;
        while (k + 1 < n && (descent ? p[k + 1] > p[k] : p[k + 1] < p[k])) ++k;
        if (k + 1 >= n) break;
        i32 j = k + 1;
        while (j < n && (descent ? p[j] <= p[j - 1] : p[j] >= p[j - 1])) ++j;
        const i32 startValue = p[k], lastValue = p[j - 1];
        // A mere plateau is no edge: the search goes on in the same direction from its last
        // sample, which lies beyond k, so the loop still advances.
        if (startValue == lastValue) {
            startIdx = j - 1;
            continue;
        }
        const i32 c = k + 1;
        const i32 h = startValue > lastValue ? startValue - lastValue : lastValue - startValue;
        const i32 r = j - c;
        // Of two neighbouring runs the wider one's edge moves towards the narrower, by a quarter
        // sample per sample of difference. Widths 6 then 4 move the earlier edge 4 eighths later;
        // the opposite case is handled below, on the new edge.
        if (r < before && lastWritten >= 0) out[lastWritten] = static_cast<u16>(out[lastWritten] + 2 * (before - r));
        if (h >= kMinShapeHeight) {
            // a / h is where a sharp step of the same height and area would fall. For 100, 50, 0:
            // c = 1, h = 100, a = 100 + 50 = 150, and pos = 4 * (300 - 100) / 100 = 8, exactly
            // sample 1.
            i64 a = static_cast<i64>(c) * h;
            for (i32 i = c; i < j; ++i) a += p[i] > lastValue ? p[i] - lastValue : lastValue - p[i];
            i64 pos = 4 * (2 * a - h) / h;
            if (r > before && before != 0) pos -= 2 * (r - before);
            if (pos < 0) pos = 0;
            if (pos > 0xFFFF) pos = 0xFFFF;
            out[count] = static_cast<u16>(pos);
            lastWritten = count++;
        }
        // Runs too low to be written still set the width for the next comparison and flip the
        // direction.
        before = r;
        startIdx = j - 1;
        descent = !descent;
    }
    return count;
}

// Records alternate falling and rising crossings of the midpoint between the profile's extremes,
// the first one falling. A flat profile gives none.
i32 LineImg_ProfileEdgesByLevel(const u16 *p, i32 n, u16 *out, i32 capacity) {
    if (p == nullptr || out == nullptr || n < 2 || capacity <= 0) return 0;
    i32 mx = p[0], mn = p[0];
    for (i32 i = 1; i < n; ++i) {
        if (p[i] > mx) mx = p[i];
        if (p[i] < mn) mn = p[i];
    }
    const i32 m = (mn + mx) >> 1;
    i32 count = 0;
    bool falling = true;
    for (i32 i = 0; i + 1 < n && count < capacity; ++i) {
        // A sample equal to m can complete a crossing but not begin one.
        const bool hit = falling ? (p[i] > m && m >= p[i + 1]) : (p[i] < m && m <= p[i + 1]);
        if (!hit) continue;
        // Half way between the two samples, in sixteenths, twice the scale of the shape edges: i =
        // 10 gives 168. From i = 4096 on the value is held at 65535.
        const i64 pos = 16 * static_cast<i64>(i) + 8;
        out[count++] = static_cast<u16>(pos > 0xFFFF ? 0xFFFF : pos);
        falling = !falling;
    }
    return count;
}

i32 LineImg_DeblurWeight(i32 row, i32 k) {
    if (row < 0 || row >= kDeblurRows || k < 0 || k >= kDeblurTaps) return 0;
    return kDeblurTable[row][k];
}

// x is the mean number of samples per transition; narrower ones get a higher row: 10 gives 4.87,
// row 4, and 5 gives 17.25, row 17. The parabola turns upwards again near 15.1, so widths above 14
// go straight to row 0, as does NaN, which fails the comparison.
i32 LineImg_DeblurRow(f32 x) {
    if (!(x <= 14.0f)) return 0;
    const f32 v = 0.1619f * x * x - 4.9045f * x + 37.227f + 0.5f;
    if (v >= 19.0f) return 19;
    if (v <= 0.0f) return 0;
    return static_cast<i32>(v);
}

namespace {

// The deblurring's linear term of samples 10 .. n - 11 into out (same index): a sample and
// its ten neighbours each side weighted by the row. The caller bounds the samples
// (kLaneSampleBound), so that every term fits 32 bits.
void LinearTerms(const u16 *cur, i32 n, const i32 *w, i32 *out, [[maybe_unused]] i32 max, [[maybe_unused]] i32 min) {
    i32 i = 10;
#if defined(__SSE2__)
    {
        // A sample at max or min keeps its value without its term: eight of them, most of a
        // sharp profile's samples, skip the sums.
        const __m128i atMax = _mm_set1_epi16(static_cast<i16>(max));
        const __m128i atMin = _mm_set1_epi16(static_cast<i16>(min));
        // Eight samples a step, taps in pairs of 16-bit lanes: a weight as 512 hi + lo
        // (lo 0 .. 511), both parts small enough for the pair multiply, the tap sums
        // cur[i - k] + cur[i + k] too (the caller bounds the samples). Exact in 32 bits.
        __m128i hiPair[6], loPair[6];
        // Eleven taps make six pairs, the last one filled up with a zero. The shift rounds down,
        // so only the high part can be negative: -2956 becomes 512 * -6 + 116.
        for (i32 p = 0; p < 6; ++p) {
            const i32 a = w[2 * p], b = 2 * p + 1 < kDeblurTaps ? w[2 * p + 1] : 0;
            const auto pack = [](i32 x, i32 y) {
                return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(y) << 16) | (static_cast<u32>(x) & 0xFFFFu)));
            };
            hiPair[p] = pack(a >> 9, b >> 9);
            loPair[p] = pack(a & 511, b & 511);
        }
        // The block's last sample, i + 7, reads as far as i + 17, which this bound keeps within n
        // - 1. The scalar loop takes the remainder.
        for (; i + 8 <= n - 10; i += 8) {
            __m128i taps[12];
            taps[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + i));
            // A skipped block leaves older values in out, so the pass must test for max and min
            // before it reads a term.
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(taps[0], atMax), _mm_cmpeq_epi16(taps[0], atMin))) == 0xFFFF)
                continue;
            for (i32 k = 1; k < kDeblurTaps; ++k)
                taps[k] = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + i - k)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + i + k)));
            taps[11] = _mm_setzero_si128();
            __m128i hiLow = _mm_setzero_si128(), hiHigh = hiLow, loLow = hiLow, loHigh = hiLow;
            for (i32 p = 0; p < 6; ++p) {
                // Interleaving puts two taps of the same sample side by side, so the pair multiply
                // adds both products for it. low holds samples i to i + 3, high the next four.
                const __m128i low = _mm_unpacklo_epi16(taps[2 * p], taps[2 * p + 1]);
                const __m128i high = _mm_unpackhi_epi16(taps[2 * p], taps[2 * p + 1]);
                hiLow = _mm_add_epi32(hiLow, _mm_madd_epi16(low, hiPair[p]));
                hiHigh = _mm_add_epi32(hiHigh, _mm_madd_epi16(high, hiPair[p]));
                loLow = _mm_add_epi32(loLow, _mm_madd_epi16(low, loPair[p]));
                loHigh = _mm_add_epi32(loHigh, _mm_madd_epi16(high, loPair[p]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi32(_mm_slli_epi32(hiLow, 9), loLow));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 4), _mm_add_epi32(_mm_slli_epi32(hiHigh, 9), loHigh));
        }
    }
#endif
    for (; i <= n - 11; ++i) {
        i64 linear = static_cast<i64>(w[0]) * cur[i];
        for (i32 k = 1; k < kDeblurTaps; ++k) linear += static_cast<i64>(w[k]) * (cur[i - k] + cur[i + k]);
        out[i] = static_cast<i32>(linear);
    }
}

// The largest sum of a row's weights' sizes: 510,752 (row 0).
constexpr i64 LargestWeightSum() {
    i64 most = 0;
    for (const auto &r : kDeblurTable) {
        i64 sum = r[0] < 0 ? -r[0] : r[0];
        for (i32 k = 1; k < kDeblurTaps; ++k) sum += 2 * (r[k] < 0 ? -r[k] : r[k]);
        most = sum > most ? sum : most;
    }
    return most;
}

// Samples up to this keep every linear term, and every partial sum of the lanes (whose
// weights' high parts are rounded down, 21 taps at most 511 each), inside 32 bits and the
// tap sums inside 16.
constexpr i32 kLaneSampleBound = 4000;
// (510,752 + 10,752) * 4000 = 2,086,016,000, close under the limit of 2,147,483,648, so larger
// weights may call for a lower bound.
static_assert((LargestWeightSum() + 21 * 512) * kLaneSampleBound < (i64{1} << 31));
static_assert(2 * kLaneSampleBound < (1 << 15));

// The linear terms of one pass (profiles are at most 4,095 samples; a longer one works
// each term out in the pass).
constexpr i32 kLinearTermsCap = 4096;
i32 g_linearTerms[kLinearTermsCap];

}  // namespace

// Each pass moves a sample by a weighted sum of its neighbours and a cubic pull towards the nearer
// level. second must hold n samples and not overlap profile; the result ends up in profile.
// Returns 1 on every path, also when the arguments are refused and nothing changes.
int LineImg_DeblurProfile(u16 *profile, i32 n, i32 max, i32 min, i32 row, u16 *second) {
    if (profile == nullptr || second == nullptr || n < 2 * 10 + 1 || max <= min) return 1;
    if (row < 0) row = 0;
    if (row > kDeblurRows - 1) row = kDeblurRows - 1;
    const i64 spread = static_cast<i64>(max - min);
    // Scales the cubic term by the contrast, as a 30-bit fraction; a spread above 32,768 makes it
    // 0 and leaves the linear term alone.
    const i64 q = (static_cast<i64>(1) << 30) / (spread * spread);
    // The passes never write the ten samples at either end, so both buffers must start out with
    // them.
    std::memcpy(second, profile, static_cast<size_t>(n) * sizeof(u16));
    u16 *cur = profile;
    u16 *nxt = second;
    i64 previous = -1;
    // The passes keep every sample within the profile's own range and [min, max]: where that
    // is small enough a pass's linear terms are worked out first, eight in lanes at a time
    // (each pass reads one buffer and writes the other, so no term waits on another).
    // (A negative min lets a clamped sample wrap to a large one.) Without the lanes the terms
    // are left to the pass, which skips the clamped samples' own.
#if defined(__SSE2__)
    i32 largest = max;
    // max alone is no bound: samples outside the levels, such as those at the ends, are still read
    // as neighbours.
    for (i32 i = 0; i < n; ++i) largest = profile[i] > largest ? profile[i] : largest;
    const bool bounded = largest <= kLaneSampleBound && min >= 0 && n <= kLinearTermsCap;
#else
    const bool bounded = false;
#endif
    for (i32 pass = 0; pass < kMaxPasses; ++pass) {
        i64 change = 0;
        const i32 *w = kDeblurTable[row];
        if (bounded) LinearTerms(cur, n, w, g_linearTerms, max, min);
        for (i32 i = n - 11; i >= 10; --i) {
            const i32 a = cur[i];
            // A sample that has reached either level stays there for all later passes.
            if (a == max || a == min) {
                nxt[i] = static_cast<u16>(a);
                continue;
            }
            i64 linear = 0;
            if (bounded) {
                linear = g_linearTerms[i];
            } else {
                linear = static_cast<i64>(w[0]) * a;
                for (i32 k = 1; k < kDeblurTaps; ++k) linear += static_cast<i64>(w[k]) * (cur[i - k] + cur[i + k]);
            }
            // Zero at both levels and midway between them. With levels 0 and 1000, q = 1073 and a
            // flat neighbourhood, a = 250 gives kk = 46 and drops to 204, while 750 rises to 796.
            const i64 cubic = (static_cast<i64>(max - a) * (a - min) * (max + min - 2 * a) * q) >> 13;
            i64 kk = (linear + cubic) >> 18;
            // The shift rounds down; adding 1 turns -47 into -46, so that upward moves match
            // downward ones.
            if (kk < 0) kk += 1;
            i64 v = a - kk;
            if (v > max) {
                change += max - a;
                v = max;
            } else if (v < min) {
                change += a - min;
                v = min;
            } else {
                change += kk < 0 ? -kk : kk;
            }
            nxt[i] = static_cast<u16>(v);
        }
        u16 *t = cur;
        cur = nxt;
        nxt = t;
        if (change < kStopChange) break;
        // change totals the distance moved in this pass. While it shrinks, the next pass uses the
        // next row; a pass that moves as much or more repeats the row.
        if (pass > 0 && change < previous && row < kDeblurRows - 1) ++row;
        previous = change;
    }
    // After an odd number of passes the newest samples are in second.
    if (cur != profile) std::memcpy(profile, cur, static_cast<size_t>(n) * sizeof(u16));
    return 1;
}

// Returns 1 once the profile has been deblurred, 0 when there is no span or no transition. In the
// latter case the samples outside the span have already been clamped.
int LineImg_SharpenProfile(u16 *profile, i32 n, u16 *second) {
    if (profile == nullptr || second == nullptr || n <= 3) return 0;
    const u16 *span = profile;
    i32 mx = 0, mn = 0;
    const i32 length = LineImg_ProfileSignalSpan(&span, n, &mx, &mn);
    if (length == 0) return 0;
    const i32 start = static_cast<i32>(span - profile);
    const i32 end = start + length;
    for (i32 i = 0; i < n; ++i) {
        // Margins are limited to the span's levels, as they act as neighbours of the span's outer
        // samples.
        if (i >= start && i < end) continue;
        if (profile[i] > mx) profile[i] = static_cast<u16>(mx);
        if (profile[i] < mn) profile[i] = static_cast<u16>(mn);
    }
    const i32 t = LineImg_CountProfileTransitions(span, length, mx, mn);
    if (t == 0) return 0;
    const i32 row = LineImg_DeblurRow(static_cast<f32>(length) / static_cast<f32>(t));
    LineImg_DeblurProfile(profile, n, mx, mn, row, second);
    // From the first sample at max beyond the span everything outwards is set to max, which wipes
    // out marks in the margin. If none reaches max, that side stays as it is; the loop below does
    // the same leftwards.
    for (i32 i = end; i < n; ++i) {
        if (profile[i] != mx) continue;
        for (i32 k = i; k < n; ++k) profile[k] = static_cast<u16>(mx);
        break;
    }
    for (i32 i = start; i >= 0; --i) {
        if (profile[i] != mx) continue;
        for (i32 k = i; k >= 0; --k) profile[k] = static_cast<u16>(mx);
        break;
    }
    return 1;
}

}  // namespace vexo
