#include "toolkit/profile.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/pixel.h"

namespace vexo {

namespace {

struct RowSource {
    const u8 *s;
    i32 operator()(i32 k) const { return s[k]; }
};

// Columns of the installed image: the row length is the stride.
struct ColumnSource {
    const u8 *s;
    i64 stride;
    i32 operator()(i32 k) const { return s[k * stride]; }
};

ColumnSource ColumnOf(const u8 *first) { return ColumnSource{first, static_cast<i64>(g_image.widthCopy)}; }

// The transitions of a line in order. A transition runs from a change while the next sample
// does not turn back (equal samples inside it continue it), so from the first change on they
// alternate: one walk with the direction known at compile time, and a transition's centre of
// gravity summed only where its test keeps it (most transitions of a noisy line fail it).
// visit.template operator()<kFalling>(start, end, s(start), s(end)) returns false to stop the
// walk.
template <class Src>
i32 FallingEnd(const Src &s, i32 i, i32 last) {
    i32 end = i + 1;
    i32 prev = s(end);
    while (end < last) {
        const i32 next = s(end + 1);
        if (next > prev) break;
        prev = next;
        ++end;
    }
    return end;
}

template <class Src>
i32 RisingEnd(const Src &s, i32 i, i32 last) {
    i32 end = i + 1;
    i32 prev = s(end);
    while (end < last) {
        const i32 next = s(end + 1);
        if (next < prev) break;
        prev = next;
        ++end;
    }
    return end;
}

template <class Src, class Visit>
void WalkTransitions(const Src &s, i32 last, Visit &visit) {
    i32 i = 0;
    while (i < last && s(i + 1) == s(i)) ++i;
    if (i >= last) return;
    if (s(i + 1) > s(i)) {
        const i32 end = RisingEnd(s, i, last);
        if (!visit.template operator()<false>(i, end, s(i), s(end)) || end >= last) return;
        i = end;
    }
    for (;;) {
        i32 end = FallingEnd(s, i, last);
        if (!visit.template operator()<true>(i, end, s(i), s(end)) || end >= last) return;
        i = end;
        end = RisingEnd(s, i, last);
        if (!visit.template operator()<false>(i, end, s(i), s(end)) || end >= last) return;
        i = end;
    }
}

#if defined(__SSE2__)
// A row's transitions found from bit masks of its sample steps (bit k of up or down: sample
// k + 1 above or below sample k), sixteen steps a compare: the same ends as the walk above,
// without its loop exit mispredicted at almost every transition of a noisy line.
constexpr i32 kMaskedRowMax = 4096;
constexpr i32 kMaskedRowMin = 32;  // a shorter row costs fewer instructions stepped

struct RowSteps {
    u64 up[kMaskedRowMax / 64];
    u64 down[kMaskedRowMax / 64];
};

// Step bits of samples p[0] .. p[64]: signed compares of the samples with their top bits
// flipped order them as unsigned.
void WordSteps(const u8 *p, u64 *up, u64 *down) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    u64 u = 0;
    u64 d = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + q * 16)), flip);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + q * 16 + 1)), flip);
        u |= static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, a)))) << (16 * q);
        d |= static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(_mm_cmpgt_epi8(a, b)))) << (16 * q);
    }
    *up = u;
    *down = d;
}

// Bits for steps 0 .. last - 1; none at or past last.
void BuildRowSteps(const u8 *s, i32 last, RowSteps *r) {
    i32 w = 0;
    // A full word reads samples up to 64 w + 64, which is at most last.
    for (; (w + 1) * 64 <= last; ++w) WordSteps(s + w * 64, &r->up[w], &r->down[w]);
    const i32 rest = last - w * 64;  // steps left, 0 .. 63
    if (rest > 0 && last >= 64) {
        // The row's last 64 steps read in place, without a copy: the tail's are their top ones.
        u64 up = 0;
        u64 down = 0;
        WordSteps(s + last - 64, &up, &down);
        r->up[w] = up >> (64 - rest);
        r->down[w] = down >> (64 - rest);
    } else if (rest > 0) {
        u8 tail[80] = {};
        std::memcpy(tail, s + w * 64, static_cast<size_t>(rest) + 1);
        WordSteps(tail, &r->up[w], &r->down[w]);
        const u64 keep = (1ull << rest) - 1;
        r->up[w] &= keep;
        r->down[w] &= keep;
    }
}

