// Edge thresholds of a region and the test for regions crossed by bars.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pixel.h"
#include "core/state.h"
#include "locate/finder.h"
#include "toolkit/geometry_points.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

// Samples are bytes, so this is also the size in bytes of the sample buffer at the front of each
// scratch area.
constexpr i32 kLineSamples = 1280;   // longest line sampled
constexpr i32 kMaxDescents = 128;    // descents kept by the threshold estimate
// Two arrays of kMaxDescents words, relative drops and then absolute drops: 2 x 128 x 4 = 1024
// bytes.
constexpr i32 kEstimateScratch = 2 * kMaxDescents * 4;
constexpr i32 kLineEdges = 256;      // falling edges kept per line of the linear test
// The samples, then six word lists of kLineEdges: the falling edges of three lines and the three
// outputs of one match, 1280 + 6144 bytes.
constexpr i32 kLinearScratch = kLineSamples + 6 * kLineEdges * 4;
static_assert(kLinearScratch == 7424);
// Ratios count in 1/1024 of the sample at the top of a fall, so 102 asks for a drop of about a
// tenth.
constexpr i32 kDefaultRatio = 102;
constexpr u32 kDefaultMinStep = 6;
constexpr i32 kFewDescentsRatio = 125;
constexpr i32 kLinearMinEdges = 9;
constexpr i32 kLinearTolerance = 50;  // 1/16 pixel
constexpr i32 kLinearMinRun = 4;
constexpr i32 kDropRowSamples = 400;

// The second buffer at offset when it has room there for n bytes and the up to three
// that aligning words may cost; else null.
u8 *Scratch(i64 offset, i64 n) {
    if (g_image.buffer2 == nullptr || offset < 0) return nullptr;
    return offset + n + 3 <= Loc_SecondBufferBytes() ? g_image.buffer2 + offset : nullptr;
}

// Moves p up to the next multiple of 4: an address that leaves remainder 1 advances by 3, an
// aligned one stays.
i32 *AlignedWords(u8 *p) { return reinterpret_cast<i32 *>(p + ((4 - (reinterpret_cast<uintptr_t>(p) & 3)) & 3)); }

#if defined(__SSE2__)
// Samples i .. i + 15 smoothed from i - 1 .. i + 16: (2 a + 4 b + 2 c) >> 3 is (a + 2 b + c) >> 2,
// at most 1020 in a 16-bit lane.
inline __m128i Smoothed16(const u8 *s, i32 i) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i - 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
    const auto sum = [](__m128i x, __m128i y, __m128i z) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, z), _mm_add_epi16(y, y)), 2);
    };
    const __m128i lo = sum(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = sum(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    // Each lane is at most 1020 >> 2 = 255, so the saturating pack changes no value.
    return _mm_packus_epi16(lo, hi);
}
#endif

// (2 s[i-1] + 4 s[i] + 2 s[i+1]) >> 3 on samples 1 .. n-2, from the unsmoothed values.
void SmoothLine(u8 *s, i32 n) {
    // The first and last samples lack a neighbour and keep their values, so with two or fewer
    // there is nothing to smooth.
    if (n <= 2) return;
    i32 before = s[0];
    i32 i = 1;
#if defined(__SSE2__)
    // Sixteen samples a step; a step's result is stored after the next step has read the
    // unsmoothed sample before it.
    if (n - 1 >= 17) {
        // This load touches s[0] to s[17], hence the need for at least 18 samples.
        __m128i pending = Smoothed16(s, 1);
        for (i = 17; i + 16 <= n - 1; i += 16) {
            const __m128i next = Smoothed16(s, i);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i - 16), pending);
            pending = next;
        }
        // Must be read before the last store overwrites s[i - 1]; the scalar tail needs its
        // unsmoothed value.
        before = s[i - 1];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i - 16), pending);
    }
#endif
    for (; i < n - 1; ++i) {
        const i32 here = s[i];
        s[i] = static_cast<u8>((2 * before + 4 * here + 2 * s[i + 1]) >> 3);
        before = here;
    }
}

// Last sample of the strictly falling run that starts at i (s[i + 1] < s[i]).
i32 DescentBottom(const u8 *s, i32 i, i32 n) {
    // The caller has already compared s[i + 1] with s[i], so i + 1 is a valid index and the run
    // has at least two samples.
    i32 b = i + 1;
    while (b + 1 < n && s[b + 1] < s[b]) ++b;
    return b;
}

bool DescentAccepted(i32 top, i32 drop, i32 minDrop, i32 ratio) {
    // The drop must exceed minDrop and also reach ratio / 1024 of the top. With top 200 and ratio
    // 102 the product is 20400, so a drop of 20 (20480) passes and 19 (19456) fails.
    return drop > minDrop && static_cast<i64>(drop) * 1024 >= static_cast<i64>(top) * ratio;
}

