#include "pdf417/pdf417_scanline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "core/arena.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

namespace vexo {

PDF_READ_PARAMS g_pdfReadParams = {2, 0, 1, 6, 0};

// Weight of one blurred edge at a distance of d sixteenths, in 1/131072.
const i32 PDF_EdgeSpreadTable[kPdfEdgeSpreadSize] = {
    67286, 63785, 60293, 56824, 53394, 50017, 46707, 43478, 40341, 37308, 34388, 31590, 28920, 26384,
    23986, 21729, 19613, 17640, 15806, 14111, 12551, 11121, 9816,  8631,  7559,  6595,  5730,  4959,
    4274,  3669,  3136,  2669,  2261,  1907,  1601,  1338,  1112,  919,   756,   617,   501,   404,
    322,   255,   199,   153,   115,   84,    59,    39,    23,    10,    0};
static_assert(sizeof(PDF_EdgeSpreadTable) == kPdfEdgeSpreadSize * sizeof(i32));

void PDF_ResetReadParams() {
    g_pdfReadParams.refineRounds = 2;
    g_pdfReadParams.skipRefine = 0;
    g_pdfReadParams.readersOn = 1;
    g_pdfReadParams.minEdgeStep = 6;
}

void PDF_SetReadParams(i32, i32 inverted) {
    PDF_ResetReadParams();
    g_pdfReadParams.inverted = inverted;
}

namespace {

i64 Abs64(i64 v) { return v < 0 ? -v : v; }

bool Inside(const IMAGE_DESC *image, i64 x, i64 y) {
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

u8 Pixel(const IMAGE_DESC *image, i64 x, i64 y) {
    return image->data[y * image->width + x];
}

}  // namespace

i32 PDF_SampleLine(const IMAGE_DESC *image, i32 x0, i32 y0, i32 x1, i32 y1, u8 *out, i32 capacity) {
    if (image == nullptr || image->data == nullptr || out == nullptr || capacity <= 0 || image->width <= 0) return 0;
    const i64 adx = Abs64(static_cast<i64>(x1) - x0);
    const i64 ady = Abs64(static_cast<i64>(y1) - y0);
    const i64 sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
    const i64 sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    i64 e1 = 2 * adx - ady;
    i64 e2 = 2 * ady - adx;
    // The caller's capacity bounds the walk as well as the image width.
    const i64 limit = std::min<i64>({std::max(adx, ady) + 1, image->width, capacity});
    i64 x = x0;
    i64 y = y0;
    out[0] = Inside(image, x, y) ? Pixel(image, x, y) : u8{128};
    i32 count = 1;
    // Each coordinate moves one way, and at most one step past the far end: where that box
    // lies in the image, no point needs the test.
    if (Inside(image, x, y) && Inside(image, x1 + sx, y1 + sy)) {
        const i64 w = image->width;
        const u8 *px = image->data + y * w + x;
        // The major axis's term starts above 0 and never falls (it gains twice the major
        // extent and loses at most as much): that coordinate moves every step, and only the
        // other term is kept.
        if (ady == 0 && sx == 1) {
            // A row left to right: the pixels as they lie.
            std::memcpy(out + 1, px + 1, static_cast<size_t>(limit - 1));
            return static_cast<i32>(limit);
        }
        if (adx >= ady) {
            const i64 minor = sy * w;
            while (count < limit) {
                e2 += 2 * ady;
                px += sx;
                if (e2 > 0) {
                    e2 -= 2 * adx;
                    px += minor;
                }
                out[count++] = *px;
            }
        } else {
            const i64 major = sy * w;
            while (count < limit) {
                e1 += 2 * adx;
                px += major;
                if (e1 > 0) {
                    e1 -= 2 * ady;
                    px += sx;
                }
                out[count++] = *px;
            }
        }
        return count;
    }
    while (count < limit) {
        e1 += 2 * adx;
        e2 += 2 * ady;
        if (e1 > 0) {
            e1 -= 2 * ady;
            x += sx;
        }
        if (e2 > 0) {
            e2 -= 2 * adx;
            y += sy;
        }
        if (Inside(image, x, y)) out[count] = Pixel(image, x, y);
        ++count;
    }
    return count;
}

i32 PDF_SampleExtendedSegment(POINT_I32 p, POINT_I32 q, u8 *out, i32 capacity, i32 *start16, i32 *end16) {
    if (out == nullptr || start16 == nullptr || end16 == nullptr || g_image.data == nullptr) return 0;
    const i32 ex = (q.x - p.x) / 2;
    const i32 ey = (q.y - p.y) / 2;
    const i32 ax = p.x - ex;
    const i32 ay = p.y - ey;
    *start16 = 16 * std::max(std::abs(ex), std::abs(ey));
    *end16 = 16 * std::max(std::abs(q.x - ax), std::abs(q.y - ay));
    return PDF_SampleLine(&g_image, ax, ay, q.x + ex, q.y + ey, out, capacity);
}

namespace {

// Samples of a line or of an image column, read through one accessor.
struct LineSamples {
    const u8 *s;
    u8 operator()(i32 j) const { return s[j]; }
    const u8 *At(i32 j) const { return s + j; }
    static constexpr i64 Stride() { return 1; }
    i32 IndexOf(const u8 *p) const { return static_cast<i32>(p - s); }
};
struct ColumnSamples {
    const u8 *top;
    i32 stride;
    u8 operator()(i32 j) const { return top[static_cast<i64>(j) * stride]; }
    const u8 *At(i32 j) const { return top + static_cast<i64>(j) * stride; }
    i64 Stride() const { return stride; }
    // Frames have at most 1280 x 1280 pixels: a column's offsets fit 32 bits.
    i32 IndexOf(const u8 *p) const { return static_cast<i32>(static_cast<u32>(p - top) / static_cast<u32>(stride)); }
};

template <class Px>
i32 GateOver(Px px, i32 n) {
    i32 lo = 255;
    i32 hi = 0;
    for (i32 j = 3; j < n; j += 3) {
        lo = std::min<i32>(lo, px(j));
        hi = std::max<i32>(hi, px(j));
    }
    return hi < lo ? 0 : lo + (hi - lo) / 5;
}

#if defined(__SSE2__)
// Lane masks of the third samples in 48: offsets 0, 3, ..., 45.
alignas(16) constexpr std::array<u8, 48> kThirds = [] {
    std::array<u8, 48> m{};
    for (size_t k = 0; k < m.size(); k += 3) m[k] = 0xFF;
    return m;
}();

// The least of lo's lanes and the most of hi's.
std::pair<i32, i32> LaneRange(__m128i lo, __m128i hi) {
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 8));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 8));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 2));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 2));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 1));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 1));
    i32 least = _mm_cvtsi128_si32(lo) & 0xFF;
    i32 most = _mm_cvtsi128_si32(hi) & 0xFF;
    return {least, most};
}

