/*
 * Holds the installed grey image and samples it at points given in 1/16 pixel, singly or in
 * batches, by bilinear blend or by the mean of four pixels. The setters write the descriptor
 * g_image, and a change of pointer or size goes on to Pix_InstallFrame, which fills g_frame and
 * picks the sampler set for that size. Samplers read g_frame alone, so a change written straight
 * into g_image does not reach them until a frame is installed. The batch bilinear code works in
 * vector lanes eight points at a time and must give the same bytes as the single-point code, which
 * also finishes the tail.
 */
#include "core/pixel.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/state.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vexo {

namespace {

i32 g_joinedCount;

// The two common sensor sizes index rows by a constant stride and test bounds with two
// unsigned comparisons; other sizes read the stride from the frame.
template <int W, int H>
struct FixedFrame {
    // The stride is a compile-time constant here, so this variant is right only while g_frame
    // really has width W; Pix_InstallFrame guarantees that by comparing the size first.
    static int Stride() { return W; }
    static bool Inside(i32 x16, i32 y16) {
        // A negative coordinate turns into a huge unsigned number, so one comparison covers both
        // ends. For W = 640 the last place is 10223, which is pixel 638 and fraction 15, so the
        // neighbour at 639 still exists.
        return static_cast<u32>(x16) <= static_cast<u32>((W - 1) * 16 - 1) &&
               static_cast<u32>(y16) <= static_cast<u32>((H - 1) * 16 - 1);
    }
};

struct GeneralFrame {
    static int Stride() { return static_cast<int>(g_frame.width); }
    static bool Inside(i32 x16, i32 y16) {
        // The limits are worked out in 64 bits so that a large width times 16 cannot overflow. A
        // width of 0 gives -16 and a width of 1 gives 0, and in both cases no point is inside.
        const i64 xLimit = (static_cast<i64>(g_frame.width) - 1) * 16;
        const i64 yLimit = (static_cast<i64>(g_frame.height) - 1) * 16;
        return x16 >= 0 && y16 >= 0 && x16 < xLimit && y16 < yLimit;
    }
};

template <class F>
const u8 *TopLeft(i32 x16, i32 y16) {
    // The caller must have passed Inside first, because nothing is checked here. The shift by 4
    // drops the fraction: x16 = 37 is pixel 2 with fraction 5.
    return g_frame.data + static_cast<i64>(y16 >> 4) * F::Stride() + (x16 >> 4);
}

template <class F>
i32 Bilinear(i32 x16, i32 y16, i32 dflt) {
    // This test must come before any pixel is read, since the blend also touches the right, lower
    // and lower right neighbours.
    if (!F::Inside(x16, y16)) return dflt;
    const u8 *p = TopLeft<F>(x16, y16);
    const int s = F::Stride();
    const int fx = x16 & 15;
    const int fy = y16 & 15;
    // p0 (16 - fx)(16 - fy) + p1 fx (16 - fy) + ps (16 - fx) fy + ps1 fx fy, the same integer
    // sum worked out as two row blends and a column blend.
    const int top = p[0] * 16 + (p[1] - p[0]) * fx;
    const int bottom = p[s] * 16 + (p[s + 1] - p[s]) * fx;
    const int sum = top * 16 + (bottom - top) * fy;
    // The weights add up to 256, so the shift brings the sum back to 0..255 and cuts the fraction
    // off without rounding. With 100 on the left, 200 on the right, fx = 8 and fy = 0, both rows
    // give 2400 and the result is 38400 >> 8 = 150.
    return sum >> 8;
}

template <class F>
i32 Mean4(i32 x16, i32 y16, i32 dflt) {
    if (!F::Inside(x16, y16)) return dflt;
    const u8 *p = TopLeft<F>(x16, y16);
    const int s = F::Stride();
    // The fractions are ignored: each point within one pixel square gives the same truncated mean.
    // Pixels 10, 11, 12 and 14 sum to 47 and give 11.
    return (p[0] + p[1] + p[s] + p[s + 1]) >> 2;
}

template <class F, i32 (*Point)(i32, i32, i32)>
void Many(const i32 *xs16, const i32 *ys16, i32 count, u32 dflt, u8 *out) {
    // Point is a template argument, so the compiler can inline the sampler into the loop. The cast
    // keeps the low byte of the default for outside points.
    for (i32 i = 0; i < count; ++i) out[i] = static_cast<u8>(Point(xs16[i], ys16[i], dflt));
}

using U16x8 = u16 __attribute__((vector_size(16)));
using I32x4 = i32 __attribute__((vector_size(16)));
using U32x4 = u32 __attribute__((vector_size(16)));

// Four points' inside test (-1 lanes) and pixel offsets (0 where outside).
inline I32x4 InsideLanes(I32x4 x, I32x4 y, U32x4 lx, U32x4 ly) {
    // lx and ly hold the last inside place, hence <= and not <. Negative lanes become large
    // unsigned values and fail, as in FixedFrame::Inside.
    return (std::bit_cast<U32x4>(x) <= lx) & (std::bit_cast<U32x4>(y) <= ly);
}
inline U32x4 OffsetLanes(I32x4 x, I32x4 y, I32x4 in, u32 stride) {
    const I32x4 row = y >> 4, column = x >> 4;
    // Masking with the inside lanes turns the offset of an outside point into 0, so the later
    // loads stay in the frame whatever the coordinate was.
    return (std::bit_cast<U32x4>(row) * stride + std::bit_cast<U32x4>(column)) & std::bit_cast<U32x4>(in);
}

// Two sets of four lanes, each in -32768..32767, as eight 16-bit lanes.
inline U16x8 Narrow(I32x4 a, I32x4 b) {
#if defined(__SSE2__)
    // Signed saturation leaves values in the stated range alone. An inside lane of -1 stays -1,
    // that is 0xFFFF, so the result still works as a full mask.
    const __m128i packed = _mm_packs_epi32(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b));
    return std::bit_cast<U16x8>(packed);
#elif defined(__ARM_NEON)
    const int16x4_t low = vmovn_s32(std::bit_cast<int32x4_t>(a)), high = vmovn_s32(std::bit_cast<int32x4_t>(b));
    return std::bit_cast<U16x8>(vcombine_s16(low, high));
#else
    U16x8 v;
    for (int k = 0; k < 4; ++k) {
        v[k] = static_cast<u16>(a[k]);
        v[k + 4] = static_cast<u16>(b[k]);
    }
    return v;
#endif
}