// Seven tenths, rounded to nearest for the non-negative means passed here: 60 gives 42.
i32 Scaled07(i64 mean) { return static_cast<i32>(static_cast<f64>(mean) * 0.7 + 0.5); }

i32 Abs32(i32 v) { return v < 0 ? -v : v; }
i32 Min32(i32 a, i32 b) { return a < b ? a : b; }
// Adds in 64 bits so that large coordinates cannot overflow; the shift rounds down, also below
// zero.
i32 Mid(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) + b) >> 1); }

// Samples the line p-q into samples (smoothed) and finds its falling edges.
i32 FallingEdgesOfLine(const GEO_POINT &p, const GEO_POINT &q, u8 *samples, i32 *edges) {
    const i32 n = Geo_SampleLine(g_image.data, &p, &q, samples, kLineSamples);
    SmoothLine(samples, n);
    const u32 step = g_edgeThresholds.minStep;
    // The step is stored unsigned; clamping keeps a huge value from turning negative in the signed
    // argument.
    const i32 minStep = step > 0x7fffffffu ? 0x7fffffff : static_cast<i32>(step);
    return Prof_FindFallingEdges(samples, n, g_edgeThresholds.ratio, minStep, edges, kLineEdges);
}

// Matched pairs of two edge lists, by runs of equal spacing.
i32 MatchLines(i32 *a, i32 countA, i32 *b, i32 countB, i32 *out) {
    // out must hold three lists of kLineEdges words, for positions and the matches of a and b.
    // Each call reuses them, and the callers here keep only the count.
    EDGE_PAIRING e{};
    e.tolerance = kLinearTolerance;
    e.capacity = kLineEdges;
    e.minRun = kLinearMinRun;
    e.countA = countA;
    e.countB = countB;
    e.posA = a;
    e.posB = b;
    e.outPositions = out;
    e.matchA = out + kLineEdges;
    e.matchB = out + 2 * kLineEdges;
    Geo_MatchPositionRuns(&e);
    return e.matchCount;
}

// The counts may differ by one, as when a line gains an edge at its end, but the shorter list must
// match in full: 12 and 13 edges need 12 matches, while 12 and 14 fail outright.
bool PairHolds(i32 c1, i32 c2, i32 matched) { return Abs32(c1 - c2) <= 1 && matched == Min32(c1, c2); }

}  // namespace

i64 Loc_SecondBufferBytes() {
    if (g_image.buffer2 == nullptr) return 0;
    // The internal image has a fixed capacity whatever the current frame size; a different buffer
    // is taken to hold one byte per pixel of the frame.
    if (g_image.buffer2 == g_internalImage) return kInternalImageBytes;
    if (g_image.width <= 0 || g_image.height <= 0) return 0;
    return static_cast<i64>(g_image.width) * g_image.height;
}

int Loc_EstimateEdgeThresholds(const u8 *samples, int count, int minDrop, int ratio, u32 *minStep,
                               int scratchOffset) {
    // Used when the second buffer has no room at scratchOffset, so the estimate works without it.
    i32 local[2 * kMaxDescents];
    u8 *scratch = Scratch(scratchOffset, kEstimateScratch);
    i32 *rel = scratch != nullptr ? AlignedWords(scratch) : local;
    i32 *drops = rel + kMaxDescents;
    i32 j = 0;
    i64 relSum = 0, dropSum = 0;
    for (i32 i = 0; samples != nullptr && i < count - 1 && j < kMaxDescents;) {
        if (samples[i + 1] >= samples[i]) {
            // A fall that begins at the skipped sample is measured from its second sample: in 50,
            // 60, 40, 20 the scan goes from 50 to 40 and records a drop of 20, not 40.
            i += 2;  // a flat or rising step skips the next sample too
            continue;
        }
        const i32 b = DescentBottom(samples, i, count);
        const i32 top = samples[i];
        const i32 drop = top - samples[b];
        if (DescentAccepted(top, drop, minDrop, ratio)) {
            // top cannot be 0 here, because a smaller unsigned sample follows it.
            rel[j] = drop * 1024 / top;
            drops[j] = drop;
            relSum += rel[j];
            dropSum += drop;
            ++j;
        }
        // The run ended at b, so the step from b to b + 1 is no fall and need not be tested.
        i = b + 1;
    }
    i32 outRatio = kDefaultRatio;
    u32 outStep = kDefaultMinStep;
    // Five or more descents give usable means. A mean relative drop of 400 and a mean drop of 60
    // yield ratio 280 and step 42; the floors of 102 and 7 catch weak lines.
    if (j > 4) {
        const i32 r = Scaled07(relSum / j);
        const i32 s = Scaled07(dropSum / j);
        outRatio = r > kDefaultRatio ? r : kDefaultRatio;
        outStep = static_cast<u32>(s > 7 ? s : 7);
    } else if (j > 0) {
        // One to four descents are too few to average: the ratio becomes a little stricter and the
        // step stays at its default of 6.
        outRatio = kFewDescentsRatio;
    }
    if (minStep != nullptr) *minStep = outStep;
    return outRatio;
}