// GateOver along a line, 48 samples a step: the third samples (every third from the fourth,
// those GateOver reads) are taken in lanes, the others set to 255 for the least and to 0 for
// the most; the last ones one by one. Every line the guard scan reads gets its gate so.
i32 LineGateOver(const u8 *s, i32 n) {
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i pick[3], other[3];
    for (int q = 0; q < 3; ++q) {
        pick[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(kThirds.data() + 16 * q));
        other[q] = _mm_andnot_si128(pick[q], ones);
    }
    __m128i lo = ones;
    __m128i hi = _mm_setzero_si128();
    i32 j = 3;
    for (; j + 48 <= n; j += 48) {
        for (int q = 0; q < 3; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j + 16 * q));
            lo = _mm_min_epu8(lo, _mm_or_si128(v, other[q]));
            hi = _mm_max_epu8(hi, _mm_and_si128(v, pick[q]));
        }
    }
    auto [least, most] = LaneRange(lo, hi);
    for (; j < n; j += 3) {
        least = std::min<i32>(least, s[j]);
        most = std::max<i32>(most, s[j]);
    }
    return most < least ? 0 : least + (most - least) / 5;
}
#endif

#if defined(__SSE4_1__)
// Sixteen samples K x `apart` after p, one a lane.
template <size_t... K>
__m128i GatherDown(const u8 *p, i64 apart, std::index_sequence<K...>) {
    __m128i v = _mm_setzero_si128();
    ((v = _mm_insert_epi8(v, p[static_cast<i64>(K) * apart], K)), ...);
    return v;
}

// GateOver down a column: the third samples (a stride apart in memory) gathered sixteen at a
// time into lanes, one instruction a sample in place of a load and two compares and moves.
i32 ColumnGateOver(const u8 *top, i64 stride, i32 n) {
    const i64 apart = 3 * stride;
    __m128i lo = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i hi = _mm_setzero_si128();
    i32 j = 3;
    for (; j + 45 < n; j += 48) {
        const __m128i v = GatherDown(top + j * stride, apart, std::make_index_sequence<16>{});
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
    }
    auto [least, most] = LaneRange(lo, hi);
    for (; j < n; j += 3) {
        least = std::min<i32>(least, top[j * stride]);
        most = std::max<i32>(most, top[j * stride]);
    }
    return most < least ? 0 : least + (most - least) / 5;
}
#endif

i32 LineGate(const u8 *samples, i32 n, i32 minStep) {
    if (minStep > 14) return 0;
    if (n <= 3) return 204;
#if defined(__SSE2__)
    // A short line (the trackers' windows) has no block of lanes to fill.
    if (n >= 51) return LineGateOver(samples, n);
#endif
    return GateOver(LineSamples{samples}, n);
}