// The index of the lowest set bit of a word that has one, in a whole register: the library's
// count gives an int that every read through it widens again, and clears its register first
// (two instructions at every turn of a row).
[[gnu::always_inline]] inline u64 LowestBit(u64 x) {
#if defined(__x86_64__)
    u64 at;
    __asm__("rep bsf %1, %0" : "=r"(at) : "r"(x) : "cc");  // tzcnt where there is one: the same on a set bit
    return at;
#else
    return static_cast<u64>(std::countr_zero(x));
#endif
}

// a + b + carry, the carry out replacing the carry in: one add with carry where there is one.
[[gnu::always_inline]] inline void AddWithCarry(u64 a, u64 b, bool *carry, u64 *sum) {
#if defined(__x86_64__)
    unsigned long long out = 0;
    *carry = _addcarry_u64(static_cast<unsigned char>(*carry), a, b, &out) != 0;
    *sum = out;
#else
    u64 t = 0;
    const bool c1 = __builtin_add_overflow(a, b, &t);
    const bool c2 = __builtin_add_overflow(t, static_cast<u64>(*carry), sum);
    *carry = c1 || c2;
#endif
}

// Each turn of a row is a step against the last nonzero step before it (equal samples
// carry a transition on): an up step reached by a carry that a down step starts and equal
// samples or further down steps pass on, and the other way round. Those are the ends of all
// transitions but the last, so the walk visits set bits only.
template <class Visit>
[[gnu::always_inline]] inline void WalkMasked(const RowSource &s, i32 last, Visit &visit) {
    if (last < kMaskedRowMin || last > kMaskedRowMax) {
        WalkTransitions<RowSource, Visit>(s, last, visit);
        return;
    }
    RowSteps r;
    BuildRowSteps(s.s, last, &r);
    const i32 words = (last + 63) >> 6;
    i32 w = 0;
    while (w < words && (r.up[w] | r.down[w]) == 0) ++w;
    if (w >= words) return;
    i32 i = w * 64 + std::countr_zero(r.up[w] | r.down[w]);
    bool falling = (r.down[w] >> (i & 63) & 1) != 0;
    // The sample where the transition starts: the last one's far end, carried.
    i32 from = s.s[i];
    // No step before the first nonzero one: no carry into its word.
    bool carryDown = false;
    bool carryUp = false;
    for (; w < words; ++w) {
        const u64 up = r.up[w];
        const u64 down = r.down[w];
        // A step is up, down or flat, never two: flat | down is ~up, flat | up is ~down.
        u64 fromDown = 0;
        u64 fromUp = 0;
        AddWithCarry(down, ~up, &carryDown, &fromDown);
        AddWithCarry(up, ~down, &carryUp, &fromUp);
        u64 turns = (fromDown & up) | (fromUp & down);
        const i32 base = w * 64;
        // A turn's sample read from the word's first: its bit index needs no widening.
        const u8 *const word = s.s + base;
        // Transitions alternate, so the turns are visited in falling-rising pairs: no test of
        // the direction at every turn.
        if (!falling) {
            if (turns == 0) continue;
            const u64 at = LowestBit(turns);
            const i32 end = base + static_cast<i32>(at);
            const i32 far = word[at];
            if (!visit.template operator()<false>(i, end, from, far)) return;
            i = end;
            from = far;
            turns &= turns - 1;
            falling = true;
        }
        while (turns != 0) {
            u64 at = LowestBit(turns);
            i32 end = base + static_cast<i32>(at);
            i32 far = word[at];
            if (!visit.template operator()<true>(i, end, from, far)) return;
            i = end;
            from = far;
            turns &= turns - 1;
            if (turns == 0) {
                falling = false;
                break;
            }
            at = LowestBit(turns);
            end = base + static_cast<i32>(at);
            far = word[at];
            if (!visit.template operator()<false>(i, end, from, far)) return;
            i = end;
            from = far;
            turns &= turns - 1;
        }
    }
    if (falling) {
        visit.template operator()<true>(i, last, from, s.s[last]);
    } else {
        visit.template operator()<false>(i, last, from, s.s[last]);
    }
}

