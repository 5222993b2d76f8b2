// Han Xin edge scanners. A transition runs from the sample where the profile starts to move
// in one direction to the last sample before it turns; its position is where a sharp step of
// the same height would leave the same area under the profile.
#include "hanxin/cscn_edges.h"

namespace vexo {
namespace {

// The least step that counts at a brighter end `top`: dark transitions need less.
i32 StepThreshold(i32 top) { return top < 64 ? 10 : ((top - 40) >> 2) + 5; }

// Walks the samples once; kFalling mirrors the comparisons. Every step moves forward. One
// walk per direction and the list's room looked at only when an edge is added: a probe line
// is mostly samples that start no run, each of which the walk had tested for both.
template <bool kFalling>
i32 ScanWay(CSCN_EDGE_SCAN *scan) {
    scan->found = 0;
    const u8 *s = scan->samples;
    const i32 n = scan->sampleCount;
    if (s == nullptr || scan->edges == nullptr || n < 2 || scan->capacity == 0) return 0;
    auto moves = [](i32 a, i32 b) { return kFalling ? a > b : a < b; };
    const i32 minStep = scan->minStep;
    const i32 ratio = scan->ratio;
    const i32 capacity = scan->capacity;
    i32 found = 0;
    // A pointer walk with the sample it stands on in a register: one load a sample.
    const u8 *p = s;  // sample i
    const u8 *const last = s + (n - 1);
    i32 at = *p;
    while (p != last) {
        i32 next = p[1];
        if (!moves(at, next)) {
            at = next;
            ++p;
            continue;
        }
        const u8 *q = p + 1;  // sample j
        u32 inner = 0;        // the run's inner samples, added as the walk passes them
        while (q != last) {
            const i32 v = q[1];
            if (!moves(next, v)) break;
            inner += static_cast<u32>(next);
            next = v;
            ++q;
        }
        const i32 start = at;
        const i32 end = next;
        const i32 step = kFalling ? start - end : end - start;
        const i32 top = kFalling ? start : end;
        if (step >= minStep && step >= StepThreshold(top) && step * 1024 >= top * ratio) {
            // Area between the transition and its darker end (falling: its brighter end).
            const i32 i = static_cast<i32>(p - s), j = static_cast<i32>(q - s);
            const u32 area = kFalling ? static_cast<u32>(start * i - end * (j - 1)) + inner
                                      : static_cast<u32>(end * (j - 1) - start * i) - inner;
            scan->edges[found].position = static_cast<i16>(16u * area / static_cast<u32>(step) + 8u);
            if (++found == capacity) break;
        }
        // The run stopped at j because the profile does not move on from it (or j is the
        // last sample): the next run starts after j.
        if (q == last) break;
        p = q + 1;
        at = *p;
    }
    scan->found = static_cast<u16>(found);
    return found;
}

i32 Scan(CSCN_EDGE_SCAN *scan, bool falling) {
    if (scan == nullptr) return 0;
    return falling ? ScanWay<true>(scan) : ScanWay<false>(scan);
}

}  // namespace

i32 CSCN_ScanRisingEdges(CSCN_EDGE_SCAN *scan) { return Scan(scan, false); }

i32 CSCN_ScanFallingEdges(CSCN_EDGE_SCAN *scan) { return Scan(scan, true); }

i32 CSCN_ProfileEdges(CSCN_EDGE_SCAN *scan, u16 falling) { return Scan(scan, falling != 0); }

}  // namespace vexo