// Gated runs over samples 0..last. Falling runs take flat steps too; their top must reach
// the gate. Rising runs mirror this with the bright end.
template <bool kFalling, class Px>
i32 GatedEdges(Px px, i32 last, i32 gate, i32 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    auto down = [&](i32 j) { return kFalling ? px(j + 1) < px(j) : px(j + 1) > px(j); };
    auto within = [&](i32 j) { return kFalling ? px(j + 1) <= px(j) : px(j + 1) >= px(j); };
    i32 count = 0;
    i32 j = 0;
    while (j < last && count < capacity) {
        while (j < last && !down(j)) ++j;
        if (j >= last) break;
        const i32 first = j;
        i32 sum = 0;
        i64 moment = 0;
        while (j < last && within(j)) {
            const i32 d = kFalling ? px(j) - px(j + 1) : px(j + 1) - px(j);
            sum += d;
            moment += static_cast<i64>(j) * d;
            ++j;
        }
        i32 bright = kFalling ? px(first) : px(j);
        if (j >= last) {
            if (!kFalling) bright = px(last - 1);
            if (bright < gate) break;
        }
        if (bright >= gate && sum >= minStep) {
            positions[count] = sum != 0 ? static_cast<i32>(16 * moment / sum) : 0;
            magnitudes[count] = static_cast<u8>(std::min(sum, 255));
            ++count;
        }
    }
    return count;
}

template <bool kFalling>
i32 ColumnEdges(POINT_I32 point, i32 n, u8 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    if (positions == nullptr || magnitudes == nullptr || capacity <= 0 || g_image.data == nullptr) return 0;
    if (!Inside(&g_image, point.x, point.y) || n < 2) return 0;
    i32 last = n - 1;
    if (static_cast<i64>(point.y) + n >= g_image.height) last = g_image.height - point.y - 2;
    if (last < 1) return 0;
    const i32 gate = minStep > 14 ? 0 : PDF_ColumnGate(point, last + 1);
    const ColumnSamples px{g_image.data + static_cast<i64>(point.y) * g_image.width + point.x, g_image.width};
    return GatedEdges<kFalling>(px, last, gate, minStep, positions, magnitudes, capacity);
}

// The steps after the first that is not flat split into falling runs (a step down, then steps
// not up) and rising runs (a step up, then steps not down) in turn: the runs GatedEdges<true>
// and GatedEdges<false> each find, with the same bright ends (a rising run that reaches the
// last sample keeps the one before it), in one walk. kFits: neither list can fill (below).
template <bool kFits, class Px>
void GatedEdgesBoth(Px px, i32 last, i32 gate, i32 minStep, PDF_EDGE_RUNS *falling, PDF_EDGE_RUNS *rising) {
    // A run from a to b: the sum over k of k (p(k) - p(k + 1)) is a p(a) + (p(a + 1) + ... +
    // p(b)) - b p(b), so the walk adds up its samples alone (the same moment), and the moment
    // is worked out for a kept run only. The walks run along rows and columns of the frame (at
    // most 1280 samples): the sum fits 32 bits, which spares a widening a sample, and so does
    // the moment (at most 16 x 1280 x 255 in size), whose run ends then need no 64-bit copy.
    auto emit = [&](PDF_EDGE_RUNS *o, i32 bright, i32 sum, auto moment) {
        if (sum < minStep || bright < gate || (!kFits && o->count >= o->capacity)) return;  // most runs are noise
        o->positions[o->count] = sum != 0 ? static_cast<i32>(16 * moment() / sum) : 0;
        o->magnitudes[o->count] = static_cast<u8>(std::min(sum, 255));
        ++o->count;
    };
    i32 j = 0;
    while (j < last && px(j + 1) == px(j)) ++j;
    if (j >= last) return;
    // The runs are walked along a pointer, each sample compared with the one before it in
    // memory; a run's ends become indices only where it is kept.
    const i64 step = px.Stride();
    const u8 *q = px.At(j);
    const u8 *const end = px.At(last);
    i32 cur = *q;
    // A run ends at the last sample or before a turn; only the first ends the walk, so the
    // walk's own test of the end is left to the runs.
    bool more = true;
    while (more && (kFits || falling->count < falling->capacity || rising->count < rising->capacity)) {
        const i32 top = cur;
        const u8 *const from = q;
        i32 inner = 0;
        if (q[step] < cur) {
            do {
                q += step;
                inner += *q;
            } while (q != end && q[step] <= *q);
            cur = *q;
            more = q != end;
            emit(falling, top, top - cur, [&] {
                return px.IndexOf(from) * top + inner - px.IndexOf(q) * cur;
            });
        } else {
            do {
                q += step;
                inner += *q;
            } while (q != end && q[step] >= *q);
            cur = *q;
            more = q != end;
            emit(rising, more ? cur : px(last - 1), cur - top, [&] {
                return px.IndexOf(q) * cur - px.IndexOf(from) * top - inner;
            });
        }
    }
}