template <class Visit>
void WalkTransitions(const RowSource &s, i32 last, Visit &visit) {
    WalkMasked(s, last, visit);
}
#endif

// Brighter end and step of a transition from sample value first to far.
template <bool kFalling>
void Ends(i32 first, i32 far, i32 *top, i32 *step) {
    *top = kFalling ? first : far;
    *step = kFalling ? first - far : far - first;
}

// Position in 1/16 sample: the inner samples' distances from the far end give the centre of
// gravity inside the step.
template <bool kFalling, class Src>
i32 PositionOf(const Src &s, i32 base, i32 i, i32 end, i32 far, i32 step) {
    // Summed in 32 bits (each term 0 .. 255, a line far shorter than 2^23 samples): no
    // widening at every sample.
    i32 num = 0;
    for (i32 k = i + 1; k < end; ++k) {
        num += kFalling ? s(k) - far : far - s(k);
        KeepScalar(num);  // a transition's inner samples are few
    }
    const i64 offset = (static_cast<i64>(num) * kProfReciprocal.r[step]) >> 16;
    return static_cast<i32>(static_cast<i64>(base) + 16 * static_cast<i64>(i) + 8 + offset);
}

// An edge item keeps a position's low 16 bits, so 32-bit sums and a product kept to its low
// 32 bits give the same item: the inner distances are never negative, and bits 16..31 of the
// product are the offset's low 16 bits.
template <bool kFalling, class Src>
u32 ItemPositionOf(const Src &s, i32 base, i32 i, i32 end, i32 far, i32 step) {
    i32 num = 0;
    for (i32 k = i + 1; k < end; ++k) {
        num += kFalling ? s(k) - far : far - s(k);
        KeepScalar(num);
    }
    const u32 offset = (static_cast<u32>(num) * static_cast<u32>(kProfReciprocal.r[step])) >> 16;
    return static_cast<u32>(base) + 16 * static_cast<u32>(i) + 8 + offset;
}

// Brighter ends and steps lie in 0..255: a ratio at or below 0 keeps every step, one above
// 255 * 1024 none but at a brighter end of 0, so the ratio held within those bounds keeps the
// same transitions and both products fit 32 bits.
struct RatioTest {
    i32 ratio;
    i32 minStep;
    RatioTest(i32 r, i32 m) : ratio(r < 0 ? 0 : r > 255 * 1024 + 1 ? 255 * 1024 + 1 : r), minStep(m) {}
    bool Keep(i32 top, i32 step) const { return step >= minStep && step * 1024 >= top * ratio; }
};

// RatioTest as a look-up: per brighter end the least step it keeps (256: none, no step being
// larger than 255). The ratio's 64-bit products at every transition that passes the least
// step become a load and a compare. A table is built the first time its ratio and least step
// are asked for and kept: the finder lines of every frame ask for the same pair.
struct KEEP_TABLE {
    i32 ratio = 0;
    i32 minStep = 0;
    bool built = false;
    u16 need[256] = {};
};
KEEP_TABLE g_keepTables[4];
i32 g_keepNextSlot = 0;

