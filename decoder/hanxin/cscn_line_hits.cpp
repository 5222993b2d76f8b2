// Han Xin line stage: edge merging, the run matcher and the hit ring.
#include "hanxin/cscn_line_hits.h"

#include <cstddef>
#include <cstring>

namespace vexo {
namespace {

constexpr u16 kFallingFlag = 0x8000;

bool Falling(const EDGE_ITEM &e) { return (e.flags & kFallingFlag) != 0; }

// 1.4 w < wide < 2.6 w, in tenths.
bool TwiceAsWide(i32 wide, i32 w) { return 14 * w < 10 * wide && 10 * wide < 26 * w; }

}  // namespace

void CSCN_ResetHitRing(CSCN_HIT_RING *ring) {
    ring->start = 0;
    ring->read = 0;
    ring->write = 0;
    ring->end = kCscnHitRingSize;
    ring->sameLap = 1;
}

i32 CSCN_RingEmpty(const CSCN_HIT_RING *ring) { return ring->sameLap != 0 && ring->write <= ring->read ? 1 : 0; }

i32 CSCN_RingPush(CSCN_HIT_RING *ring, const CSCN_LINE_HIT *hit) {
    if (!(ring->read > ring->write || ring->sameLap != 0)) return 0;
    if (ring->write < ring->start || ring->write >= ring->end) return 0;
    ring->hits[ring->write] = *hit;
    if (++ring->write >= ring->end) {
        ring->write = ring->start;
        ring->sameLap ^= 1;
    }
    return 1;
}

i32 CSCN_RingPop(CSCN_HIT_RING *ring, CSCN_LINE_HIT *hit) {
    if (CSCN_RingEmpty(ring) != 0) return 0;
    if (ring->read < ring->start || ring->read >= ring->end) return 0;
    *hit = ring->hits[ring->read];
    if (++ring->read >= ring->end) {
        ring->read = ring->start;
        ring->sameLap ^= 1;
    }
    return 1;
}

i32 CSCN_PolarityMode(u32 configWord, i32 previous) {
    const bool normal = (configWord & 0x20u) != 0;
    const bool inverse = (configWord & 0x40u) != 0;
    if (normal && inverse) return 2;
    if (normal) return 0;
    if (inverse) return 1;
    return previous;
}

void CSCN_PolarityGates(i32 mode, u8 *normalGate, u8 *inverseGate) {
    *normalGate = mode == 0 || mode == 2 ? 1 : 0;
    *inverseGate = mode == 1 || mode == 2 ? 1 : 0;
}

i32 CSCN_MergeEdges(const EDGE_ITEM *edges, i32 count, EDGE_ITEM *merged) {
    if (edges == nullptr || merged == nullptr || count <= 0) return 0;
    if (count > kCscnLineEdges) count = kCscnLineEdges;
    // The last kept edge stays in a register as one word (flags above the position): the
    // list written may be the one read, as far as the compiler knows, so each edge read it
    // back from the list.
    static_assert(sizeof(EDGE_ITEM) == sizeof(u32) && offsetof(EDGE_ITEM, flags) == 2);
    EDGE_ITEM *out = merged;
    u32 last;
    std::memcpy(&last, edges, sizeof last);
    std::memcpy(out, &last, sizeof last);
    for (const EDGE_ITEM *p = edges + 1, *end = edges + count; p != end; ++p) {
        u32 word;
        std::memcpy(&word, p, sizeof word);
        if (((word ^ last) & (u32{kFallingFlag} << 16)) != 0) ++out;
        else if (((word >> 16) & 0xFF) < ((last >> 16) & 0xFF)) continue;
        std::memcpy(out, &word, sizeof word);
        last = word;
    }
    const i32 n = static_cast<i32>(out - merged) + 1;
    return n < 6 ? 0 : n;
}

i32 CSCN_MatchRuns(const EDGE_ITEM *edges, i32 count, i32 lineIndex, i32 isRow, CSCN_HIT_RING *ring) {
    if (edges == nullptr || ring == nullptr) return 0;
    i32 written = 0;
    if (count < 6) return 0;
    // Pair width j (edge j + 2 less edge j) sits in v[j % 4]: a window reads four of them
    // and writes its newest over the one the last window no longer needs. Four windows a
    // turn, so the widths' roles turn with the code and no width is copied (a hit's push is
    // a store the compiler cannot tell from the edges, and a hit reads its positions again).
    const EDGE_ITEM *const last = edges + count;
    i32 v0 = edges[2].position - edges[0].position, v1 = edges[3].position - edges[1].position,
        v2 = edges[4].position - edges[2].position, v3 = 0;
    // One window ending at p with pair widths a, b, c and d; false once the ring is full.
    const auto window = [&](const EDGE_ITEM *p, i32 a, i32 b, i32 c, i32 d) __attribute__((always_inline)) {
        // Either form needs one outer pair at least 1.4 times the other, and the first form's
        // outer test passing rules the second out (it needs a > 0 and d > 1.4 a; the second
        // a > 1.4 d).
        u8 form = 0;
        if (TwiceAsWide(d, a)) {
            if (TwiceAsWide(d, b) && TwiceAsWide(d, c)) form = 1;
        } else if (TwiceAsWide(a, b) && TwiceAsWide(a, c) && TwiceAsWide(a, d)) {
            form = 2;
        }
        if (form == 0) return true;
        const i32 i = static_cast<i32>(p - edges);
        const i32 e0 = edges[i - 5].position, e1 = edges[i - 4].position, e4 = edges[i - 1].position,
                  e5 = edges[i].position;
        CSCN_LINE_HIT hit{};
        const i32 along = form == 1 ? (e4 + e5) >> 5 : (e0 + e1) >> 5;
        hit.x = static_cast<i16>(isRow != 0 ? along : lineIndex);
        hit.y = static_cast<i16>(isRow != 0 ? lineIndex : along);
        hit.width = static_cast<i16>((e5 - e0) >> 4);
        hit.reach = lineIndex + hit.width + (hit.width >> 1);
        hit.form = form;
        hit.polarity = Falling(edges[i - 3]) ? 1 : 2;
        if (CSCN_RingPush(ring, &hit) == 0) return false;
        ++written;
        return true;
    };
    const auto width = [](const EDGE_ITEM *p) { return p[0].position - p[-2].position; };
    const EDGE_ITEM *p = edges + 5;
    for (; last - p >= 4; p += 4) {
        v3 = width(p);
        if (!window(p, v0, v1, v2, v3)) return written;
        v0 = width(p + 1);
        if (!window(p + 1, v1, v2, v3, v0)) return written;
        v1 = width(p + 2);
        if (!window(p + 2, v2, v3, v0, v1)) return written;
        v2 = width(p + 3);
        if (!window(p + 3, v3, v0, v1, v2)) return written;
    }
    if (p == last) return written;
    v3 = width(p);
    if (!window(p, v0, v1, v2, v3) || ++p == last) return written;
    v0 = width(p);
    if (!window(p, v1, v2, v3, v0) || ++p == last) return written;
    v1 = width(p);
    window(p, v2, v3, v0, v1);
    return written;
}

}  // namespace vexo