// The runs after the flat start alternate, each at least one step: a list of the last steps
// of samples 0..last takes at most (last + 1) / 2 runs. Where both lists hold that many, the
// walk leaves out their room tests (every row of the guard scan: 640 edges, at most 1280
// samples).
template <class Px>
void GatedEdgesBothOf(Px px, i32 last, i32 gate, i32 minStep, PDF_EDGE_RUNS *falling, PDF_EDGE_RUNS *rising) {
    const i64 most = (static_cast<i64>(last) + 1) / 2;
    if (most <= falling->capacity && most <= rising->capacity) {
        GatedEdgesBoth<true>(px, last, gate, minStep, falling, rising);
    } else {
        GatedEdgesBoth<false>(px, last, gate, minStep, falling, rising);
    }
}

bool RunsUsable(PDF_EDGE_RUNS *falling, PDF_EDGE_RUNS *rising) {
    if (falling == nullptr || rising == nullptr) return false;
    falling->count = 0;
    rising->count = 0;
    return falling->positions != nullptr && falling->magnitudes != nullptr && rising->positions != nullptr &&
           rising->magnitudes != nullptr;
}

}  // namespace

void PDF_BothEdgesOnLine(const u8 *samples, i32 n, u8 minStep, PDF_EDGE_RUNS *falling, PDF_EDGE_RUNS *rising) {
    if (!RunsUsable(falling, rising) || samples == nullptr || n < 2) return;
    GatedEdgesBothOf(LineSamples{samples}, n - 1, LineGate(samples, n, minStep), minStep, falling, rising);
}

void PDF_BothEdgesDownColumn(POINT_I32 point, i32 n, u8 minStep, PDF_EDGE_RUNS *falling, PDF_EDGE_RUNS *rising) {
    if (!RunsUsable(falling, rising) || g_image.data == nullptr) return;
    if (!Inside(&g_image, point.x, point.y) || n < 2) return;
    i32 last = n - 1;
    if (static_cast<i64>(point.y) + n >= g_image.height) last = g_image.height - point.y - 2;
    if (last < 1) return;
    const i32 gate = minStep > 14 ? 0 : PDF_ColumnGate(point, last + 1);
    const ColumnSamples px{g_image.data + static_cast<i64>(point.y) * g_image.width + point.x, g_image.width};
    GatedEdgesBothOf(px, last, gate, minStep, falling, rising);
}

i32 PDF_FallingEdgesOnLine(const u8 *samples, i32 n, u8 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    if (samples == nullptr || positions == nullptr || magnitudes == nullptr || n < 2) return 0;
    return GatedEdges<true>(LineSamples{samples}, n - 1, LineGate(samples, n, minStep), minStep, positions,
                            magnitudes, capacity);
}

i32 PDF_RisingEdgesOnLine(const u8 *samples, i32 n, u8 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    if (samples == nullptr || positions == nullptr || magnitudes == nullptr || n < 2) return 0;
    return GatedEdges<false>(LineSamples{samples}, n - 1, LineGate(samples, n, minStep), minStep, positions,
                             magnitudes, capacity);
}

i32 PDF_FallingEdgesDownColumn(POINT_I32 point, i32 n, u8 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    return ColumnEdges<true>(point, n, minStep, positions, magnitudes, capacity);
}

i32 PDF_RisingEdgesDownColumn(POINT_I32 point, i32 n, u8 minStep, i32 *positions, u8 *magnitudes, i32 capacity) {
    return ColumnEdges<false>(point, n, minStep, positions, magnitudes, capacity);
}

i32 PDF_ColumnGate(POINT_I32 point, i32 n) {
    if (n <= 5 || g_image.data == nullptr || !Inside(&g_image, point.x, static_cast<i64>(point.y) + 3) || point.y < 0) {
        return 0;
    }
    const i32 rows = static_cast<i32>(std::min<i64>(n, static_cast<i64>(g_image.height) - point.y));
    const ColumnSamples px{g_image.data + static_cast<i64>(point.y) * g_image.width + point.x, g_image.width};
#if defined(__SSE4_1__)
    if (rows >= 51) return ColumnGateOver(px.top, px.stride, rows);
#endif
    return GateOver(px, rows);
}