const u16 *KeepTableOf(i32 ratio, i32 minStep) {
    for (const KEEP_TABLE &t : g_keepTables)
        if (t.built && t.ratio == ratio && t.minStep == minStep) return t.need;
    KEEP_TABLE &t = g_keepTables[g_keepNextSlot];
    g_keepNextSlot = (g_keepNextSlot + 1) % 4;
    for (i32 top = 0; top < 256; ++top) {
        // step * 1024 >= top * ratio for whole steps is step >= ceil(top * ratio / 1024).
        i64 least = (static_cast<i64>(top) * ratio + 1023) >> 10;
        if (least < minStep) least = minStep;
        t.need[top] = static_cast<u16>(least < 0 ? 0 : least > 256 ? 256 : least);
    }
    t.ratio = ratio;
    t.minStep = minStep;
    t.built = true;
    return t.need;
}

// The least step first: most transitions of a noisy line fail it, and it needs no load.
struct TableTest {
    const u16 *need;
    i32 minStep;
    bool Keep(i32 top, i32 step) const { return step >= minStep && step >= need[top]; }
};

struct CrossingTest {
    i32 level;
    bool Keep(i32 top, i32 step) const { return top - step < level && level <= top; }
};

struct ByLevelTest {
    bool Keep(i32 top, i32 step) const { return top < 64 ? step >= 10 : step >= top / 4 - 5; }
};

// One direction; stops when the output is full.
template <class Src, class Test, bool kWanted>
i32 ScanOneWay(const Src &s, i32 count, i32 base, const Test &test, i32 *positions, u8 *steps, i32 capacity) {
    i32 found = 0;
    auto visit = [&]<bool kFalling>(i32 i, i32 end, i32 first, i32 far) {
        if constexpr (kFalling != kWanted) {
            return true;
        } else {
            i32 top = 0;
            i32 step = 0;
            Ends<kFalling>(first, far, &top, &step);
            if (!test.Keep(top, step)) return true;
            if (positions != nullptr) positions[found] = PositionOf<kFalling>(s, base, i, end, far, step);
            if (steps != nullptr) steps[found] = static_cast<u8>(step);
            return ++found < capacity;
        }
    };
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Src, RowSource>) {
        WalkMasked(s, count - 1, visit);
    } else {
        WalkTransitions(s, count - 1, visit);
    }
#else
    WalkTransitions(s, count - 1, visit);
#endif
    return found;
}

template <class Src, class Test>
i32 ScanOne(const Src &s, i32 count, i32 base, bool falling, const Test &test, i32 *positions, u8 *steps,
            i32 capacity) {
    if (s.s == nullptr || count < 2 || capacity <= 0) return 0;
    return falling ? ScanOneWay<Src, Test, true>(s, count, base, test, positions, steps, capacity)
                   : ScanOneWay<Src, Test, false>(s, count, base, test, positions, steps, capacity);
}

// Both directions; a transition whose list is full is skipped untested.
template <class Src, class Test>
void ScanBoth(const Src &s, PROFILE_SCAN *scan, const Test &test) {
    scan->risingFound = 0;
    scan->fallingFound = 0;
    if (s.s == nullptr || scan->count < 2) return;
    auto visit = [&]<bool kFalling>(i32 i, i32 end, i32 first, i32 far) {
        i32 *found = kFalling ? &scan->fallingFound : &scan->risingFound;
        const i32 capacity = kFalling ? scan->fallingCapacity : scan->risingCapacity;
        if (*found >= capacity) return true;
        i32 top = 0;
        i32 step = 0;
        Ends<kFalling>(first, far, &top, &step);
        if (!test.Keep(top, step)) return true;
        i32 *positions = kFalling ? scan->fallingPositions : scan->risingPositions;
        u8 *steps = kFalling ? scan->fallingSteps : scan->risingSteps;
        if (positions != nullptr) positions[*found] = PositionOf<kFalling>(s, scan->base, i, end, far, step);
        if (steps != nullptr) steps[*found] = static_cast<u8>(step);
        ++*found;
        return true;
    };
    WalkTransitions(s, scan->count - 1, visit);
}