// Eight 16-bit lanes of at most 255 stored as eight bytes.
inline void StoreLowBytes(U16x8 v, u8 *out) {
#if defined(__SSE2__)
    // The vector is packed with itself only because the instruction needs two inputs; the store
    // below writes just the low eight bytes, so nothing past out + 7 is touched.
    const __m128i packed = _mm_packus_epi16(std::bit_cast<__m128i>(v), std::bit_cast<__m128i>(v));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
#elif defined(__ARM_NEON)
    vst1_u8(out, vmovn_u16(std::bit_cast<uint16x8_t>(v)));
#else
    for (int k = 0; k < 8; ++k) out[k] = static_cast<u8>(v[k]);
#endif
}

// Bilinear's samples eight at a time: the inside test, the offsets and the fractions in
// lanes, each point's two pixel pairs read as two 16-bit words (an outside point reads the
// frame's first pair, then takes the default), the blend in 16-bit lanes. Every partial sum
// lies in 0..4080 and the last in 0..65280, so arithmetic modulo 2^16 gives Bilinear's
// integers exactly.
template <class F>
struct IsFixed : std::false_type {};
template <int W, int H>
struct IsFixed<FixedFrame<W, H>> : std::true_type {};

#if defined(__SSE4_1__)
// A fixed frame's coordinates below 2^15 / 16 pixels: its points taken in 16-bit lanes. A
// coordinate packed with saturation keeps its value inside -32768..32767 and lands outside
// the frame's bounds (below 0 or above the last place) otherwise, so the unsigned bound test
// on the packed lanes is Inside; an inside point's row and column give its offset by one
// multiply-add. Outside lanes read the frame's first pair, as below.
template <int W, int H>
i32 ManyBilinearFixed(const i32 *xs16, const i32 *ys16, i32 count, u32 dflt, u8 *out) {
    // Saturation works as an outside marker only if 32767 lies beyond the last inside place. For W
    // = 752 that place is 12015, which leaves ample room.
    static_assert((W - 1) * 16 - 1 < 32767 && (H - 1) * 16 - 1 < 32767 && static_cast<i64>(W) * H < INT32_MAX);
    const u8 *data = g_frame.data;
    const __m128i lx = _mm_set1_epi16(static_cast<i16>((W - 1) * 16 - 1));
    const __m128i ly = _mm_set1_epi16(static_cast<i16>((H - 1) * 16 - 1));
    // Each 32-bit lane will hold the column in its low half and the row in its high half, so the
    // multiply-add gives the pixel offset. Column 3 and row 2 at W = 640 give 3 + 1280 = 1283.
    const __m128i oneStride = _mm_set1_epi32(1 | (W << 16));  // column x 1 + row x W
    const U16x8 fill = U16x8{} + static_cast<u16>(dflt & 0xFF);
    i32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xs16 + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(xs16 + i + 4)));
        const __m128i y = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ys16 + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(ys16 + i + 4)));
        // SSE has no unsigned 16-bit comparison, so x <= lx is tested as min(x, lx) == x.
        const __m128i in = _mm_and_si128(_mm_cmpeq_epi16(_mm_min_epu16(x, lx), x), _mm_cmpeq_epi16(_mm_min_epu16(y, ly), y));
        const __m128i column = _mm_and_si128(_mm_srai_epi16(x, 4), in);
        const __m128i row = _mm_and_si128(_mm_srai_epi16(y, 4), in);
        const __m128i at0 = _mm_madd_epi16(_mm_unpacklo_epi16(column, row), oneStride);
        const __m128i at1 = _mm_madd_epi16(_mm_unpackhi_epi16(column, row), oneStride);
        U16x8 upper, lower;
        for (int k = 0; k < 4; ++k) {
            u16 a, b, c, d;
            const u32 o0 = static_cast<u32>(std::bit_cast<I32x4>(at0)[k]), o1 = static_cast<u32>(std::bit_cast<I32x4>(at1)[k]);
            // Two bytes are read at once with memcpy because the offset may be odd. On this
            // little-endian platform the left pixel lands in the low byte, which the split into p0
            // and p1 relies on.
            std::memcpy(&a, data + o0, sizeof a);
            std::memcpy(&b, data + o0 + W, sizeof b);
            std::memcpy(&c, data + o1, sizeof c);
            std::memcpy(&d, data + o1 + W, sizeof d);
            upper[k] = a;
            lower[k] = b;
            upper[k + 4] = c;
            lower[k + 4] = d;
        }
        const U16x8 fx = std::bit_cast<U16x8>(x) & 15, fy = std::bit_cast<U16x8>(y) & 15, keep = std::bit_cast<U16x8>(in);
        const U16x8 p0 = upper & 0xFF, p1 = upper >> 8, q0 = lower & 0xFF, q1 = lower >> 8;
        // p1 - p0 may wrap below zero, and the wrap cancels out. With p0 = 200, p1 = 100 and fx =
        // 8 the product is 64736 modulo 65536, and adding 3200 gives 2400, the same as 3200 - 800.
        const U16x8 top = p0 * 16 + (p1 - p0) * fx;
        const U16x8 bottom = q0 * 16 + (q1 - q0) * fx;
        const U16x8 v = static_cast<U16x8>((top * 16 + (bottom - top) * fy) >> 8);
        StoreLowBytes((v & keep) | (fill & ~keep), out + i);
    }
    // The return value is the number of points written, a multiple of eight; the caller must
    // sample the rest.
    return i;
}
#endif