namespace {

// Strictly monotone runs; a run below minStep is passed over, the last one ends the scan.
template <bool kFalling>
i32 EdgeCentres(const u8 *s, i32 n, i32 *positions, i32 capacity, i32 minStep) {
    if (s == nullptr || positions == nullptr || n < 2) return 0;
    const i32 last = n - 1;
    auto step = [&](i32 j) { return kFalling ? s[j] - s[j + 1] : s[j + 1] - s[j]; };
    i32 count = 0;
    i32 j = 0;
    while (j < last && count < capacity) {
        while (j < last && step(j) <= 0) ++j;
        if (j >= last) break;
        i32 drop = 0;
        i64 moment = 0;
        while (j < last && step(j) > 0) {
            drop += step(j);
            moment += static_cast<i64>(j) * step(j);
            ++j;
        }
        if (drop >= minStep) {
            positions[count++] = static_cast<i32>(16 * moment / drop);
        } else if (j >= last) {
            break;
        }
    }
    return count;
}

// One strict run from j (rising or falling): its size and drop-weighted position.
template <bool kRise>
i32 StrictRun(const u8 *s, i32 last, i32 *j, i32 *position) {
    i32 size = 0;
    i64 moment = 0;
    while (*j < last && (kRise ? s[*j + 1] > s[*j] : s[*j + 1] < s[*j])) {
        const i32 d = kRise ? s[*j + 1] - s[*j] : s[*j] - s[*j + 1];
        size += d;
        moment += static_cast<i64>(*j) * d;
        ++*j;
    }
    *position = size != 0 ? static_cast<i32>(16 * moment / size) : 0;
    return size;
}

// Strict runs with their size and the level of their far ends, position + 8.
template <bool kFalling>
i32 EdgeList(const u8 *s, i32 n, i32 *positions, i32 *magnitudes, i32 *level, i32 minStep, i32 capacity) {
    i32 extreme = kFalling ? 0 : 255;
    i32 count = 0;
    if (s != nullptr && positions != nullptr && magnitudes != nullptr && n >= 2) {
        const i32 last = n - 1;
        i32 j = 0;
        while (j < last && count < capacity) {
            while (j < last && (kFalling ? s[j + 1] >= s[j] : s[j + 1] <= s[j])) ++j;
            if (j >= last) break;
            extreme = kFalling ? std::max<i32>(extreme, s[j]) : std::min<i32>(extreme, s[j]);
            i32 position = 0;
            const i32 size = StrictRun<!kFalling>(s, last, &j, &position);
            if (size >= minStep) {
                positions[count] = position + 8;
                magnitudes[count] = size;
                ++count;
            }
        }
    }
    if (level != nullptr) *level = extreme;
    return count;
}

// The first j' >= j with s[j'] != s[j' + 1], or last: eight steps a test while nine samples
// remain (on a clean print a module spans several pixels of one grey: most steps are flat).
[[gnu::always_inline]] inline i32 FlatEnd(const u8 *s, i32 j, i32 last) {
    if constexpr (std::endian::native == std::endian::little) {
        while (j + 8 <= last) {
            u64 a = 0, b = 0;
            std::memcpy(&a, s + j, 8);
            std::memcpy(&b, s + j + 1, 8);
            if (a != b) return j + (std::countr_zero(a ^ b) >> 3);
            j += 8;
        }
    }
    while (j < last && s[j] == s[j + 1]) ++j;
    return j;
}

// Both lists of EdgeList in one walk: strict runs down and up never share a step, so every
// run of either list is met once, in order. Each list stops taking runs (and its far-end
// level stops moving) once it holds capacity, as its own walk would have stopped there; a
// run's centre is divided out only when it is kept.
void EdgeListsBoth(const u8 *s, i32 n, i32 minStep, i32 capacity, i32 *fallPositions, i32 *fallMagnitudes,
                   i32 *fallCount, i32 *fallLevel, i32 *risePositions, i32 *riseMagnitudes, i32 *riseCount,
                   i32 *riseLevel) {
    i32 falls = 0, rises = 0;
    i32 top = 0, bottom = 255;
    if (n >= 2) {
        const i32 last = n - 1;
        i32 j = 0;
        // Whether each list takes runs: asked again only when a list grows.
        bool fallOpen = falls < capacity, riseOpen = rises < capacity;
        while (j < last && (fallOpen || riseOpen)) {
            const i32 a = s[j], b = s[j + 1];
            // Flat steps: the second in a row starts a skip eight steps a test (a clean print's
            // module spans several pixels of one grey); a camera's short flat runs keep the step
            // by step walk, which costs them less.
            if (a == b) {
                ++j;
                if (j < last && s[j] == s[j + 1]) j = FlatEnd(s, j + 1, last);
                continue;
            }
            const bool falling = b < a;
            const bool open = falling ? fallOpen : riseOpen;
            // The run's first step is a to b, looked at above.
            i32 size = falling ? a - b : b - a;
            i64 moment = static_cast<i64>(j) * size;
            ++j;
            if (falling) {
                while (j < last && s[j + 1] < s[j]) {
                    const i32 d = s[j] - s[j + 1];
                    size += d;
                    moment += static_cast<i64>(j) * d;
                    ++j;
                }
            } else {
                while (j < last && s[j + 1] > s[j]) {
                    const i32 d = s[j + 1] - s[j];
                    size += d;
                    moment += static_cast<i64>(j) * d;
                    ++j;
                }
            }
            if (!open) continue;
            if (falling) {
                top = std::max(top, a);
                if (size >= minStep) {
                    fallPositions[falls] = static_cast<i32>(16 * moment / size) + 8;
                    fallMagnitudes[falls++] = size;
                    fallOpen = falls < capacity;
                }
            } else {
                bottom = std::min(bottom, a);
                if (size >= minStep) {
                    risePositions[rises] = static_cast<i32>(16 * moment / size) + 8;
                    riseMagnitudes[rises++] = size;
                    riseOpen = rises < capacity;
                }
            }
        }
    }
    *fallCount = falls;
    *riseCount = rises;
    *fallLevel = top;
    *riseLevel = bottom;
}

}  // namespace