template <class Src>
void ScanOneCore(const Src &s, PROFILE_SCAN *scan, bool falling) {
    const RatioTest test{scan->ratio, scan->minStep};
    if (falling) {
        scan->fallingFound = ScanOne(s, scan->count, scan->base, true, test, scan->fallingPositions, scan->fallingSteps,
                                     scan->fallingCapacity);
    } else {
        scan->risingFound = ScanOne(s, scan->count, scan->base, false, test, scan->risingPositions, scan->risingSteps,
                                    scan->risingCapacity);
    }
}

struct StoreItem {
    void operator()(EDGE_ITEM *item, i32 position, u16 flags) const {
        item->position = static_cast<i16>(position);
        item->flags = flags;
    }
};

struct StoreWord {
    void operator()(EDGE_ITEM *item, i32 position, u16 flags) const {
        const u32 word = static_cast<u32>(static_cast<u16>(position)) | (static_cast<u32>(flags) << 16);
        std::memcpy(item, &word, sizeof word);
    }
};

template <class Src, class Store>
void ScanEdgeList(const Src &s, EDGE_LINE *line, Store store) {
    line->edgeCount = 0;
    line->risingCount = 0;
    line->fallingCount = 0;
    if (s.s == nullptr || line->sampleCount < 2 || line->capacity <= 0) return;
    // The list's fields are copied into the walk's own record and written back once: read
    // through the line, they were loaded again for every edge kept.
    struct {
        const TableTest test;
        EDGE_ITEM *const edges;
        const i32 base;
        const i32 capacity;
        i32 count;
        i32 falling;
    } list{{KeepTableOf(line->ratio, line->minStep), line->minStep}, line->edges, line->base, line->capacity, 0,
           0};
    auto visit = [&list, &s, store]<bool kFalling>(i32 i, i32 end, i32 first, i32 far) {
        i32 top = 0;
        i32 step = 0;
        Ends<kFalling>(first, far, &top, &step);
        if (!list.test.Keep(top, step)) return true;
        const u16 flags = static_cast<u16>((kFalling ? kEdgeFalling : 0) | ((top >> 1) << 8) | step);
        if (list.edges != nullptr)
            store(list.edges + list.count, ItemPositionOf<kFalling>(s, list.base, i, end, far, step), flags);
        ++list.count;
        if constexpr (kFalling) ++list.falling;
        return list.count < list.capacity;
    };
    // Walked in place: the list's record then stays in registers across the visits.
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Src, RowSource>) {
        WalkMasked(s, line->sampleCount - 1, visit);
    } else {
        WalkTransitions(s, line->sampleCount - 1, visit);
    }
#else
    WalkTransitions(s, line->sampleCount - 1, visit);
#endif
    line->edgeCount = list.count;
    line->fallingCount = list.falling;
    line->risingCount = list.count - list.falling;
}

// A column that the row walk's masks can take is copied out and walked as a row (the same
// samples, so the same edges); others are walked down the image.
template <class F>
void AsRowWhenMasked(const u8 *first, [[maybe_unused]] i32 count, F &&f) {
#if defined(__SSE2__)
    if (first != nullptr && count - 1 >= kMaskedRowMin && count - 1 <= kMaskedRowMax) {
        u8 copy[kMaskedRowMax + 1];
        // Four samples a step: the copy is one load and one store a sample, which the loop's
        // own count and test doubled.
        const i64 stride = ColumnOf(first).stride;
        const u8 *p = first;
        i32 k = 0;
#if defined(__SSE4_1__)
        // Sixteen samples a step inserted into one register, each insert its own load: one
        // store a step in place of sixteen.
        for (; k + 16 <= count; k += 16, p += 16 * stride) {
            const u8 *const q = p + 8 * stride;
            __m128i v = _mm_cvtsi32_si128(p[0]);
            v = _mm_insert_epi8(v, p[stride], 1);
            v = _mm_insert_epi8(v, p[2 * stride], 2);
            v = _mm_insert_epi8(v, p[3 * stride], 3);
            v = _mm_insert_epi8(v, p[4 * stride], 4);
            v = _mm_insert_epi8(v, p[5 * stride], 5);
            v = _mm_insert_epi8(v, p[6 * stride], 6);
            v = _mm_insert_epi8(v, p[7 * stride], 7);
            v = _mm_insert_epi8(v, q[0], 8);
            v = _mm_insert_epi8(v, q[stride], 9);
            v = _mm_insert_epi8(v, q[2 * stride], 10);
            v = _mm_insert_epi8(v, q[3 * stride], 11);
            v = _mm_insert_epi8(v, q[4 * stride], 12);
            v = _mm_insert_epi8(v, q[5 * stride], 13);
            v = _mm_insert_epi8(v, q[6 * stride], 14);
            v = _mm_insert_epi8(v, q[7 * stride], 15);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(copy + k), v);
        }
#endif
        for (; k + 4 <= count; k += 4, p += 4 * stride) {
            copy[k] = p[0];
            copy[k + 1] = p[stride];
            copy[k + 2] = p[2 * stride];
            copy[k + 3] = p[3 * stride];
        }
        for (; k < count; ++k, p += stride) copy[k] = *p;
        f(RowSource{copy});
        return;
    }