template <class F>
void ManyBilinear(const i32 *xs16, const i32 *ys16, i32 count, u32 dflt, u8 *out) {
    i32 i = 0;
#if defined(__SSE4_1__)
    if constexpr (IsFixed<F>::value) {
        // The null pointer is never dereferenced. Its type alone lets the lambda deduce W and H
        // from F.
        i = [&]<int W, int H>(FixedFrame<W, H> *) { return ManyBilinearFixed<W, H>(xs16, ys16, count, dflt, out); }(
            static_cast<F *>(nullptr));
        for (; i < count; ++i) out[i] = static_cast<u8>(Bilinear<F>(xs16[i], ys16[i], dflt));
        return;
    }
#endif
    const i64 xLast = (static_cast<i64>(g_frame.width) - 1) * 16 - 1;  // F::Inside's bounds
    const i64 yLast = (static_cast<i64>(g_frame.height) - 1) * 16 - 1;
    // The pair loads below expect the left pixel in the low byte, so a big-endian build leaves all
    // points to the scalar loop.
    if constexpr (std::endian::native == std::endian::little) {
        // A last place of 0 or more means at least 2 pixels each way, so the pairs at offset 0 and
        // one row below, which outside lanes read, do exist. The upper bound keeps the limits
        // comparable with non-negative 32-bit coordinates.
        if (xLast >= 0 && yLast >= 0 && xLast <= INT32_MAX && yLast <= INT32_MAX) {
            const u8 *data = g_frame.data;
            const u32 stride = static_cast<u32>(F::Stride());
            const U32x4 lx = U32x4{} + static_cast<u32>(xLast), ly = U32x4{} + static_cast<u32>(yLast);
            const U16x8 fill = U16x8{} + static_cast<u16>(dflt & 0xFF);
            for (; i + 8 <= count; i += 8) {
                I32x4 x0, x1, y0, y1;
                std::memcpy(&x0, xs16 + i, sizeof x0);
                std::memcpy(&x1, xs16 + i + 4, sizeof x1);
                std::memcpy(&y0, ys16 + i, sizeof y0);
                std::memcpy(&y1, ys16 + i + 4, sizeof y1);
                const I32x4 in0 = InsideLanes(x0, y0, lx, ly), in1 = InsideLanes(x1, y1, lx, ly);
                const U32x4 at0 = OffsetLanes(x0, y0, in0, stride), at1 = OffsetLanes(x1, y1, in1, stride);
                U16x8 upper, lower;
                for (int k = 0; k < 4; ++k) {
                    u16 a, b, c, d;
                    std::memcpy(&a, data + at0[k], sizeof a);
                    std::memcpy(&b, data + at0[k] + stride, sizeof b);
                    std::memcpy(&c, data + at1[k], sizeof c);
                    std::memcpy(&d, data + at1[k] + stride, sizeof d);
                    upper[k] = a;
                    lower[k] = b;
                    upper[k + 4] = c;
                    lower[k + 4] = d;
                }
                const U16x8 fx = Narrow(x0 & 15, x1 & 15), fy = Narrow(y0 & 15, y1 & 15), keep = Narrow(in0, in1);
                const U16x8 p0 = upper & 0xFF, p1 = upper >> 8, q0 = lower & 0xFF, q1 = lower >> 8;
                const U16x8 top = p0 * 16 + (p1 - p0) * fx;
                const U16x8 bottom = q0 * 16 + (q1 - q0) * fx;
                const U16x8 v = static_cast<U16x8>((top * 16 + (bottom - top) * fy) >> 8);
                StoreLowBytes((v & keep) | (fill & ~keep), out + i);
            }
        }
    }
    for (; i < count; ++i) out[i] = static_cast<u8>(Bilinear<F>(xs16[i], ys16[i], dflt));
}