i32 PDF_FallingEdgeCentres(const u8 *samples, i32 n, i32 *positions, i32 capacity, i32 minStep) {
    return EdgeCentres<true>(samples, n, positions, capacity, minStep);
}

i32 PDF_RisingEdgeCentres(const u8 *samples, i32 n, i32 *positions, i32 capacity, i32 minStep) {
    return EdgeCentres<false>(samples, n, positions, capacity, minStep);
}

void PDF_AlternatingEdges(const u8 *s, i32 n, i32 minStep, i32 *risePositions, u8 *riseMagnitudes, i32 *riseCount,
                          i32 *fallPositions, u8 *fallMagnitudes, i32 *fallCount, i32 capacity) {
    i32 rises = 0;
    i32 falls = 0;
    if (s != nullptr && risePositions != nullptr && riseMagnitudes != nullptr && fallPositions != nullptr &&
        fallMagnitudes != nullptr && n >= 2) {
        const i32 last = n - 1;
        i32 j = 0;
        while (j < last && rises < capacity && falls < capacity) {
            while (j < last && s[j + 1] == s[j]) ++j;
            i32 position = 0;
            i32 size = StrictRun<true>(s, last, &j, &position);
            if (size >= minStep) {
                risePositions[rises] = position;
                riseMagnitudes[rises++] = static_cast<u8>(size);
            }
            if (rises >= capacity) break;
            size = StrictRun<false>(s, last, &j, &position);
            if (size >= minStep) {
                fallPositions[falls] = position;
                fallMagnitudes[falls++] = static_cast<u8>(size);
            }
        }
    }
    if (riseCount != nullptr) *riseCount = rises;
    if (fallCount != nullptr) *fallCount = falls;
}

i32 PDF_FallingEdgeList(const u8 *samples, i32 n, i32 *positions, i32 *magnitudes, i32 *level, i32 minStep,
                        i32 capacity) {
    return EdgeList<true>(samples, n, positions, magnitudes, level, minStep, capacity);
}

i32 PDF_RisingEdgeList(const u8 *samples, i32 n, i32 *positions, i32 *magnitudes, i32 *level, i32 minStep,
                       i32 capacity) {
    return EdgeList<false>(samples, n, positions, magnitudes, level, minStep, capacity);
}