int Loc_QuadMidlineThresholds(REGION_QUAD *region, u32 *minStep) {
    u8 *samples = Scratch(0, kLineSamples);
    // Estimating from null samples finds no descent, so it returns the default ratio and still
    // fills minStep.
    if (region == nullptr || samples == nullptr || g_image.data == nullptr)
        return Loc_EstimateEdgeThresholds(nullptr, 0, 6, kDefaultRatio, minStep, kLineSamples);
    const POINT_I32 *c = region->c;
    // The line runs from the middle of the left side to the middle of the right side, which
    // follows a tilted region.
    const GEO_POINT p{Mid(c[kTopLeft].x, c[kBottomLeft].x), Mid(c[kTopLeft].y, c[kBottomLeft].y)};
    const GEO_POINT q{Mid(c[kTopRight].x, c[kBottomRight].x), Mid(c[kTopRight].y, c[kBottomRight].y)};
    const i32 n = Geo_SampleLine(g_image.data, &p, &q, samples, kLineSamples);
    SmoothLine(samples, n);
    // The estimate's scratch starts right behind the samples, so its words cannot overwrite the
    // line being read.
    return Loc_EstimateEdgeThresholds(samples, n, 6, kDefaultRatio, minStep, kLineSamples);
}

// Samples the midline between sides p0-p1 and p2-p3 and two more lines moved from it towards
// p0-p1. Answers 1 when the falling edges of neighbouring lines agree, as they do where bars cross
// all three. The thresholds come from g_edgeThresholds, which must be set beforehand. On an early
// 0, minCount and matched stay untouched, so callers initialise them.
int Loc_ParallelLinesMatch(GEO_POINT p0, GEO_POINT p1, GEO_POINT p2, GEO_POINT p3, int offset, i32 *minCount,
                           i32 *matched) {
    u8 *scratch = Scratch(offset, kLinearScratch);
    if (scratch == nullptr || g_image.data == nullptr) return 0;
    i32 *lists = AlignedWords(scratch + kLineSamples);
    i32 *out = lists + 3 * kLineEdges;
    GEO_POINT from[3], to[3];
    Geo_Midpoint(&p0, &p2, &from[0]);
    Geo_Midpoint(&p1, &p3, &to[0]);
    Geo_StepTowards(&from[0], &p0, &from[1], 4);
    Geo_StepTowards(&to[0], &p1, &to[1], 4);
    Geo_StepTowards(&from[0], &p0, &from[2], 8);
    Geo_StepTowards(&to[0], &p1, &to[2], 8);
    i32 counts[3];
    // The sample buffer is reused line after line; only the edge lists, one block of kLineEdges
    // each, survive the loop.
    for (int k = 0; k < 3; ++k) counts[k] = FallingEdgesOfLine(from[k], to[k], scratch, lists + k * kLineEdges);
    for (i32 c : counts)
        if (c < kLinearMinEdges) return 0;
    const i32 m12 = MatchLines(lists, counts[0], lists + kLineEdges, counts[1], out);
    const bool pair1 = PairHolds(counts[0], counts[1], m12);
    const i32 m23 = MatchLines(lists + kLineEdges, counts[1], lists + 2 * kLineEdges, counts[2], out);
    // Both outputs describe the second and third lines, and are filled even when the first pair
    // has failed.
    if (minCount != nullptr) *minCount = Min32(counts[1], counts[2]);
    if (matched != nullptr) *matched = m23;
    return pair1 && PairHolds(counts[1], counts[2], m23) ? 1 : 0;
}

int Loc_RegionLooksLinear(REGION_QUAD *region) {
    if (region == nullptr) return 0;
    const POINT_I32 *c = region->c;
    i32 minCount = 0, matched = 0;
    // Lines from the left side to the right side come first; the second call turns the corners by
    // a quarter so that its lines run from top to bottom. One success is enough, whichever way the
    // bars lie.
    if (Loc_ParallelLinesMatch(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight], 0, &minCount,
                               &matched) == 1)
        return 1;
    return Loc_ParallelLinesMatch(c[kTopRight], c[kBottomRight], c[kTopLeft], c[kBottomLeft], 0, &minCount,
                                  &matched) == 1
               ? 1
               : 0;
}