// Sets the four pointers together, so single and batch sampling agree on stride and bounds.
template <class F>
void InstallVariant() {
    g_frame.sampleBilinear = &Bilinear<F>;
    g_frame.sampleMean4 = &Mean4<F>;
    g_frame.sampleBilinearMany = &ManyBilinear<F>;
    g_frame.sampleMean4Many = &Many<F, &Mean4<F>>;
}

}  // namespace

IMAGE_DESC g_image;
// Usable before the first install: the general variant over an empty frame.
PIXEL_FRAME g_frame = {nullptr, 0, 0, &Bilinear<GeneralFrame>, &Mean4<GeneralFrame>,
                       &ManyBilinear<GeneralFrame>, &Many<GeneralFrame, &Mean4<GeneralFrame>>};
MODULE_WORDS g_moduleWords;

// Updates g_frame only and leaves g_image alone. The match is on the exact size, so 480 x 640
// takes the general variant. The pixels are not copied, so the buffer must outlive its use by the
// samplers.
void Pix_InstallFrame(u8 *data, i32 width, i32 height) {
    g_frame.data = data;
    g_frame.width = width < 0 ? 0u : static_cast<u32>(width);
    g_frame.height = height < 0 ? 0u : static_cast<u32>(height);
    if (width == 752 && height == 480) {
        InstallVariant<FixedFrame<752, 480>>();
    } else if (width == 640 && height == 480) {
        InstallVariant<FixedFrame<640, 480>>();
    } else {
        InstallVariant<GeneralFrame>();
    }
}