#endif
    f(ColumnOf(first));
}

PROFILE_SCAN ScanOfRequest(const PROFILE_REQUEST *r, i32 ratio) {
    PROFILE_SCAN scan{};
    scan.samples = r->samples;
    scan.count = r->count;
    scan.base = r->base;
    scan.risingPositions = r->risingPositions;
    scan.risingCapacity = r->risingCapacity;
    scan.fallingPositions = r->fallingPositions;
    scan.fallingCapacity = r->fallingCapacity;
    scan.ratio = ratio;
    scan.minStep = r->minStep;
    return scan;
}

void ReturnFound(PROFILE_REQUEST *r, const PROFILE_SCAN &scan) {
    r->risingFound = scan.risingFound;
    r->fallingFound = scan.fallingFound;
}

}  // namespace

void Prof_ScanFallingEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanOneCore(RowSource{scan->samples}, scan, true);
}

void Prof_ScanRisingEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanOneCore(RowSource{scan->samples}, scan, false);
}

void Prof_ScanEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanBoth(RowSource{scan->samples}, scan, RatioTest{scan->ratio, scan->minStep});
}

void Prof_ScanColumnFallingEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanOneCore(ColumnOf(scan->samples), scan, true);
}

void Prof_ScanColumnRisingEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanOneCore(ColumnOf(scan->samples), scan, false);
}

void Prof_ScanColumnEdges(PROFILE_SCAN *scan) {
    if (scan != nullptr) ScanBoth(ColumnOf(scan->samples), scan, RatioTest{scan->ratio, scan->minStep});
}

i32 Prof_FindFallingEdges(const u8 *samples, i32 count, i32 ratio, i32 minStep, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, true, RatioTest{ratio, minStep}, positions, nullptr, capacity);
}

i32 Prof_FindRisingEdges(const u8 *samples, i32 count, i32 ratio, i32 minStep, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, false, RatioTest{ratio, minStep}, positions, nullptr, capacity);
}

i32 Prof_FindFallingEdgesAbs(const u8 *samples, i32 count, i32 minStep, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, true, RatioTest{1, minStep}, positions, nullptr, capacity);
}

i32 Prof_FindRisingEdgesAbs(const u8 *samples, i32 count, i32 minStep, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, false, RatioTest{1, minStep}, positions, nullptr, capacity);
}

i32 Prof_FindFallingEdgesAbsDepth(const u8 *samples, i32 count, i32 minStep, i32 *positions, u8 *steps, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, true, RatioTest{1, minStep}, positions, steps, capacity);
}

i32 Prof_FindRisingEdgesAbsDepth(const u8 *samples, i32 count, i32 minStep, i32 *positions, u8 *steps, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, false, RatioTest{1, minStep}, positions, steps, capacity);
}