int Loc_MeanRelativeDrop(const DROP_SCAN *scan) {
    if (scan == nullptr || scan->samples == nullptr) return kDefaultRatio;
    const u8 *s = scan->samples;
    i32 j = 0;
    i64 sum = 0;
    for (i32 i = 0; i < scan->count - 1 && j < scan->capacity;) {
        if (s[i + 1] >= s[i]) {
            // Advances one sample at a time, unlike Loc_EstimateEdgeThresholds, so falls are
            // measured from their true top.
            ++i;
            continue;
        }
        const i32 b = DescentBottom(s, i, scan->count);
        const i32 drop = s[i] - s[b];
        if (DescentAccepted(s[i], drop, scan->minDrop, scan->ratio)) {
            const i32 rel = drop * 1024 / s[i];
            if (scan->out != nullptr) scan->out[j] = rel;
            sum += rel;
            ++j;
        }
        i = b + 1;
    }
    if (j == 0) return kDefaultRatio;
    const i64 mean = sum / j;
    // Half the mean, but not below the default: 206 / 2 = 103 is the first value above 102. A mean
    // of 300 gives 150.
    return mean >= 206 ? static_cast<int>(mean >> 1) : kDefaultRatio;
}

int Loc_RegionDropRatio(REGION_QUAD *region) {
    if (region == nullptr || g_image.data == nullptr) return kDefaultRatio;
    const POINT_I32 *c = region->c;
    // A quarter of the left side's height is the row spacing; a side under 4 pixels, or one
    // running upwards, gives q <= 0 and the default.
    const i64 q = (static_cast<i64>(c[kBottomLeft].y) - c[kTopLeft].y) >> 2;
    const i32 x = c[kTopLeft].x;
    if (q <= 0 || x < 0 || x >= g_image.width) return kDefaultRatio;
    i64 n = static_cast<i64>(c[kTopRight].x) - x;
    if (n > kDropRowSamples) n = kDropRowSamples;
    if (n > g_image.width - x) n = g_image.width - x;
    i32 out[kDropRowSamples];
    // 16 bits suffice: a height of 7 gives q = 1 and the maximum of 6 rows, each adding at most
    // 512.
    u16 sum = 0, rows = 0;
    // Scans plain image rows rightwards from the top-left x, ignoring tilt. Rounding q down can
    // add rows: height 8 gives 3, height 10 gives 4.
    for (i64 y = c[kTopLeft].y + q; y < c[kBottomLeft].y; y += q) {
        if (y < 0 || y >= g_image.height) continue;
        const DROP_SCAN scan{g_image.data + y * g_image.width + x, out, kDropRowSamples, static_cast<i32>(n), 6,
                             kDefaultRatio};
        sum = static_cast<u16>(sum + Loc_MeanRelativeDrop(&scan));
        rows = static_cast<u16>(rows + 1);
    }
    return rows == 0 ? kDefaultRatio : sum / rows;
}

int Loc_AbsOrTimesTen(int a) { return a < 0 ? -a : 10 * a; }

// Subtracts one turn at most, so the result is below 4 only for a < 8; negative values pass
// through unchanged.
int Loc_WrapDir4(int a) { return a >= 4 ? a - 4 : a; }

int Loc_WrapDir16(int a) { return a >= 16 ? a - 16 : a; }

void Loc_BubbleSortInts(int *v, int n) {
    if (v == nullptr) return;
    for (int pass = 0; pass < n - 1; ++pass) {
        // After each pass the largest remaining value sits at the end, so the inner range shrinks
        // by one.
        for (int k = 0; k + 1 < n - pass; ++k) {
            if (v[k] > v[k + 1]) {
                const int t = v[k];
                v[k] = v[k + 1];
                v[k + 1] = t;
            }
        }
    }
}

// Weights 1-2-1 in place, with run[-1] as the left neighbour of the first sample, so that byte
// must be readable and writable. The last sample, run[n - 1], serves as a neighbour but is not
// smoothed.
void Loc_SmoothRun121(u8 *run, int n) {
    if (run == nullptr || n <= 0) return;
    i32 before = run[-1];
    const u8 first = run[0];
    for (int k = 0; k < n - 1; ++k) {
        const i32 here = run[k];
        run[k] = static_cast<u8>((before + 2 * here + run[k + 1]) >> 2);
        before = here;
    }
    // run[-1] receives the first sample as it was before smoothing, saved above because the loop
    // overwrites it.
    run[-1] = first;
}

void Loc_MarkEveryFourthRow(u8 *image, int rowLength, int rows) {
    if (image == nullptr || rowLength <= 7 || rows <= 3) return;
    for (int r = 2; r < rows; r += 4) {
        // Overwrites the last eight pixels of rows 2, 6, 10 and so on with alternating 255 and 0;
        // the entry test guarantees that a row has eight.
        u8 *tail = image + static_cast<i64>(r) * rowLength + rowLength - 8;
        for (int k = 0; k < 8; ++k) tail[k] = (k & 1) == 0 ? 255 : 0;
    }
}

}  // namespace vexo
