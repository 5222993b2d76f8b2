/*
 * Turns edge positions into characters by trying candidate splits of the elements into narrow (1)
 * and wide (2), and keeping the split that fits the width references best. The measuring and
 * loading functions fill the current character in the shared g_widthReader, and Line_ReadWidthChar
 * then ranks its elements, scores the candidates and writes the winner back. Line_UpdateReferences
 * uses accepted classes to let the references follow the symbol. A load clears the current
 * character after taking its lead element from the old one, so accepted results must be used
 * before the next load. Reference widths are in tenths of an edge unit; differences and spreads
 * are in whole units.
 */
#include "linear/width_reader.h"

#include "linear/line_toolkit.h"

namespace vexo {

// One shared instance serves the loaders, the reader and the reference update, so two symbols
// cannot be read in interleaved steps.
WIDTH_READER_STATE g_widthReader;

namespace {

constexpr i32 kNoScore = kWidthNoScore;

// The absolute difference makes a reversed walk, where positions fall, give the same widths as a
// forward one.
u16 Distance(u16 a, u16 b) { return static_cast<u16>(a > b ? a - b : b - a); }

// Widths of count elements from edges[0], stepping by direction.
void ReadWidths(const u16 *edges, i16 direction, int count, u16 *out) {
    for (int k = 0; k < count; ++k) out[k] = Distance(edges[k * direction], edges[(k + 1) * direction]);
}

// Zero-based indexes put bars at even places. WIDTH_RECORD counts from 1, so there the bars are
// the odd ones.
bool IsBar(int zeroBased) { return (zeroBased & 1) == 0; }

// The character record of a reader character: widths and classes with the frame.
WIDTH_RECORD RecordOf(const WIDTH_CHAR &c, const u8 *classes) {
    // Elements sit at 1..n. Slots 0 and n + 1 hold only the neighbours' classes, so the spread
    // formulas can look left and right of the first and last element without a special case.
    WIDTH_RECORD r{};
    const int n = c.elementCount <= kWidthMaxElements ? c.elementCount : kWidthMaxElements;
    r.count = static_cast<u8>(n);
    r.classes[0] = c.leadClass;
    r.classes[n + 1] = c.trailClass;
    for (int k = 0; k < n; ++k) {
        r.widths[k + 1] = c.widths[k];
        r.classes[k + 1] = classes[k];
    }
    return r;
}

i32 Abs(i32 v) { return v < 0 ? -v : v; }

// Rounds sum / den to whole units, half away from zero; negative results are 0.
i16 RoundedSpread(i64 sum, i64 den) {
    // Input is a fraction: a sum of 2560 over 1024 is 2.5 and gives (5120 + 1024) / 2048 = 3. The
    // cap keeps the result within i16.
    if (sum <= 0 || den <= 0) return 0;
    const i64 r = (2 * sum + den) / (2 * den);
    return static_cast<i16>(r > 0x7FFF ? 0x7FFF : r);
}

// Average x 10, rounded half up; -1 for no elements.
i32 Average10(i64 sum, i32 count) { return count > 0 ? static_cast<i32>((sum * 10 + count / 2) / count) : -1; }

// One candidate split under test. The reader accepts a hypothesis only while soft is true, that
// is, when no narrow element is as wide as or wider than a wide one of its kind.
struct Hypothesis {
    u8 classes[kWidthMaxElements];
    u32 key;
    i32 value;
    bool soft;
};

// Classes of candidate byte c over the ranked elements, frame excluded.
void ClassesOf(const WIDTH_CHAR &ch, const WIDTH_READER_SETUP *s, const u8 *order, u8 c, Hypothesis *h) {
    const int n = ch.elementCount;
    const bool barsOnly = s->symbologyId == kWidthIdIndustrial25 || s->symbologyId == kWidthIdIata25;
    // In the bars-only codes the spaces share one class, taken from the trailing space, and the
    // candidate byte decides about bars alone.
    for (int k = 0; k < n; ++k) h->classes[k] = barsOnly && !IsBar(k) ? ch.trailClass : 1;
    int m = n;
    // A candidate byte has eight bits, so elements ranked ninth or later, the narrowest spaces,
    // stay narrow.
    if (s->symbologyId == kWidthIdItf || s->symbologyId == kWidthIdCode39) m = n < 8 ? n : 8;
    if (barsOnly) m = n < 4 ? n : 4;
    const int bitBase = barsOnly ? 4 : 0;
    // The highest bit used belongs to the widest bar, because order lists bars first, widest
    // first. For a bars-only code with five bars, byte 0xC0 sets bits 6 and 7, which land on
    // order[1] and order[0]: the two widest bars become wide and the fifth-ranked bar stays
    // narrow.
    for (int j = 0; j < m && j + bitBase < 8; ++j) h->classes[order[m - 1 - j]] = ((c >> (j + bitBase)) & 1) != 0 ? 2 : 1;
}

// The validity test: no narrow element much wider than a wide one of its kind. 1 valid
// (soft flag in h when none is wider at all), 0 refused.
bool CheckValidity(const WIDTH_CHAR &ch, Hypothesis *h) {
    h->soft = true;
    for (int w = 0; w < ch.elementCount; ++w) {
        if (h->classes[w] != 2) continue;
        // Starting at the parity of w compares bars with bars and spaces with spaces, since print
        // growth shifts the two kinds in opposite directions.
        for (int k = IsBar(w) ? 0 : 1; k < ch.elementCount; k += 2) {
            if (h->classes[k] != 1 || ch.widths[k] < ch.widths[w]) continue;
            h->soft = false;
            // With a narrow element of 40, a wide one of 29 is refused (116 < 120). One of 30
            // passes here but has already cleared soft.
            if (4 * static_cast<i32>(ch.widths[w]) < 3 * static_cast<i32>(ch.widths[k])) return false;
        }
    }
    return true;
}

// The first element ends up highest: classes 1, 2, 1 with shift 4 give 0x121. Line_UnpackKey
// reverses this layout.
u32 PackClasses(const u8 *classes, int first, int count, int step, int shift) {
    u32 key = 0;
    for (int k = 0; k < count; ++k) key = (key << shift) | classes[first + k * step];
    return key;
}

// The hypothesis' key and value, false when the key is not in the table.
bool LookUp(const WIDTH_CHAR &ch, const WIDTH_READER_SETUP *s, Hypothesis *h) {
    const int n = ch.elementCount;
    const int bars = (n + 1) / 2;
    const int spaces = n / 2;
    if (s->symbologyId == kWidthIdItf) {
        // Bars carry one digit and spaces the other, so both keys must be found in the same table.
        const u32 barKey = PackClasses(h->classes, 0, bars, 2, 4);
        const u32 spaceKey = PackClasses(h->classes, 1, spaces, 2, 4);
        const i16 first = Line_FindInTable(s->keys, s->keyCount, static_cast<i32>(barKey));
        const i16 second = Line_FindInTable(s->keys, s->keyCount, static_cast<i32>(spaceKey));
        if (first < 0 || second < 0) return false;
        h->key = (barKey << 20) | spaceKey;
        // The bar digit goes in the high byte: 3 in the bars and 7 in the spaces give 3 * 256 + 7
        // = 775.
        h->value = first * 256 + second;
        return true;
    }
    if (s->symbologyId == kWidthIdIndustrial25 || s->symbologyId == kWidthIdIata25)
        h->key = PackClasses(h->classes, 0, bars, 2, 4);
    else
        h->key = PackClasses(h->classes, 0, n, 1, s->keyShift);
    h->value = Line_FindInTable(s->keys, s->keyCount, static_cast<i32>(h->key));
    return h->value >= 0;
}

}  // namespace

// Sums how far the widths lie from their class references, in tenths of the wide-narrow
// difference, so a lower score fits better and scores compare across symbol sizes. Deviations
// above 2 count half again, which makes one bad element cost more than several slight ones.
i32 Line_ScoreWidths(const WIDTH_RECORD *rec, const WIDTH_REFS *refsIn, i32 *deviationSum) {
    const WIDTH_RECORD &r = *rec;
    const WIDTH_REFS &refs = *refsIn;
    const i32 barSpan = static_cast<i32>(refs.wideBar) - refs.narrowBar;
    const i32 spaceSpan = static_cast<i32>(refs.wideSpace) - refs.narrowSpace;
    if (deviationSum != nullptr) *deviationSum = 0;
    // Leaves before the division below when a kind has no difference between wide and narrow.
    if (barSpan == 0 || spaceSpan == 0) return 0;
    i64 sum = 0;
    i64 above = 0;
    for (int k = 1; k <= r.count; ++k) {
        const bool bar = (k & 1) == 1;
        const bool wide = r.classes[k] == 2;
        const i32 ref = bar ? (wide ? refs.wideBar : refs.narrowBar) : (wide ? refs.wideSpace : refs.narrowSpace);
        const i64 span = Abs(bar ? barSpan : spaceSpan);
        // Rounded to the nearest tenth. With references 100 and 300, a narrow width of 13 gives
        // (30 * 20 + 200) / 400 = 2; a width of 15 gives 3, and the extra half raises its share of
        // the score to 5.
        const i64 dev = (Abs(r.widths[k] * 10 - ref) * 20 + span) / (2 * span);
        sum += dev;
        if (dev > 2) above += dev;
    }
    const i64 score = sum + (above + 1) / 2;
    if (deviationSum != nullptr) *deviationSum = static_cast<i32>(sum > 0x7FFFFFF ? 0x7FFFFFF : sum);
    return static_cast<i32>(score > 0x7FFFFFF ? 0x7FFFFFF : score);
}

// Answers 0 to refuse, 1 for a clean read and 2 for a read that makes the caller clear
// lineCleanRead. Once a candidate has passed the accept limit, only its lead over the runner-up
// counts; otherwise the looser pairs of score and margin apply, and only in mode 0.
int Line_DecideWidthChar(i32 best, i32 second, int hadAccepted, i32 mode, const u16 *t) {
    // Without a runner-up the margin takes the no-score value, so a lone candidate is not refused
    // for ambiguity.
    const i64 margin = second >= kWidthNoScore ? kWidthNoScore : Abs(best - second);
    if (hadAccepted != 0) {
        if (margin <= t[kWidthRefuse]) return 0;
        return margin > t[kWidthMargin] ? 1 : 2;
    }
    if (mode != 0) return 0;
    if (best <= t[kWidthLoose] && margin >= t[kWidthLooseMargin]) return 1;
    if (best <= t[kWidthLooser] && margin >= t[kWidthLooserMargin]) return 2;
    return 0;
}

// Arguments are positional and land at the indexes named by the kWidth tolerance constants, so
// their order must match those constants. The values are shared by whatever setup is read next.
void Line_SetWidthTolerances(u16 t0, u16 t1, u16 t2, u16 t3, u16 t4, u16 t5, u16 t6, u16 t7) {
    u16 *t = g_widthReader.tolerances;
    t[0] = t0;
    t[1] = t1;
    t[2] = t2;
    t[3] = t3;
    t[4] = t4;
    t[5] = t5;
    t[6] = t6;
    t[7] = t7;
}

// Keeps the key and candidate pointers without copying the tables, so both must outlive the setup.
// endCandidate is exclusive.
void Line_InitWidthReader(WIDTH_READER_SETUP *setup, u8 symbologyId, i32 mode, i32 option, u8 barCount,
                          u8 spaceCount, const i32 *keys, u16 keyCount, u8 keyShift, const u8 *candidates,
                          u8 firstCandidate, u8 endCandidate) {
    if (setup == nullptr) return;
    setup->keys = keys;
    setup->keyCount = keyCount;
    setup->option = option;
    setup->mode = mode;
    setup->firstCandidate = firstCandidate;
    setup->endCandidate = endCandidate;
    setup->candidates = candidates;
    setup->barCount = barCount;
    setup->spaceCount = spaceCount;
    setup->symbologyId = symbologyId;
    setup->keyShift = keyShift;
}

void Line_UnpackKey(u32 key, u8 *classes, u8 count, u8 keyShift) {
    if (classes == nullptr || (keyShift != 3 && keyShift != 4)) return;
    const u32 mask = (1u << keyShift) - 1;
    // Works from the last element back, since it sits in the lowest bits: 9361 with shift 3 and
    // five elements gives 2, 2, 2, 2, 1.
    for (int k = count - 1; k >= 0; --k, key >>= keyShift) classes[k] = static_cast<u8>(key & mask);
}

namespace {

// The common part of the two loaders: the character's widths after the given lead element,
// and its trailing element when its far edge exists.
bool LoadChar(const u16 *edges, i16 direction, u8 elements, i32 available, u16 lead, u8 leadClass) {
    WIDTH_CHAR &c = g_widthReader.current;
    // available counts edges from edges[0] in the reading direction, and n elements need n + 1 of
    // them. Refusing before the reset leaves the current character intact on failure.
    if (edges == nullptr || elements < 1 || elements > kWidthMaxElements || available < elements + 1) return false;
    // The lead width and class come from this same record, which works because they were passed by
    // value before it is cleared.
    c = WIDTH_CHAR{};
    c.leadWidth = lead;
    c.leadClass = leadClass;
    c.elementCount = elements;
    ReadWidths(edges, direction, elements, c.widths);
    // The element after a stop character may lie beyond the line; its caller replaces it.
    if (available >= elements + 2) c.trailWidth = Distance(edges[elements * direction], edges[(elements + 1) * direction]);
    return true;
}

}  // namespace

int Line_LoadCharWidths(const u16 *edges, i16 direction, u8 elements, u8 trailClassHint, i32 available) {
    const WIDTH_CHAR &c = g_widthReader.current;
    // For codes with a gap between characters: the element that trailed the last character leads
    // this one. Loading the same character twice would therefore give it a wrong lead.
    if (!LoadChar(edges, direction, elements, available, c.trailWidth, c.trailClass)) return 0;
    g_widthReader.current.trailClass = trailClassHint;
    return 1;
}

int Line_LoadCharWidthsMode(const u16 *edges, i16 direction, u8 elements, u8 mode, i32 available) {
    WIDTH_CHAR &c = g_widthReader.current;
    // For codes without a gap, the last element of the old character is the new lead. Its class is
    // the one Line_ReadWidthChar stored, so that character must have been accepted first. Index 0
    // is the fallback when nothing was loaded.
    const int last = c.elementCount >= 1 && c.elementCount <= kWidthMaxElements ? c.elementCount - 1 : 0;
    if (!LoadChar(edges, direction, elements, available, c.widths[last], c.classes[last])) return 0;
    if (mode == kWidthIdItf) {
        int narrower = 0;
        // The trailing element is a bar here and is compared with this character's bars. Bars of
        // 10, 10, 25, 10, 26 and a trailing 24 give three narrower ones, hence wide; a trailing 10
        // gives none, hence narrow.
        for (int k = 0; k < elements; k += 2) narrower += c.widths[k] < c.trailWidth ? 1 : 0;
        c.trailClass = narrower < 3 ? 1 : 2;
    } else {
        const bool after = available >= elements + 3;
        const u16 next = after ? Distance(edges[(elements + 1) * direction], edges[(elements + 2) * direction]) : 0;
        // Judged against the element that follows it: wide if that one is narrower, and narrow
        // when the line ends first.
        c.trailClass = after && next < c.trailWidth ? 2 : 1;
    }
    return 1;
}

// Measures a start pattern whose key the caller already knows and guesses the class of the element
// after it, which the next character needs as its lead.
int Line_MeasureStartGiven(const LINE_DECODE_CTX *ctx, u8 symbologyId, u32 startKey, u8 keyShift, u8 elements,
                           i32 loadNext, u8 nextElements) {
    if (ctx == nullptr || ctx->edgesBase == nullptr || elements < 5 || elements > kWidthMaxElements) return 0;
    const i16 d = ctx->direction < 0 ? -1 : 1;
    const i32 p = ctx->startIndex;
    // Edges left in the reading direction, the starting one included: reading backwards from index
    // 39 leaves 40.
    const i32 available = d > 0 ? ctx->edgeCount - p : p + 1;
    if (p >= ctx->edgeCount || available < elements + 2) return 0;
    const u16 *e = &ctx->edgesBase[p];
    WIDTH_CHAR &c = g_widthReader.current;
    c = WIDTH_CHAR{};
    c.elementCount = elements;
    ReadWidths(e, d, elements, c.widths);
    // The outer bar borders the quiet zone, so its width says little.
    c.widths[0] = c.widths[symbologyId == kWidthIdCode11 ? 4 : 2];
    // No element precedes the start, so its fourth element stands in as the lead, in width here
    // and in class below.
    c.leadWidth = c.widths[3];
    c.acceptedKey = startKey;
    if (startKey != 0 && (keyShift == 3 || keyShift == 4)) {
        Line_UnpackKey(startKey, c.classes, elements, keyShift);
        c.leadClass = c.classes[3];
    }
    c.trailWidth = Distance(e[elements * d], e[(elements + 1) * d]);
    const u32 t = c.trailWidth;
    const u16 *w = c.widths;
    switch (symbologyId) {
        case kWidthIdCode39:
            // Wide when the trailing width exceeds the average of two spaces of the start: with 12
            // and 14 against 20, 26 < 40.
            c.trailClass = static_cast<u32>(w[1]) + w[5] < 2 * t ? 2 : 1;
            break;
        case kWidthIdPlessey: {
            const bool after = available >= elements + 3;
            c.trailClass = after && Distance(e[(elements + 1) * d], e[(elements + 2) * d]) < t ? 2 : 1;
            break;
        }
        case kWidthIdCode11:
            c.trailClass = static_cast<u32>(w[1]) + w[3] < 2 * t ? 2 : 1;
            break;
        case kWidthIdIndustrial25:
            c.trailClass = 1;
            // Compares two bars with two spaces, the trailing one included. Bars of 20 and 10
            // against spaces of 18 and 18 give 30 < 36, so the spaces count as wide and the key
            // changes to match.
            if (static_cast<u32>(w[2]) + w[4] < w[3] + t) {
                c.trailClass = 2;
                c.acceptedKey = 9361;  // classes 2, 2, 2, 2, 1
            }
            break;
        default:
            c.trailClass = 0;
            break;
    }
    // Loading goes on past the trailing element and replaces the start in the shared record, so
    // the caller then finds the first character there.
    if (loadNext == 1)
        return Line_LoadCharWidths(&e[(elements + 1) * d], d, nextElements, c.trailClass, available - elements - 1);
    return 1;
}

int Line_MeasureStart(const LINE_DECODE_CTX *ctx, u8 symbologyId, u8 skip, u8 elements, u8 leadClass, u32 startKey,
                      u8 keyShift, i32 loadNext, u8 nextElements) {
    if (ctx == nullptr || ctx->edgesBase == nullptr || elements < 1 || elements > kWidthMaxElements) return 0;
    const i16 d = ctx->direction < 0 ? -1 : 1;
    const i32 p = ctx->startIndex;
    const i32 available = d > 0 ? ctx->edgeCount - p : p + 1;
    const i32 needed = skip + elements + 2;  // the lead element, the pattern and the element after it
    if (p >= ctx->edgeCount || available < needed) return 0;
    const u16 *e = &ctx->edgesBase[p];
    WIDTH_CHAR &c = g_widthReader.current;
    c = WIDTH_CHAR{};
    c.elementCount = elements;
    c.leadWidth = Distance(e[skip * d], e[(skip + 1) * d]);
    c.leadClass = leadClass;
    const u16 *first = &e[(skip + 1) * d];
    ReadWidths(first, d, elements, c.widths);
    c.acceptedKey = startKey;
    if (startKey != 0) Line_UnpackKey(startKey, c.classes, elements, keyShift);
    c.trailWidth = Distance(first[elements * d], first[(elements + 1) * d]);
    const bool afterNext = available >= needed + 1;
    const u16 next = afterNext ? Distance(first[(elements + 1) * d], first[(elements + 2) * d]) : 0;
    const u32 t = c.trailWidth;
    const u16 *w = c.widths;
    switch (symbologyId) {
        case kWidthIdItf: {
            int below = 0;
            for (int k = 0; k < elements; k += 2) below += w[k] < t ? 1 : 0;
            c.trailClass = below < 3 ? 1 : 2;
            break;
        }
        case kWidthIdVar25b:
            // Wide when more than 1.3 times the lead: with a lead of 10, a width of 14 is wide
            // (130 < 140) and 13 is not.
            c.trailClass = 13 * static_cast<u32>(c.leadWidth) < 10 * t ? 2 : 1;
            break;
        case kWidthIdMatrix25:
            // Wide when more than 1.5 times the second element: against 10, a width of 16 is wide
            // (30 < 32) and 15 is not.
            c.trailClass = elements > 1 && 3 * static_cast<u32>(w[1]) < 2 * t ? 2 : 1;
            break;
        case kWidthIdIata25: {
            // The lead and the elements at odd indexes are one kind, those at even indexes the
            // other. The totals settle one class for both neighbours, overriding the leadClass
            // argument.
            u32 even = c.leadWidth, odd = 0;
            for (int k = 0; k < elements; ++k) (k % 2 == 1 ? even : odd) += w[k];
            c.trailClass = even < odd ? 1 : 2;
            c.leadClass = c.trailClass;
            break;
        }
        case kWidthIdMsi:
            c.trailClass = afterNext && next < t ? 2 : 1;
            break;
        default:
            c.trailClass = 0;
            break;
    }
    if (loadNext == 1)
        return Line_LoadCharWidths(&first[(elements + 1) * d], d, nextElements, c.trailClass,
                                   available - skip - elements - 2);
    return 1;
}

// Bars are ranked first, then spaces, each widest first. Widths 10, 30, 25, 12, 25 give the order
// 2, 4, 0, 1, 3.
void Line_RankElements(const u16 *widths, u8 count, u8 *order) {
    int n = 0;
    for (int kind = 0; kind < 2; ++kind) {
        const int first = n;
        for (int k = kind; k < count; k += 2) {
            // Insertion behind every element at least as wide keeps equal widths in order.
            int at = n;
            // Stopping at first keeps a wide space from moving in among the bars.
            while (at > first && widths[order[at - 1]] < widths[k]) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = static_cast<u8>(k);
            ++n;
        }
    }
}

// Compares pairs of wide elements of one kind whose neighbours differ. They should be equally
// wide, so their difference shows how much width each narrow neighbour takes. Returns the number
// of pairs; with none, refs keeps its old spreads.
int Line_EstimateSpread(const WIDTH_RECORD *r, WIDTH_REFS *refs) {
    i64 sum[2] = {0, 0};  // bars, spaces
    i32 count[2] = {0, 0};
    const int n = r->count;
    auto weight = [r](int k) { return 4 - r->classes[k - 1] - r->classes[k + 1]; };
    for (int i = 1; i <= n; ++i) {
        if (r->classes[i] != 2) continue;
        for (int j = i + 2; j <= n; j += 2) {
            // Equal weights tell nothing about the spread and would divide by zero.
            if (r->classes[j] != 2 || weight(i) == weight(j)) continue;
            // A wide bar of 20 between narrow spaces (weight 2) and one of 26 between wide spaces
            // (weight 0) give 6 * 1024 / 2 = 3072, a spread of 3. The factor 1024 keeps the
            // fraction until the final rounding.
            sum[(i & 1) == 0] += static_cast<i64>(r->widths[j] - r->widths[i]) * 1024 / (weight(i) - weight(j));
            ++count[(i & 1) == 0];
        }
    }
    if (count[0] == 0 && count[1] == 0) return 0;
    // A kind without pairs borrows the other kind's spread.
    const int a = count[0] > 0 ? 0 : 1;
    const int b = count[1] > 0 ? 1 : 0;
    refs->spreadA = RoundedSpread(sum[a], static_cast<i64>(count[a]) * 1024);
    refs->spreadB = RoundedSpread(sum[b], static_cast<i64>(count[b]) * 1024);
    return count[0] + count[1];
}

int Line_CorrectWidths(WIDTH_RECORD *r, i32 spreadA, i32 spreadB) {
    for (int k = 1; k <= r->count; ++k) {
        const bool bar = (k & 1) == 1;
        const bool wide = r->classes[k] == 2;
        // Wide bars and narrow spaces share spreadA, narrow bars and wide spaces spreadB.
        const i32 spread = bar == wide ? spreadA : spreadB;
        // Zero when both neighbours have the element's own class. With a spread of 3, a wide 20
        // between narrow neighbours becomes 26, and a narrow 14 between wide ones becomes 8.
        const i32 d = 2 * r->classes[k] - r->classes[k - 1] - r->classes[k + 1];
        r->widths[k] += d * spread;
        // The record may be partly corrected at this point, so callers pass a working copy and
        // drop it on 0.
        if (r->widths[k] <= 0) return 0;
    }
    return 1;
}

int Line_RecomputeReferences(const WIDTH_RECORD *r, WIDTH_REFS *refs) {
    i64 sum[4] = {0, 0, 0, 0};  // narrow bar, wide bar, narrow space, wide space
    i32 count[4] = {0, 0, 0, 0};
    for (int k = 1; k <= r->count; ++k) {
        if (r->classes[k] != 1 && r->classes[k] != 2) continue;
        const int slot = ((k & 1) == 1 ? 0 : 2) + (r->classes[k] == 2 ? 1 : 0);
        sum[slot] += r->widths[k];
        ++count[slot];
    }
    i32 avg[4];
    for (int s = 0; s < 4; ++s) avg[s] = Average10(sum[s], count[s]);
    const bool barsWhole = avg[0] >= 0 && avg[1] >= 0;
    const bool spacesWhole = avg[2] >= 0 && avg[3] >= 0;
    if (!barsWhole && !spacesWhole) return 0;
    i32 barDiff = barsWhole ? (avg[1] - avg[0] + 5) / 10 : 0;
    i32 spaceDiff = spacesWhole ? (avg[3] - avg[2] + 5) / 10 : 0;
    // A kind without both classes borrows the other kind's difference.
    for (int kind = 0; kind < 2; ++kind) {
        if (kind == 0 ? barsWhole : spacesWhole) continue;
        i32 &diff = kind == 0 ? barDiff : spaceDiff;
        diff = kind == 0 ? spaceDiff : barDiff;
        i32 *pair = &avg[2 * kind];
        if (pair[0] < 0 && pair[1] < 0) return 0;
        // Averages are in tenths and differences in whole units, hence the factor 10: narrow
        // spaces at 100 and a bar difference of 12 put the wide space at 220.
        if (pair[0] < 0) pair[0] = pair[1] - 10 * diff;
        if (pair[1] < 0) pair[1] = pair[0] + 10 * diff;
    }
    if (!(avg[0] < avg[1] && avg[2] < avg[3])) return 0;
    if (avg[0] < 0 || avg[2] < 0 || avg[1] > 0xFFFF || avg[3] > 0xFFFF) return 0;
    if (barDiff > 1000 || spaceDiff > 1000 || barDiff < 0 || spaceDiff < 0) return 0;
    const i32 small = barDiff < spaceDiff ? barDiff : spaceDiff;
    const i32 large = barDiff < spaceDiff ? spaceDiff : barDiff;
    // Refuses when one kind's difference is below 40 % of the other's: 3 against 10 fails (15 <
    // 20), 4 against 10 passes.
    if (5 * small < 2 * large) return 0;
    refs->narrowBar = static_cast<u16>(avg[0]);
    refs->wideBar = static_cast<u16>(avg[1]);
    refs->narrowSpace = static_cast<u16>(avg[2]);
    refs->wideSpace = static_cast<u16>(avg[3]);
    refs->barDifference = static_cast<u16>(barDiff);
    refs->spaceDifference = static_cast<u16>(spaceDiff);
    return 1;
}

namespace {

// Narrow and wide elements among the bars (1) or the spaces (0) of a record.
bool HoldsBothClasses(const WIDTH_RECORD &r, int bars) {
    bool narrow = false, wide = false;
    for (int k = bars != 0 ? 1 : 2; k <= r.count; k += 2) {
        narrow = narrow || r.classes[k] == 1;
        wide = wide || r.classes[k] == 2;
    }
    return narrow && wide;
}

}  // namespace

int Line_UpdateReferences(WIDTH_REFS *refs, u8 mode) {
    if (refs == nullptr) return 0;
    const WIDTH_CHAR &c = mode == 1 ? g_widthReader.current : g_widthReader.previous;
    WIDTH_RECORD r = RecordOf(c, c.classes);
    Line_EstimateSpread(&r, refs);
    // A spread above 40 % of the stored difference is not believed: with a difference of 12, a
    // spread of 5 is dropped (48 < 50) and 4 is kept.
    if (4 * refs->barDifference < 10 * refs->spreadA || 4 * refs->spaceDifference < 10 * refs->spreadB) {
        refs->spreadA = 0;
        refs->spreadB = 0;
    } else if ((refs->spreadA != 0 || refs->spreadB != 0) && Line_CorrectWidths(&r, refs->spreadA, refs->spreadB) == 0) {
        return 0;
    }
    // A character whose bars and spaces each hold one class (a 2 of 5 digit with both
    // spaces wide) tells no difference of widths: the references stand.
    if (!HoldsBothClasses(r, 1) && !HoldsBothClasses(r, 0)) return 1;
    // Working on a copy keeps the stored widths when the new ones fail. The spreads were already
    // written to refs and stay changed.
    WIDTH_REFS fresh = *refs;
    if (Line_RecomputeReferences(&r, &fresh) == 0) return 0;
    // A jump of more than 35 % in any reference is more likely a misread than the symbol.
    const u16 stored[4] = {refs->narrowBar, refs->wideBar, refs->narrowSpace, refs->wideSpace};
    const u16 next[4] = {fresh.narrowBar, fresh.wideBar, fresh.narrowSpace, fresh.wideSpace};
    for (int k = 0; k < 4; ++k) {
        const i32 diff = Abs(static_cast<i32>(next[k]) - stored[k]);
        // A reference of 200 may move to 270 but not to 271. A stored 0 is exempt, so unset
        // references can be filled.
        if (stored[k] != 0 && 100 * diff > 35 * static_cast<i32>(stored[k])) return 1;
    }
    *refs = fresh;
    return 1;
}

// Reads the loaded character in two ways: mode 0 scores against the stored references, other modes
// derive references from the character itself and hand them back through refs. On 0, neither refs
// nor the character has changed.
int Line_ReadWidthChar(WIDTH_REFS *refs, const WIDTH_READER_SETUP *setup) {
    WIDTH_CHAR &ch = g_widthReader.current;
    const u16 *t = g_widthReader.tolerances;
    if (refs == nullptr || setup == nullptr || setup->candidates == nullptr || setup->keys == nullptr) return 0;
    if (ch.elementCount < 1 || ch.elementCount > kWidthMaxElements) return 0;
    u8 order[kWidthMaxElements];
    Line_RankElements(ch.widths, static_cast<u8>(ch.elementCount), order);
    const bool barsOnly = setup->symbologyId == kWidthIdIndustrial25 || setup->symbologyId == kWidthIdIata25;

    i32 bestScore = kNoScore, secondScore = kNoScore, acceptedScore = kNoScore;
    Hypothesis best{}, accepted{};
    WIDTH_REFS acceptedRefs{};
    for (int i = setup->firstCandidate; i < setup->endCandidate; ++i) {
        Hypothesis h{};
        ClassesOf(ch, setup, order, setup->candidates[i], &h);
        if (!CheckValidity(ch, &h) || !LookUp(ch, setup, &h)) continue;
        WIDTH_RECORD r = RecordOf(ch, h.classes);
        // The spaces share one class in these codes, so the lead space follows the trailing one.
        if (barsOnly) r.classes[0] = ch.trailClass;
        WIDTH_REFS use = *refs;
        if (setup->mode == 0) {
            if ((use.spreadA != 0 || use.spreadB != 0) && Line_CorrectWidths(&r, use.spreadA, use.spreadB) == 0)
                continue;
        } else {
            // Starts from zero so that a candidate without usable pairs is corrected by nothing
            // rather than by an old spread.
            use = WIDTH_REFS{};
            Line_EstimateSpread(&r, &use);
            if (Line_CorrectWidths(&r, use.spreadA, use.spreadB) == 0 || Line_RecomputeReferences(&r, &use) == 0)
                continue;
            // Refuses a spread of more than half a narrow element: at a reference of 80 (8 units),
            // 4 passes and 5 does not.
            if (20 * use.spreadA > use.narrowBar || 20 * use.spreadB > use.narrowSpace) continue;
        }
        const i32 score = Line_ScoreWidths(&r, &use);
        if (score < bestScore) {
            secondScore = bestScore;
            bestScore = score;
            best = h;
        } else if (score < secondScore) {
            secondScore = score;
        }
        if (score < acceptedScore && score < t[kWidthAccept]) {
            acceptedScore = score;
            accepted = h;
            acceptedRefs = use;
        }
        // A nearly perfect fit ends the search, so the runner-up comes only from candidates tried
        // earlier and table order can affect the margin.
        if (score <= t[kWidthAtOnce]) break;
    }
    if (bestScore == kNoScore) return 0;
    const bool had = acceptedScore != kNoScore;
    const int decision = Line_DecideWidthChar(bestScore, secondScore, had ? 1 : 0, setup->mode, t);
    if (decision == 0) return 0;
    const Hypothesis *chosen = had ? &accepted : &best;
    const bool clean = decision == 1;
    if (!chosen->soft) return 0;
    if (chosen == &accepted && setup->mode != 0) *refs = acceptedRefs;
    // The flag is only cleared here, so one doubtful character marks the whole read until a caller
    // sets it again.
    if (!clean) lineCleanRead = 0;
    ch.acceptedKey = chosen->key;
    ch.acceptedValue = static_cast<u16>(chosen->value);
    // Line_UpdateReferences and the lead of the next gapless character rely on these classes.
    for (int k = 0; k < ch.elementCount; ++k) ch.classes[k] = chosen->classes[k];
    return 1;
}

}  // namespace vexo