// Walked as a row from a copy where the row walk's masks can take the column, as the finder
// lines' columns are: the same samples, so the same edges.
i32 Prof_FindColumnFallingEdges(const u8 *first, i32 count, i32 ratio, i32 minStep, i32 *positions, i32 capacity) {
    i32 found = 0;
    AsRowWhenMasked(first, count, [&](const auto &s) {
        found = ScanOne(s, count, 0, true, RatioTest{ratio, minStep}, positions, nullptr, capacity);
    });
    return found;
}

i32 Prof_FindColumnRisingEdges(const u8 *first, i32 count, i32 ratio, i32 minStep, i32 *positions, i32 capacity) {
    i32 found = 0;
    AsRowWhenMasked(first, count, [&](const auto &s) {
        found = ScanOne(s, count, 0, false, RatioTest{ratio, minStep}, positions, nullptr, capacity);
    });
    return found;
}

i32 Prof_FindColumnFallingEdgesAbsDepth(const u8 *first, i32 count, i32 minStep, i32 *positions, u8 *steps,
                                        i32 capacity) {
    return ScanOne(ColumnOf(first), count, 0, true, RatioTest{1, minStep}, positions, steps, capacity);
}

i32 Prof_FindColumnRisingEdgesAbsDepth(const u8 *first, i32 count, i32 minStep, i32 *positions, u8 *steps,
                                       i32 capacity) {
    return ScanOne(ColumnOf(first), count, 0, false, RatioTest{1, minStep}, positions, steps, capacity);
}

i32 Prof_FallingCrossings(const u8 *samples, i32 count, i32 level, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, true, CrossingTest{level}, positions, nullptr, capacity);
}

i32 Prof_RisingCrossings(const u8 *samples, i32 count, i32 level, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, false, CrossingTest{level}, positions, nullptr, capacity);
}

i32 Prof_FindFallingEdgesByLevel(const u8 *samples, i32 count, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, true, ByLevelTest{}, positions, nullptr, capacity);
}

i32 Prof_FindRisingEdgesByLevel(const u8 *samples, i32 count, i32 *positions, i32 capacity) {
    return ScanOne(RowSource{samples}, count, 0, false, ByLevelTest{}, positions, nullptr, capacity);
}

i32 Prof_FindColumnFallingEdgesByLevel(const u8 *first, i32 count, i32 *positions, i32 capacity) {
    return ScanOne(ColumnOf(first), count, 0, true, ByLevelTest{}, positions, nullptr, capacity);
}

i32 Prof_FindColumnRisingEdgesByLevel(const u8 *first, i32 count, i32 *positions, i32 capacity) {
    return ScanOne(ColumnOf(first), count, 0, false, ByLevelTest{}, positions, nullptr, capacity);
}

void Prof_FindEdgesRec(PROFILE_REQUEST *request) {
    if (request == nullptr) return;
    PROFILE_SCAN scan = ScanOfRequest(request, request->ratio);
    Prof_ScanEdges(&scan);
    ReturnFound(request, scan);
}

void Prof_FindEdgesAbsRec(PROFILE_REQUEST *request) {
    if (request == nullptr) return;
    PROFILE_SCAN scan = ScanOfRequest(request, 1);
    Prof_ScanEdges(&scan);
    ReturnFound(request, scan);
}

void Prof_FindColumnEdgesRec(PROFILE_REQUEST *request) {
    if (request == nullptr) return;
    PROFILE_SCAN scan = ScanOfRequest(request, request->ratio);
    Prof_ScanColumnEdges(&scan);
    ReturnFound(request, scan);
}

void Prof_FindColumnEdgesAbsRec(PROFILE_REQUEST *request) {
    if (request == nullptr) return;
    PROFILE_SCAN scan = ScanOfRequest(request, 1);
    Prof_ScanColumnEdges(&scan);
    ReturnFound(request, scan);
}

void Prof_FindCrossingsRec(PROFILE_REQUEST *request) {
    if (request == nullptr) return;
    PROFILE_SCAN scan = ScanOfRequest(request, request->ratio);
    ScanBoth(RowSource{scan.samples}, &scan, CrossingTest{request->level});
    ReturnFound(request, scan);
}