namespace {

constexpr i32 kListCapacity = 50;
constexpr i32 kListBlock = 53;
constexpr i32 kMarked = 512;

// One bar pattern's shape: bars, the record's length and where its end edge sits.
struct BAR_SHAPE {
    i32 bars;       // 4 codeword, 3 row address pattern
    i32 endSlot;    // 10 or 8
    i32 modules;    // 17 or 10
    bool codeword;
};

// Index of the first edge beyond `after`, or -1.
i32 FirstBeyond(const i32 *pos, i32 count, i32 after) {
    for (i32 i = 0; i < count; ++i) {
        if (pos[i] > after) return i;
    }
    return -1;
}

// Last edge before `before`, searched from the end down to first + 1; first when none.
i32 LastBefore(const i32 *pos, i32 count, i32 first, i32 before) {
    for (i32 i = count - 1; i > first; --i) {
        if (pos[i] < before) return i;
    }
    return first;
}

// Takes `want` edges of first..last into slots out[0], out[2], ...: all when exactly that
// many, else the strongest (first on ties), in position order. want is a pattern's bar
// count (four at most).
void TakeEdges(const i32 *pos, i32 *mag, i32 first, i32 last, i32 want, i32 *out) {
    constexpr i32 kMostWanted = 8;
    if (want <= 0 || want > kMostWanted) return;
    if (last - first + 1 != want) {
        // The strongest in one walk: those seen so far kept in order, an edge taking the
        // weakest one's place only when stronger (an equal one comes later).
        i32 kept[kMostWanted];
        i32 n = 0;
        for (i32 i = first; i <= last; ++i) {
            if (mag[i] >= kMarked || (n == want && mag[i] <= mag[kept[n - 1]])) continue;
            i32 at = n < want ? n++ : n - 1;
            for (; at > 0 && mag[kept[at - 1]] < mag[i]; --at) kept[at] = kept[at - 1];
            kept[at] = i;
        }
        for (i32 k = 0; k < n; ++k) mag[kept[k]] = kMarked;
    }
    i32 slot = 0;
    for (i32 i = first; i <= last && slot < want; ++i) {
        if (last - first + 1 == want || mag[i] == kMarked) out[2 * slot++] = pos[i];
    }
}

// The strongest edge of indexes from..to lying strictly between lo and hi; else the one
// of them nearest to `near` (first on ties); -1 when the range is empty.
i32 PickEdge(const i32 *pos, const i32 *mag, i32 from, i32 to, i32 lo, i32 hi, i32 near) {
    i32 best = -1;
    for (i32 i = from; i <= to; ++i) {
        if (pos[i] > lo && pos[i] < hi && (best < 0 || mag[i] > mag[best])) best = i;
    }
    if (best >= 0) return best;
    for (i32 i = from; i <= to; ++i) {
        if (best < 0 || std::abs(pos[i] - near) < std::abs(pos[best] - near)) best = i;
    }
    return best;
}

i32 Tolerance(i32 span, i32 modules) {
    const i32 threshold = modules == 17 ? 544 : 320;
    return span < threshold ? 32 : span / modules;
}

// The blur model's interval: moves i (with its polarity) on to the edge interval that holds
// x, the first at or after i whose next edge lies beyond x.
// Two edges closer than a sample: the point may lie beyond the next edge too.
[[gnu::always_inline]] inline void BlurAdvance(const i32 *e, i32 last, i32 x, i32 *i, i32 *polarity) {
    while (*i + 1 <= last && x >= e[*i + 1]) {
        ++*i;
        *polarity ^= 1;
    }
}

// The spread of the edges about x, x lying in interval i (in 1/131072 of the step).
[[gnu::always_inline]] inline i64 BlurSum(const i32 *e, i32 last, i32 x, i32 i) {
    const i32 *t = PDF_EdgeSpreadTable;
    i64 sum = t[0];
    // The further edges' weights alternate in sign, added and taken off in turn (two edges a
    // round, no sign to carry).
    if (i + 1 <= last && e[i + 1] - x <= 52) {
        sum -= t[e[i + 1] - x];
        const auto more = [&](i32 j) { return j <= last && e[j] >= e[j - 1] && e[j] - x <= 52; };
        for (i32 j = i + 2; more(j); j += 2) {
            sum += t[e[j] - x];
            if (!more(j + 1)) break;
            sum -= t[e[j + 1] - x];
        }
    }
    if (i < 0 || x - e[i] > 51) {
        sum += t[1];
    } else {
        const i32 d = x - e[i];
        if (d >= 1) sum += t[1] - t[d + 1];
        const auto more = [&](i32 j) { return j >= 0 && e[j] <= e[j + 1] && x - e[j] <= 51; };
        for (i32 j = i - 1; more(j); j -= 2) {
            sum += t[x - e[j] + 1];
            if (!more(j - 1)) break;
            sum -= t[x - e[j - 1] + 1];
        }
    }
    return sum;
}

[[gnu::always_inline]] inline i32 BlurLevel(i64 sum, i32 polarity, i32 light, i32 dark) {
    const i64 a = polarity != 0 ? dark : light;
    const i64 bLevel = polarity != 0 ? light : dark;
    return static_cast<i32>(((131072 - sum) * a + sum * bLevel) >> 17);
}

// The blur model at x (PDF_BlurModelValue without its argument checks: e holds count >= 2
// entries).
[[gnu::always_inline]] inline i32 BlurModelAt(const i32 *e, i32 count, i32 x, i32 index, i32 polarity, i32 light,
                                              i32 dark) {
    const i32 last = std::min(count, kPdfCodewordRecord) - 1;
    i32 i = index;
    if (i < 0 || i > last) return 0;
    if (x < e[i]) {
        --i;
        polarity ^= 1;
    }
    BlurAdvance(e, last, x, &i, &polarity);
    return BlurLevel(BlurSum(e, last, x, i), polarity, light, dark);
}

// Moves every edge of the codeword by the sign of the model's error at the two samples
// around it: 4, then 2 sixteenths. The model worked out in place (54 times a codeword), with
// the polarity read once. The edge lies before the second sample (at is its sample), so that
// sample's interval search starts at the edge without the test for lying before it, or where
// the first sample's search ended past the edge (the search stops at the first interval that
// holds its point, and the second sample lies beyond the first).
void RefineCodeword(const u8 *s, i32 n, i32 *record, i32 light, i32 dark) {
    const i32 rounds = std::min(g_pdfReadParams.refineRounds, 3);
    const i32 inverted = g_pdfReadParams.inverted != 0 ? 1 : 0;
    constexpr i32 last = kPdfCodewordRecord - 1;
    for (i32 r = 0; r < rounds; ++r) {
        for (i32 k = 2; k <= 10; ++k) {
            const i32 at = record[k] / 16;
            if (at < 0 || at + 1 >= n) continue;
            const i32 base = (k & 1) ^ inverted;
            const i32 x = 16 * at;
            i32 i = k;
            i32 polarity = base;
            if (x < record[k]) {
                --i;
                polarity ^= 1;
            }
            BlurAdvance(record, last, x, &i, &polarity);
            const i32 first = BlurLevel(BlurSum(record, last, x, i), polarity, light, dark);
            if (i < k) {
                i = k;
                polarity = base;
            }
            BlurAdvance(record, last, x + 16, &i, &polarity);
            const i32 second = BlurLevel(BlurSum(record, last, x + 16, i), polarity, light, dark);
            const i32 err = (first - s[at]) + (second - s[at + 1]);
            i32 sign = err > 0 ? 1 : err < 0 ? -1 : 0;
            if (((k & 1) == 0) != (inverted != 0)) sign = -sign;
            record[k] += sign * (8 >> (r + 1));
        }
    }
}

int ReadBarPattern(const BAR_SHAPE &shape, const u8 *s, i32 n, i32 b, i32 c, i32 *record) {
    i32 *pos = Mem_AllocArray<i32>(kListBlock);
    i32 *mag = Mem_AllocArray<i32>(kListBlock);
    void *blocks[2] = {pos, mag};
    int ok = 0;
    if (Mem_AllNonNull(blocks, 2) != 0) {
        const bool inverted = g_pdfReadParams.inverted != 0;
        const i32 inner = shape.bars - 1;
        const i32 after = shape.endSlot + 1;
        i32 light = 0;
        i32 dark = 255;
        ok = 1;
        // Both edge lists in one walk over the samples: the trailing edges (the bars' far
        // sides) into pos/mag, the leading ones beside them.
        i32 leadPos[kListBlock], leadMag[kListBlock];
        i32 nt = 0, nl = 0;
        if (inverted) {
            EdgeListsBoth(s, n, g_pdfReadParams.minEdgeStep, kListCapacity, pos, mag, &nt, &light, leadPos, leadMag,
                          &nl, &dark);
        } else {
            EdgeListsBoth(s, n, g_pdfReadParams.minEdgeStep, kListCapacity, leadPos, leadMag, &nl, &light, pos, mag,
                          &nt, &dark);
        }
        const i32 i = nt >= shape.bars ? FirstBeyond(pos, nt, b) : -1;
        const i32 e = i >= 0 ? LastBefore(pos, nt, i, c) : -1;
        if (i < 0 || e - i < inner) ok = 0;
        if (ok != 0) {
            record[1] = i > 0 && pos[i - 1] < b ? pos[i - 1] : pos[i];
            record[after] = e + 1 < nt && pos[e + 1] > c ? pos[e + 1] : pos[e];
            TakeEdges(pos, mag, i, e, shape.bars, record + 3);
        }
        // Leading edges: the inner bars' near sides, then the pattern's two ends.
        if (ok == 0) nl = 0;
        pos = leadPos;
        mag = leadMag;
        const i32 lastBar = 3 + 2 * inner;
        const i32 k = nl >= 4 ? FirstBeyond(pos, nl, record[3]) : -1;
        const i32 kEnd = k >= 0 ? LastBefore(pos, nl, k, record[lastBar]) : -1;
        if (k <= 0 || kEnd - k + 1 < inner) ok = 0;
        if (ok != 0) {
            TakeEdges(pos, mag, k, kEnd, inner, record + 4);
            const i32 lead = PickEdge(pos, mag, 0, k - 1, record[1], record[3], b);
            if (lead >= 0 && std::abs(pos[lead] - b) <= Tolerance(c - b, 17)) b = pos[lead];
            record[2] = b;
            if (record[1] == record[3] || record[2] < record[1]) record[1] = record[2] - 80;
            record[0] = record[1] - 80;
            const i32 end = PickEdge(pos, mag, kEnd, nl - 1, record[lastBar], record[after], c);
            if (end >= 0 && std::abs(pos[end] - c) <= Tolerance(c - b, shape.modules)) c = pos[end];
            record[shape.endSlot] = c;
            if (shape.codeword ? (record[9] == record[11] || record[11] <= record[10]) : record[7] == record[9]) {
                record[after] = record[shape.endSlot] + 80;
            }
            record[after + 1] = record[after] + 80;
            for (i32 slot = 2; slot < shape.endSlot; ++slot) {
                if (record[slot + 1] <= record[slot]) ok = 0;
            }
        }
        if (ok != 0 && shape.codeword && g_pdfReadParams.skipRefine != 1) RefineCodeword(s, n, record, light, dark);
    }
    Mem_FreeList(blocks, 2);
    return ok;
}

}  // namespace

int PDF_ReadCodewordOnLine(const u8 *samples, i32 n, i32 startIndex16, i32 endIndex16, i32 record[kPdfCodewordRecord]) {
    if (samples == nullptr || record == nullptr || n < 20 || g_pdfReadParams.readersOn == 0) return 0;
    return ReadBarPattern({4, 10, 17, true}, samples, n, startIndex16, endIndex16, record);
}

int PDF_ReadRapOnLine(const u8 *samples, i32 n, i32 startIndex16, i32 endIndex16, i32 record[kPdfRapRecord]) {
    if (samples == nullptr || record == nullptr || n < 13 || g_pdfReadParams.readersOn == 0) return 0;
    return ReadBarPattern({3, 8, 10, false}, samples, n, startIndex16, endIndex16, record);
}

i32 PDF_BlurModelValue(const PDF_BLUR_MODEL *model) {
    if (model == nullptr || model->edges == nullptr || model->count < 2) return 0;
    return BlurModelAt(model->edges, model->count, model->x, model->index, model->polarity, model->light, model->dark);
}

}  // namespace vexo