void Pix_SetImagePointer(u8 *data) {
    g_image.data = data;
    // Reinstalls with the size already known. Pix_SetImageSize does the reverse with the known
    // pointer, so the two may be called in either order, but sampling should wait for both.
    Pix_InstallFrame(data, g_image.width, g_image.height);
}

void Pix_SetSecondBuffer(u8 *buffer) { g_image.buffer2 = buffer; }

void Pix_SetImageSize(i32 width, i32 height) {
    g_image.width = width;
    g_image.height = height;
    g_image.widthCopy = width;
    Pix_InstallFrame(g_image.data, width, height);
}

void Pix_SetImageRecord(const PIX_IMAGE_RECORD *record) {
    if (record == nullptr) return;
    Pix_SetImagePointer(record->data);
    Pix_SetImageSize(record->width, record->height);
}

u8 *Pix_GetImagePointer() { return g_image.data; }
u8 *Pix_GetSecondBuffer() { return g_image.buffer2; }

u8 *Pix_WorkMemory(i64 bytes) {
    u8 *buffer = g_image.buffer2;
    if (buffer == nullptr) return nullptr;
    // The decoder's own buffer has a fixed capacity, so it is checked against that and not against
    // the image size.
    if (buffer == g_internalImage) return bytes <= kInternalImageBytes ? buffer : nullptr;
    const i64 size = static_cast<i64>(g_image.width) * static_cast<i64>(g_image.height);
    // Both sides must be positive, or two negative sizes would multiply to a plausible area. A 640
    // x 480 image offers 307200 bytes.
    return g_image.width > 0 && g_image.height > 0 && size >= bytes ? buffer : nullptr;
}
i32 Pix_GetImageWidth() { return g_image.width; }
i32 Pix_GetImageHeight() { return g_image.height; }

DEC_DRAW_LINE g_decDrawLine = nullptr;

namespace {

i32 Saturate(i64 v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<i32>(v);
}

}  // namespace

void Dec_DrawPolyline(i32 x0, i32 y, const i32 *offsets, i32 count, i32 step) {
    const DEC_DRAW_LINE draw = g_decDrawLine;
    if (draw == nullptr) return;
    // Joins neighbouring points, so three points make two segments, and a count of 0 or 1 makes
    // none. The base line below is drawn in either case.
    for (i32 k = 0; offsets != nullptr && k + 1 < count; ++k) {
        draw(Saturate(x0 + static_cast<i64>(k) * step), Saturate(static_cast<i64>(y) - offsets[k]),
             Saturate(x0 + static_cast<i64>(k + 1) * step), Saturate(static_cast<i64>(y) - offsets[k + 1]), 255u);
    }
    draw(x0, y, Saturate(static_cast<i64>(x0) + count), y, 0xFF0000u);
}

void Dec_SetJoinedCount(i32 count) { g_joinedCount = count; }
i32 Dec_GetJoinedCount() { return g_joinedCount; }

}  // namespace vexo