void Prof_RowEdges(EDGE_LINE *line) {
    if (line != nullptr) ScanEdgeList(RowSource{line->samples}, line, StoreItem{});
}

void Prof_ColumnEdges(EDGE_LINE *line) {
    if (line != nullptr) AsRowWhenMasked(line->samples, line->sampleCount, [&](const auto &s) {
        ScanEdgeList(s, line, StoreItem{});
    });
}

void Prof_RowEdgesPacked(EDGE_LINE *line) {
    if (line != nullptr) ScanEdgeList(RowSource{line->samples}, line, StoreWord{});
}

void Prof_ColumnEdgesPacked(EDGE_LINE *line) {
    if (line != nullptr) AsRowWhenMasked(line->samples, line->sampleCount, [&](const auto &s) {
        ScanEdgeList(s, line, StoreWord{});
    });
}

namespace {

// A strict transition from d (kFalling: the profile keeps falling): its end, and the sum of
// its inner samples, added as the walk passes them. Every inner sample lies beyond the end in
// the run's own direction, so a kept run's distances from its end sample are that sum less
// the end sample once each: no second walk over them.
template <bool kFalling>
i32 StrictRun(const u8 *s, i32 d, i32 last, i64 *inner) {
    i32 end = d + 1;
    i64 sum = 0;  // wide: the count is the caller's
    while (end < last && (kFalling ? s[end + 1] < s[end] : s[end + 1] > s[end])) {
        sum += s[end];
        ++end;
    }
    *inner = sum;
    return end;
}

// A strict run from d in its own direction, tested and, when kept, placed. Returns the run's
// end, or last once the list is full (the walk's own end test then stops it).
template <bool kFalling>
i32 StrictEdge(const u8 *samples, i32 d, i32 last, i32 *positions, i32 *found, i32 limit, i32 ratio,
               i32 minStep) {
    i64 inner = 0;
    const i32 end = StrictRun<kFalling>(samples, d, last, &inner);
    const i32 g = kFalling ? samples[d] - samples[end] : samples[end] - samples[d];
    if (g > minStep && static_cast<i64>(g) * 1024 >= static_cast<i64>(ratio) * samples[end]) {
        const i64 ends = static_cast<i64>(end - d - 1) * samples[end];
        const i64 h = static_cast<i64>(g) * d + (kFalling ? inner - ends : ends - inner);
        positions[(*found)++] = static_cast<i32>(16 * h / g + 8);
        if (*found >= limit) return last;
    }
    return end;
}

}  // namespace

u16 Prof_FindEdgesSub16(const u8 *samples, i32 count, i32 *positions, i32 maxCount, i32 ratio, i32 minStep) {
    // The count is answered in 16 bits: never let it wrap.
    const i32 limit = maxCount < 0xFFFF ? maxCount : 0xFFFF;
    if (samples == nullptr || positions == nullptr || count < 2 || limit <= 0) return 0;
    const i32 last = count - 1;
    i32 found = 0;
    i32 d = 0;
    for (;;) {
        while (d < last && samples[d + 1] == samples[d]) ++d;
        if (d >= last) break;
        // A run that ends before the last sample ends at an equal sample or at a turn; after a
        // turn the next run goes the other way, so only an equal sample asks the direction again.
        // After an equal sample the flat stretch's walk starts one further on.
        if (samples[d + 1] > samples[d]) {
            d = StrictEdge<false>(samples, d, last, positions, &found, limit, ratio, minStep);
            if (d >= last) break;
            if (samples[d + 1] == samples[d]) {
                ++d;
                continue;
            }
        }
        for (;;) {
            d = StrictEdge<true>(samples, d, last, positions, &found, limit, ratio, minStep);
            if (d >= last || samples[d + 1] == samples[d]) break;
            d = StrictEdge<false>(samples, d, last, positions, &found, limit, ratio, minStep);
            if (d >= last || samples[d + 1] == samples[d]) break;
        }
        if (d >= last) break;
        ++d;
    }
    return static_cast<u16>(found);
}

}  // namespace vexo
