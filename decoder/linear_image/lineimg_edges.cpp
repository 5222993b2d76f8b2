// Edge lists of a pair of scan lines.
#include "linear_image/lineimg_edges.h"

#include <algorithm>

#include "linear/line_edge_input.h"

namespace vexo {

namespace {

constexpr i32 kMatchStartDistance = 69;  // 1/16 sample between the first edges of a run
constexpr i32 kMatchSpacingSlack = 20;   // between the spacings of the two lines
constexpr i32 kMatchMinRun = 4;
constexpr i32 kPairDistance = 32;
constexpr i32 kMinBars = 8;
constexpr i32 kWeakLargest = 16;
constexpr i32 kStrongLargest = 124;
constexpr i32 kStrongThreshold = 30;
constexpr i32 kWeakBarSteps = 30;
constexpr i32 kWeakRunKept = 5;

i32 Abs(i32 v) { return v < 0 ? -v : v; }

// The share of its neighbours' steps an element's two steps must exceed to stay. Blur takes
// contrast from an element narrower than its neighbours, so such an element stays on an
// eighth. One wider than both elements beside it, between two steps each larger than its
// own two together, is a dip inside one element on a fifth or less (a sharpened print's
// space sags between the light rims beside its bars: ean13-1 30.png, 30-40 levels under
// rises of about 190); beside a weak step (a blot, the symbol's end) it keeps the eighth.
i32 MergeShare(i32 before, i32 element, i32 after, i32 keep, i32 stepBefore, i32 stepAfter) {
    const bool dip = element > before && element > after && stepBefore > keep && stepAfter > keep;
    return dip ? 5 : 8;
}

// One monotonic run from i: its far end, and its step and centroid sums when rising (sign 1)
// or falling (sign -1). Returns the run's end index.
struct RunSums {
    i64 weighted;
    i64 total;
};

// From its first step d (from i to i + 1, already known to go the run's way): the walk that
// meets every run looks at that step before it calls, and takes the step that ended the run
// (*after, from the run's end; not written when the run reaches the last sample) as the next
// run's first.
// The weighted sum of the squared steps t_k (k = i .. end - 1) is end S - P, S their sum and
// P the sum of S's running values, one added after each step: no product by the index at
// every step.
template <bool kRising>
i32 FollowRunFrom(const u8 *s, i32 n, i32 i, i32 d, i32 *step, RunSums *sums, i32 *after) {
    i64 total = static_cast<i64>(d) * d;
    i64 running = total;
    i32 j = i + 1;
    while (j + 1 < n) {
        const i32 e = static_cast<i32>(s[j + 1]) - s[j];
        if (kRising ? e <= 0 : e >= 0) {
            *after = e;
            break;
        }
        total += static_cast<i64>(e) * e;
        running += total;
        ++j;
    }
    *step = kRising ? static_cast<i32>(s[j]) - s[i] : static_cast<i32>(s[i]) - s[j];
    *sums = RunSums{static_cast<i64>(j) * total - running, total};
    return j;
}

template <bool kRising>
i32 FollowRun(const u8 *s, i32 n, i32 i, i32 *step, RunSums *sums) {
    const i32 d = i + 1 < n ? static_cast<i32>(s[i + 1]) - s[i] : 0;
    if (kRising ? d <= 0 : d >= 0) {
        // No step the run's way: an empty run at i.
        *step = 0;
        *sums = RunSums{0, 0};
        return i;
    }
    i32 after = 0;
    return FollowRunFrom<kRising>(s, n, i, d, step, sums, &after);
}

i32 FollowRun(const u8 *s, i32 n, i32 i, i32 sign, i32 *step, RunSums *sums) {
    return sign > 0 ? FollowRun<true>(s, n, i, step, sums) : FollowRun<false>(s, n, i, step, sums);
}

// The centroid in 1/16 sample, divided out only for a kept run: most runs of a noisy line
// fall under minStep.
i32 PositionOf(const RunSums &r) { return r.total == 0 ? 8 : static_cast<i32>(16 * r.weighted / r.total) + 8; }

u16 Edges(const u8 *samples, i32 n, i32 *positions, i32 *steps, i32 minStep, i32 capacity, i32 sign) {
    if (samples == nullptr || positions == nullptr || steps == nullptr || capacity <= 0) return 0;
    if (capacity > kLineImgEdgeCap) capacity = kLineImgEdgeCap;
    i32 count = 0;
    i32 i = 0;
    while (i < n - 1 && count < capacity) {
        if (sign * (static_cast<i32>(samples[i + 1]) - samples[i]) <= 0) {
            ++i;
            continue;
        }
        i32 step = 0;
        RunSums sums{};
        const i32 j = FollowRun(samples, n, i, sign, &step, &sums);
        if (step >= minStep) {
            positions[count] = PositionOf(sums);
            steps[count] = step;
            ++count;
        }
        i = j;
    }
    return static_cast<u16>(count);
}

// Length of the run of agreeing edges from A[i], B[j].
i32 AgreeingRun(const i32 *a, i32 countA, const i32 *b, i32 countB, i32 i, i32 j) {
    i32 len = 1;
    while (i + len < countA && j + len < countB &&
           Abs((a[i + len] - a[i + len - 1]) - (b[j + len] - b[j + len - 1])) <= kMatchSpacingSlack)
        ++len;
    return len;
}

// Index of the largest step among [from, to) (from when the range is empty).
i32 LargestStep(const i32 *steps, i32 from, i32 to) {
    i32 best = from;
    for (i32 k = from + 1; k < to; ++k)
        if (steps[k] > steps[best]) best = k;
    return best;
}

i32 LargestOf(const i32 *steps, i32 n) {
    i32 m = 0;
    for (i32 k = 0; k < n; ++k)
        if (steps[k] > m) m = steps[k];
    return m;
}

i32 ThresholdOf(i32 largest) { return largest >= kStrongLargest ? kStrongThreshold : largest >> 2; }

void CopyEdge(i32 *pos, i32 *step, i32 to, i32 from) {
    pos[to] = pos[from];
    step[to] = step[from];
}

// Widths of m bars (bar, space, bar, ...) into out; false when one is not positive.
bool BarWidths(const i32 *starts, const i32 *ends, i32 m, u16 *out) {
    for (i32 k = 0; k < m; ++k) {
        const i32 bar = ends[k] - starts[k];
        if (bar <= 0 || bar > 0xFFFF) return false;
        out[2 * k] = static_cast<u16>(bar);
        if (k + 1 == m) break;
        const i32 space = starts[k + 1] - ends[k];
        if (space <= 0 || space > 0xFFFF) return false;
        out[2 * k + 1] = static_cast<u16>(space);
    }
    return true;
}

bool EdgesFit(const i32 *starts, const i32 *ends, i32 m) {
    return starts != nullptr && ends != nullptr && m > 0 && 2 * m <= kLineImgInputEdgeCap &&
           starts[0] >= 0 && ends[m - 1] <= 0xFFFF;
}

}  // namespace

u16 LineImg_RisingEdges(const u8 *samples, i32 n, i32 *positions, i32 *steps, i32 minStep, i32 capacity) {
    return Edges(samples, n, positions, steps, minStep, capacity, 1);
}

u16 LineImg_FallingEdges(const u8 *samples, i32 n, i32 *positions, i32 *steps, i32 minStep, i32 capacity) {
    return Edges(samples, n, positions, steps, minStep, capacity, -1);
}

void LineImg_BothEdges(const u8 *samples, i32 n, i32 minStep, i32 capacity, i32 *risePositions, i32 *riseSteps,
                       u16 *riseCount, i32 *fallPositions, i32 *fallSteps, u16 *fallCount, i32 fallStop) {
    i32 rises = 0;
    i32 falls = 0;
    if (samples != nullptr && capacity > 0) {
        const i32 cap = capacity > kLineImgEdgeCap ? kLineImgEdgeCap : capacity;
        // A list without buffers stays empty, as the single-sign walk leaves it.
        const i32 riseCap = risePositions != nullptr && riseSteps != nullptr ? cap : 0;
        const i32 fallCap = fallPositions != nullptr && fallSteps != nullptr ? cap : 0;
        // Strict runs up and down never share a step, so one walk meets every run of both. A
        // run's walk ends on the step that starts the next run (or a flat one): that step is
        // taken on, not read again.
        i32 i = 0;
        if (n >= 2 && (rises < riseCap || falls < fallCap)) {
            i32 d = static_cast<i32>(samples[1]) - samples[0];
            for (;;) {
                if (d == 0) {
                    if (++i >= n - 1) break;
                    d = static_cast<i32>(samples[i + 1]) - samples[i];
                    continue;
                }
                i32 step = 0;
                RunSums sums{};
                i32 after = 0;
                if (d > 0) {
                    i = FollowRunFrom<true>(samples, n, i, d, &step, &sums, &after);
                    if (step >= minStep && rises < riseCap) {
                        risePositions[rises] = PositionOf(sums);
                        riseSteps[rises++] = step;
                    }
                } else {
                    i = FollowRunFrom<false>(samples, n, i, d, &step, &sums, &after);
                    if (step >= minStep && falls < fallCap) {
                        fallPositions[falls] = PositionOf(sums);
                        fallSteps[falls++] = step;
                        if (falls >= fallStop) break;
                    }
                }
                if (i >= n - 1 || (rises >= riseCap && falls >= fallCap)) break;
                d = after;
            }
        }
    }
    if (riseCount != nullptr) *riseCount = static_cast<u16>(rises);
    if (fallCount != nullptr) *fallCount = static_cast<u16>(falls);
}

namespace {

// The falling-edge walk both answers share. kAgreeOnly keeps no positions and answers as
// soon as four agreeing edges settle it: every step moves i or j on, so at most
// (countA - i) + (countB - j) - 1 steps are left, and once those cannot pass the step limit
// the walk can only end with its four.
template <bool kAgreeOnly>
int WalkFallingEdges(const i32 *fallA, i32 countA, const i32 *fallB, i32 countB, i32 *out, i32 *matched) {
    i32 i = 0, j = 0, steps = 0, turn = 0, n = 0;
    while (i < countA && j < countB) {
        if constexpr (kAgreeOnly) {
            if (n >= 4 && steps + (countA - i) + (countB - j) - 1 <= kLineImgMatchSteps) return 1;
        }
        if (++steps > kLineImgMatchSteps) return 0;
        if (Abs(fallA[i] - fallB[j]) > kMatchStartDistance) {
            // No start pair here: the list that is behind moves on.
            if (fallA[i] < fallB[j]) ++i;
            else ++j;
            continue;
        }
        const i32 len = AgreeingRun(fallA, countA, fallB, countB, i, j);
        if (len >= kMatchMinRun) {
            if constexpr (kAgreeOnly) {
                n += len;
            } else {
                for (i32 k = 0; k < len && n < kLineImgMatchCap; ++k) out[n++] = fallB[j + k];
            }
            i += len;
            j += len;
            continue;
        }
        if (turn == 0) ++i;
        else ++j;
        turn ^= 1;
    }
    if constexpr (kAgreeOnly) return n >= 4 ? 1 : 0;
    *matched = n;
    return 1;
}

}  // namespace

int LineImg_MatchLines(const i32 *fallA, i32 countA, const i32 *fallB, i32 countB, i32 *out, i32 *matched) {
    i32 dummy = 0;
    if (matched == nullptr) matched = &dummy;
    *matched = 0;
    if (fallA == nullptr || fallB == nullptr || out == nullptr) return 0;
    if (countA < 5 || countA > kLineImgMatchCap || countB < 5 || countB > kLineImgMatchCap) return 0;
    return WalkFallingEdges<false>(fallA, countA, fallB, countB, out, matched);
}

bool LineImg_LinesAgree(const i32 *fallA, i32 countA, const i32 *fallB, i32 countB) {
    if (fallA == nullptr || fallB == nullptr) return false;
    if (countA < 5 || countA > kLineImgMatchCap || countB < 5 || countB > kLineImgMatchCap) return false;
    return WalkFallingEdges<true>(fallA, countA, fallB, countB, nullptr, nullptr) != 0;
}

i32 LineImg_IntersectEdges(i32 *posA, i32 *stepA, i32 countA, i32 *posB, i32 *stepB, i32 countB) {
    if (posA == nullptr || stepA == nullptr || posB == nullptr || stepB == nullptr) return 0;
    i32 i = 0, j = 0, n = 0;
    while (i < countA && j < countB) {
        const i32 d = posA[i] - posB[j];
        if (Abs(d) > kPairDistance) {
            if (d < 0) ++i;
            else ++j;
            continue;
        }
        // The list that is behind offers its next edge when that one lies nearer.
        if (d < 0 && i + 1 < countA && Abs(posA[i + 1] - posB[j]) < Abs(d)) {
            ++i;
            continue;
        }
        if (d > 0 && j + 1 < countB && Abs(posB[j + 1] - posA[i]) < Abs(d)) {
            ++j;
            continue;
        }
        CopyEdge(posA, stepA, n, i);
        CopyEdge(posB, stepB, n, j);
        ++n;
        ++i;
        ++j;
    }
    return n;
}

i32 LineImg_AlternateEdges(i32 *risePos, i32 *riseStep, i32 riseCount, i32 *fallPos, i32 *fallStep,
                           i32 fallCount) {
    if (risePos == nullptr || riseStep == nullptr || fallPos == nullptr || fallStep == nullptr) return 0;
    if (riseCount <= 0 || fallCount <= 0) return 0;
    i32 r = 0;
    while (r < riseCount && risePos[r] < fallPos[0]) ++r;
    if (r >= riseCount) return 0;
    i32 f = 0;
    while (f + 1 < fallCount && fallPos[f + 1] < risePos[r]) ++f;
    if (riseCount - r < kMinBars || fallCount - f < kMinBars) return 0;
    i32 bars = 0;
    i32 nextFall = f + 1;  // the first falling edge after the kept one's run
    while (f < fallCount && r < riseCount) {
        // Kept falling edge f; the bar ends at the strongest rising edge before the next fall.
        i32 runEnd = r;
        while (runEnd < riseCount && (nextFall >= fallCount || risePos[runEnd] < fallPos[nextFall])) ++runEnd;
        if (runEnd == r) break;
        const i32 rise = LargestStep(riseStep, r, runEnd);
        CopyEdge(fallPos, fallStep, bars, f);
        CopyEdge(risePos, riseStep, bars, rise);
        ++bars;
        r = runEnd;
        if (r >= riseCount || nextFall >= fallCount) break;
        // The next bar starts at the strongest falling edge before the next rise.
        i32 fallEnd = nextFall;
        while (fallEnd < fallCount && fallPos[fallEnd] < risePos[r]) ++fallEnd;
        f = LargestStep(fallStep, nextFall, fallEnd);
        nextFall = fallEnd;
    }
    return bars;
}

int LineImg_TrimWeakEnds(const i32 *risePos, const i32 *riseStep, const i32 *fallPos, const i32 *fallStep, i32 n,
                         i32 *first, i32 *last) {
    if (risePos == nullptr || riseStep == nullptr || fallPos == nullptr || fallStep == nullptr || first == nullptr ||
        last == nullptr || n <= 0)
        return 0;
    const i32 maxRise = LargestOf(riseStep, n);
    const i32 maxFall = LargestOf(fallStep, n);
    if (maxRise <= kWeakLargest || maxFall <= kWeakLargest) return 0;
    const i32 riseThreshold = ThresholdOf(maxRise);
    const i32 fallThreshold = ThresholdOf(maxFall);
    i32 a = 0;
    while (a < n && fallStep[a] <= fallThreshold) ++a;
    i32 b = n - 1;
    while (b >= 0 && riseStep[b] <= riseThreshold) --b;
    *first = a;
    *last = b;
    return a < b ? 1 : 0;
}

i32 LineImg_MergeWeakElements(i32 *risePos, i32 *riseStep, i32 *fallPos, i32 *fallStep, i32 first, i32 last) {
    if (risePos == nullptr || riseStep == nullptr || fallPos == nullptr || fallStep == nullptr) return 0;
    if (first < 0 || last < first) return 0;
    i32 out = 0;
    CopyEdge(fallPos, fallStep, 0, first);
    bool lookingForEnd = true;
    i32 i = first;
    // Steps are read before the slot they may land in is written: every write goes to an
    // index at or below the one being read.
    i32 prevRiseStep = 0;
    while (i < last) {
        const i32 riseStepHere = riseStep[i];
        if (lookingForEnd) {
            const i32 keep = riseStepHere + fallStep[i + 1];
            const i32 share = MergeShare(risePos[i] - fallPos[i], fallPos[i + 1] - risePos[i],
                                         risePos[i + 1] - fallPos[i + 1], keep, fallStep[i], riseStep[i + 1]);
            const i32 against = (fallStep[i] + riseStep[i + 1]) / share;
            if (keep > against) {
                CopyEdge(risePos, riseStep, out, i);
                ++out;
                lookingForEnd = false;
            }
            // Kept or not, the next bar start is looked for at i + 1; a dropped bar end
            // means the space after bar i was spurious and the bars merge.
            prevRiseStep = riseStepHere;
            ++i;
            continue;
        }
        const i32 keep = fallStep[i] + riseStepHere;
        const i32 share = MergeShare(fallPos[i] - risePos[i - 1], risePos[i] - fallPos[i], fallPos[i + 1] - risePos[i],
                                     keep, prevRiseStep, fallStep[i + 1]);
        const i32 against = (prevRiseStep + fallStep[i + 1]) / share;
        if (keep > against) {
            CopyEdge(fallPos, fallStep, out, i);
            lookingForEnd = true;
            continue;
        }
        prevRiseStep = riseStepHere;  // bar i is spurious: the spaces around it merge
        ++i;
    }
    if (!lookingForEnd) CopyEdge(fallPos, fallStep, out, last);
    CopyEdge(risePos, riseStep, out, last);
    return out + 1;
}

i32 LineImg_DropWeakRuns(i32 *risePos, i32 *riseStep, i32 *fallPos, i32 *fallStep, i32 n) {
    if (risePos == nullptr || riseStep == nullptr || fallPos == nullptr || fallStep == nullptr || n <= 0) return 0;
    i32 out = 0;
    i32 k = 0;
    while (k < n) {
        i32 end = k;
        while (end < n && riseStep[end] + fallStep[end] < kWeakBarSteps) ++end;
        if (end - k > kWeakRunKept) {
            k = end;  // the whole weak run goes
            continue;
        }
        if (end == k) end = k + 1;  // a strong bar
        for (; k < end; ++k) {
            CopyEdge(risePos, riseStep, out, k);
            CopyEdge(fallPos, fallStep, out, k);
            ++out;
        }
    }
    return out;
}

void LineImg_LevelEdges(const u8 *samples, i32 n, i32 *barStarts, i32 *barEnds, i32 m) {
    constexpr i32 kElements = 2 * kLineImgInputEdgeCap;
    if (samples == nullptr || barStarts == nullptr || barEnds == nullptr || m <= 0 || 2 * m > kLineImgInputEdgeCap) return;
    const i32 edges = 2 * m;
    i32 E[kLineImgInputEdgeCap];
    for (i32 k = 0; k < m; ++k) {
        E[2 * k] = barStarts[k];
        E[2 * k + 1] = barEnds[k];
    }
    // Extremes (sample index and value) of the space before, each element, the space after.
    // value holds three entries before the elements and four after them, bars (odd) at 255
    // and spaces (even) at 0, which no dark or light extreme below takes.
    i32 at[kElements], padded[kElements + 7];
    i32 *const value = padded + 3;
    const i32 elements = edges + 1;
    for (i32 j = -3; j < 0; ++j) value[j] = (j & 1) != 0 ? 255 : 0;
    for (i32 j = elements; j < elements + 4; ++j) value[j] = (j & 1) != 0 ? 255 : 0;
    for (i32 j = 0; j < elements; ++j) {
        const bool bar = (j & 1) == 1;  // element j lies between edges j-1 and j
        i32 from = j == 0 ? E[0] / 16 - 6 : (E[j - 1] + 15) / 16;
        i32 to = j == edges ? E[edges - 1] / 16 + 6 : E[j] / 16;
        if (from < 0) from = 0;
        if (to > n - 1) to = n - 1;
        if (from > to) from = to = ((j == 0 ? E[0] : E[j - 1]) + (j == edges ? E[edges - 1] : E[j])) / 32;
        if (from < 0 || from > n - 1) return;
        i32 best = from;
        for (i32 k = from + 1; k <= to; ++k)
            if (bar ? samples[k] < samples[best] : samples[k] > samples[best]) best = k;
        at[j] = best;
        value[j] = samples[best];
    }
    for (i32 i = 0; i < edges; ++i) {
        // Edge i between elements i and i+1: the level from the extremes of four elements
        // on either side, so that a narrow element's shallow extreme does not set it.
        // Elements i - 3 .. i + 4, two apart for each kind (the padding stands for those
        // outside).
        const i32 *bars = value + i - ((i & 1) == 0 ? 3 : 2);
        const i32 *spaces = value + i - ((i & 1) == 0 ? 2 : 3);
        const i32 dark = std::min(std::min(bars[0], bars[2]), std::min(bars[4], bars[6]));
        const i32 light = std::max(std::max(spaces[0], spaces[2]), std::max(spaces[4], spaces[6]));
        const i32 level2 = light + dark;  // twice the level
        const i32 a = at[i], b = at[i + 1];
        const bool falling = (i & 1) == 0;
        if (falling ? !(2 * value[i] > level2 && 2 * value[i + 1] < level2)
                    : !(2 * value[i] < level2 && 2 * value[i + 1] > level2))
            continue;
        i32 bestPos = -1;
        for (i32 k = a; k < b; ++k) {
            const i32 u = 2 * samples[k] - level2, v = 2 * samples[k + 1] - level2;
            if (falling ? !(u >= 0 && v < 0) : !(u <= 0 && v > 0)) continue;
            const i32 pos = 16 * k + 16 * u / (u - v);
            if (bestPos < 0 || Abs(pos - E[i]) < Abs(bestPos - E[i])) bestPos = pos;
        }
        if (bestPos >= 0) E[i] = bestPos;
    }
    for (i32 k = 0; k < m; ++k) {
        barStarts[k] = E[2 * k];
        barEnds[k] = E[2 * k + 1];
    }
}

i32 LineImg_WriteWidths(const i32 *barStarts, const i32 *barEnds, i32 m, LINEIMG_LINE_RECORD *record) {
    if (record == nullptr || record->edges == nullptr || record->widths == nullptr) return 0;
    if (!EdgesFit(barStarts, barEnds, m) || 2 * m > record->room || 2 * m - 1 > kLineEdgeRoom) return 0;
    if (!BarWidths(barStarts, barEnds, m, record->widths)) return 0;
    for (i32 k = 0; k < m; ++k) {
        record->edges[2 * k] = static_cast<u16>(barStarts[k]);
        record->edges[2 * k + 1] = static_cast<u16>(barEnds[k]);
    }
    const i32 widths = 2 * m - 1;
    record->edgeCount = static_cast<u16>(2 * m);
    record->widthCount = static_cast<u16>(widths);
    g_lineEdgeInput.widths = g_lineEdgeWidthRoom;
    for (i32 k = 0; k < widths; ++k) g_lineEdgeWidthRoom[k] = record->widths[k];
    g_lineEdgeInput.widthCount = static_cast<i16>(widths);
    return widths;
}

i32 LineImg_WriteEdgeInput(const i32 *barStarts, const i32 *barEnds, i32 m) {
    if (!EdgesFit(barStarts, barEnds, m) || 2 * m > kLineEdgeRoom) return 0;
    u16 scratch[kLineImgInputEdgeCap];
    if (!BarWidths(barStarts, barEnds, m, scratch)) return 0;
    g_lineEdgeInput.edges = g_lineEdgePositionRoom;
    for (i32 k = 0; k < m; ++k) {
        g_lineEdgePositionRoom[2 * k] = static_cast<u16>(barStarts[k]);
        g_lineEdgePositionRoom[2 * k + 1] = static_cast<u16>(barEnds[k]);
    }
    g_lineEdgeInput.edgeCount = static_cast<u16>(2 * m);
    g_lineEdgeInput.widthCount = static_cast<i16>(2 * m - 1);
    return 2 * m;
}

}  // namespace vexo
