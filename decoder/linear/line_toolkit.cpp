#include "linear/line_toolkit.h"

#include <cstring>

#include "core/params.h"

namespace vexo {

i32 lineCleanRead;
u16 lineMultiReadFlags;
u32 lineViewPlace;

int Line_IsMultiReadPending() { return (lineMultiReadFlags & kMultiReadPending) != 0 ? 1 : 0; }
int Line_IsMultiReadConfirmed() { return (lineMultiReadFlags & kMultiReadConfirmed) != 0 ? 1 : 0; }

void Line_EmptyHistory(LINE_READ_HISTORY *h) { *h = LINE_READ_HISTORY{}; }

i16 Line_FindInTable(const i32 *table, u16 count, i32 key) {
    if (table == nullptr) return -1;
    const u16 n = count < 0x7FFF ? count : 0x7FFF;
    for (u16 i = 0; i < n; ++i)
        if (table[i] == key) return static_cast<i16>(i);
    return -1;
}

namespace {

// A DataBar character group spans at most 19 modules; the bound keeps every product and
// sum below in 32 bits.
constexpr i32 kDataBarMaxModules = 32;

// n over r by alternating multiplication and division (exact at every step).
i32 Combinations(i32 n, i32 r) {
    const i32 minDenom = n - r > r ? r : n - r;
    const i32 maxDenom = n - r > r ? n - r : r;
    i32 value = 1;
    i32 j = 1;
    for (i32 i = n; i > maxDenom; --i) {
        value *= i;
        if (j <= minDenom) value /= j++;
    }
    for (; j <= minDenom; ++j) value /= j;
    return value;
}

// Combinations of the remaining modules over the remaining elements when the element at
// `element` takes `width` modules, as ISO/IEC 24724 counts them; `narrow` says whether a
// narrow element stands at or before it.
i32 CombinationsBelow(i32 n, i32 elements, i32 element, i32 width, i32 maxWidth, bool noNarrow, bool narrow) {
    const i32 left = elements - element;  // elements from this one on
    i32 sub = Combinations(n - width - 1, left - 2);
    if (!noNarrow && !narrow && n - width - (left - 1) >= left - 1)
        sub -= Combinations(n - width - left, left - 2);
    if (left - 1 > 1) {
        i32 less = 0;
        for (i32 widest = n - width - (left - 2); widest > maxWidth; --widest)
            less += Combinations(n - width - widest - 1, left - 3);
        sub -= less * (left - 1);
    } else if (n - width > maxWidth) {
        --sub;
    }
    return sub;
}

}  // namespace

int Line_DataBarValue(const i32 *widths, int elements, int maxWidth, int noNarrow) {
    if (widths == nullptr || elements < 1 || elements > 8 || maxWidth < 1) return -1;
    i32 n = 0;
    for (int i = 0; i < elements; ++i) {
        if (widths[i] < 1 || widths[i] > kDataBarMaxModules) return -1;
        n += widths[i];
    }
    if (n > kDataBarMaxModules) return -1;
    i32 value = 0;
    bool narrowSeen = false;
    for (int element = 0; element < elements - 1; ++element) {
        for (i32 width = 1; width < widths[element]; ++width)
            value += CombinationsBelow(n, elements, element, width, maxWidth, noNarrow != 0, narrowSeen || width == 1);
        narrowSeen = narrowSeen || widths[element] == 1;
        n -= widths[element];
    }
    return value;
}

namespace {

// The 2h widths from a guess of the first one, the pair sums and the total, then shifted
// so that the narrowest element of the given parity (at most cap) is 1 module.
void PairsToWidths(const i32 *pairs, i32 *widths, int total, int h, i32 firstGuess, int parity, i32 cap) {
    if ((pairs == nullptr && h > 1) || widths == nullptr || h < 1) return;
    widths[0] = firstGuess;
    i32 sum = widths[0];
    for (int i = 0; i <= 2 * h - 3; ++i) {
        widths[i + 1] = pairs[i] - widths[i];
        sum += widths[i + 1];
    }
    widths[2 * h - 1] = total - sum;
    i32 narrowest = cap;
    for (int i = parity; i < 2 * h; i += 2) narrowest = widths[i] < narrowest ? widths[i] : narrowest;
    if (narrowest < 2) return;
    for (int i = 0; i < 2 * h; ++i) widths[i] += (i % 2 == parity) ? 1 - narrowest : narrowest - 1;
}

}  // namespace

void Line_PairsToWidthsOdd(const i32 *pairs, i32 *widths, int total, int halfCount) {
    PairsToWidths(pairs, widths, total, halfCount, 1, 1, 10);
}

void Line_PairsToWidthsEven(const i32 *pairs, i32 *widths, int total, int halfCount) {
    PairsToWidths(pairs, widths, total, halfCount, 8, 0, 8);
}

namespace {

// (10 - (sum mod 10)) mod 10 of the digits weighted alternately, the rightmost with `last`.
u16 WeightedCheckDigit(const u8 *digits, u16 count, i32 last, i32 other) {
    i32 sum = 0;
    for (u16 i = 0; i < count; ++i) sum += digits[count - 1 - i] * ((i % 2 == 0) ? last : other);
    return static_cast<u16>((10 - sum % 10) % 10);
}

}  // namespace

int Line_Gs1CheckDigit(const u8 *digits, u16 count) {
    if (digits == nullptr) return -1;
    return count == 0 ? 0 : WeightedCheckDigit(digits, count, 3, 1);
}

u16 Line_CheckDigitMod10(const u8 *digits, u16 count) {
    return digits == nullptr || count == 0 ? 0 : WeightedCheckDigit(digits, count, 3, 1);
}

u16 Line_CheckDigitWeights49(const u8 *digits, u16 count) {
    return digits == nullptr || count == 0 ? 0 : WeightedCheckDigit(digits, count, 4, 9);
}

int Line_IsLengthAllowed(u16 length, u16 a, u16 b) {
    if (length == 0) return 0;
    if (a < b) return a <= length && length <= b ? 1 : 0;
    return length == a || length == b ? 1 : 0;
}

int Line_RefuseLength(LINE_DECODE_CTX *ctx, u16 length, u32 flags) {
    if (Line_IsLengthAllowed(length, static_cast<u16>(flags & kMinLengthMask), static_cast<u16>((flags & kMaxLengthMask) >> 8)) != 0) {
        return 0;
    }
    ctx->errorCode = kLineErrorLength;
    return 1;
}

int Line_TextEquals(const u8 *x, const u8 *y, u16 count) {
    if (count == 0) return 1;
    if (x == nullptr || y == nullptr) return 0;
    return std::memcmp(x, y, count) == 0 ? 1 : 0;
}

int Line_ConfirmRead(const u8 *text, u16 length, u8 *historyFlags, u8 *stored, u16 *storedLength, u8 required) {
    if (length > kLineHistoryTextBytes || (length > 0 && text == nullptr)) return 0;
    u8 &held = historyFlags[0];
    u8 &equalCount = historyFlags[1];
    if (held != 0 && *storedLength == length && Line_TextEquals(text, stored, length)) {
        if (equalCount < 0xFF) ++equalCount;
        return equalCount >= required ? 1 : 0;
    }
    std::memset(stored, 0, kLineHistoryTextBytes);
    if (length > 0) std::memcpy(stored, text, length);
    *storedLength = length;
    held = 1;
    equalCount = 0;
    return 0;
}

void Line_SetViewPlace(const i32 *coords, int count) {
    u32 key = 2166136261u;
    for (int k = 0; coords != nullptr && k < count; ++k) key = (key ^ static_cast<u32>(coords[k])) * 16777619u;
    lineViewPlace = key;
}

u32 Line_EdgeViewKey(const u16 *edges, i32 first, i32 last) {
    u32 key = (2166136261u ^ lineViewPlace) * 16777619u;
    if (edges == nullptr || first < 0 || last < 0) return key;
    const i32 step = last >= first ? 1 : -1;
    for (i32 k = first;; k += step) {
        key = (key ^ edges[k]) * 16777619u;
        if (k == last) break;
    }
    return key;
}

int Line_AcceptReadView(LINE_READ_HISTORY *h, const u8 *text, u16 length, u32 view) {
    const bool again =
        lineCleanRead == 0 && h->held != 0 && h->storedLength == length && Line_TextEquals(text, h->text, length);
    if (again) {
        const int seen = h->equalCount < kLineReadsRequired ? h->equalCount + 1 : kLineReadsRequired + 1;
        for (int k = 0; k < seen; ++k)
            if (h->views[k] == view) {
                lineMultiReadFlags |= kMultiReadPending;
                return 0;
            }
    }
    const int slot = again ? h->equalCount + 1 : 0;
    const int got = Line_AcceptRead(h, text, length);
    // A text too long to hold left the history as it was.
    if (got == 0 && slot <= kLineReadsRequired && length <= kLineHistoryTextBytes) h->views[slot] = view;
    return got;
}

int Line_AcceptLineRead(LINE_READ_HISTORY *h, const LINE_DECODE_CTX *ctx, const u8 *text, u16 length) {
    // A clean read needs no key: it is accepted at once.
    if (lineCleanRead == 1) return Line_AcceptRead(h, text, length);
    return Line_AcceptReadView(h, text, length, Line_EdgeViewKey(ctx->edgesBase, ctx->startIndex, ctx->endIndex));
}

int Line_AcceptRead(LINE_READ_HISTORY *h, const u8 *text, u16 length) {
    if (lineCleanRead == 1) {
        const bool same = h->storedLength == length && Line_TextEquals(text, h->text, length);
        if (same)
            lineMultiReadFlags |= kMultiReadConfirmed;
        else
            lineMultiReadFlags &= static_cast<u16>(~(kMultiReadConfirmed | kMultiReadPending));
        Line_EmptyHistory(h);
        return 1;
    }
    lineMultiReadFlags |= kMultiReadPending;
    if (Line_ConfirmRead(text, length, &h->held, h->text, &h->storedLength, kLineReadsRequired) == 0) return 0;
    Line_EmptyHistory(h);
    lineMultiReadFlags &= static_cast<u16>(~kMultiReadPending);
    lineMultiReadFlags |= kMultiReadConfirmed;
    return 1;
}

int Line_MarginHolds(const LINE_DECODE_CTX *ctx, i32 edge, i32 outward, i32 refWidth, i32 refModules) {
    // In modules: a light element of quiet is a margin, one narrower than least is not, and
    // between them the dark element beyond must be wideDark (a label's edge, a bearer bar).
    constexpr i32 least = 3, quiet = 6, wideDark = 5;
    if (ctx == nullptr || ctx->edgesBase == nullptr || refWidth <= 0 || refModules <= 0) return 1;
    const i32 n = ctx->edgeCount;
    const i32 d = outward < 0 ? -1 : 1;
    auto width = [&](i32 from) -> i64 {
        const i32 to = from + d;
        if (from < 0 || from >= n || to < 0 || to >= n) return -1;
        const i32 v = static_cast<i32>(ctx->edgesBase[to]) - static_cast<i32>(ctx->edgesBase[from]);
        return static_cast<i64>(v < 0 ? -v : v) * refModules;
    };
    const i64 light = width(edge);
    if (light < 0 || light >= static_cast<i64>(quiet) * refWidth) return 1;
    if (light < static_cast<i64>(least) * refWidth) return 0;
    const i64 dark = width(edge + d);
    return dark < 0 || dark >= static_cast<i64>(wideDark) * refWidth ? 1 : 0;
}

namespace {

i64 Min64(i64 a, i64 b) { return a < b ? a : b; }
i64 Abs64(i64 v) { return v < 0 ? -v : v; }

// Elements on each side of an element that give its local mean width.
constexpr i32 kLocalReach = 4;

// Element k of a read (from its first edge in reading order), -1 outside the read or line.
i64 ReadElement(const LINE_DECODE_CTX *ctx, i32 count, i32 k) {
    const i32 d = ctx->direction < 0 ? -1 : 1;
    const i32 a = ctx->startIndex + k * d, b = a + d;
    if (k < 0 || k >= count || a < 0 || b < 0 || a >= ctx->edgeCount || b >= ctx->edgeCount) return -1;
    return Abs64(static_cast<i64>(ctx->edgesBase[b]) - ctx->edgesBase[a]);
}

// Calls visit(k, class, width) for each judged element, its width in 1/1024 of the mean
// element around it (perspective). false when an element of the read lies off the line.
template <class Visit>
bool VisitJudged(const LINE_DECODE_CTX *ctx, i32 count, LineElementClass classOf, Visit visit) {
    i64 local = 0;
    i32 inWindow = 0;
    for (i32 k = 0; k < kLocalReach && k < count; ++k) {
        const i64 v = ReadElement(ctx, count, k);
        if (v < 0) return false;
        local += v;
        ++inWindow;
    }
    for (i32 k = 0; k < count; ++k) {
        const i64 in = ReadElement(ctx, count, k + kLocalReach), out = ReadElement(ctx, count, k - kLocalReach - 1);
        if (in >= 0) {
            local += in;
            ++inWindow;
        }
        if (out >= 0) {
            local -= out;
            --inWindow;
        }
        const u8 c = classOf(ctx, k);
        const i64 w = ReadElement(ctx, count, k);
        if (c < 1 || c > 2 || w < 0 || local <= 0) continue;
        visit(k, c, (w * 1024 * inWindow) / local);
    }
    return true;
}

// Whether the read's characters (ctx->data, ctx->length) are two or more of one value.
bool RepeatedCharacter(const LINE_DECODE_CTX *ctx) {
    if (ctx->data == nullptr || ctx->length < 2) return false;
    for (u16 k = 1; k < ctx->length; ++k)
        if (ctx->data[k] != ctx->data[0]) return false;
    return true;
}

}  // namespace

int Line_TwoWidthsHold(const LINE_DECODE_CTX *ctx, i32 count, LineElementClass classOf) {
    if (ctx == nullptr || ctx->edgesBase == nullptr || classOf == nullptr || count <= 0) return 1;
    // [colour][class - 1], colour 0 bars (the first element is a bar).
    i64 sum[2][2] = {{0, 0}, {0, 0}};
    i64 n[2][2] = {{0, 0}, {0, 0}};
    if (!VisitJudged(ctx, count, classOf, [&](i32 k, u8 c, i64 w) {
            sum[k & 1][c - 1] += w;
            ++n[k & 1][c - 1];
        }))
        return 1;
    bool both[2];
    i64 narrow[2] = {0, 0}, wide[2] = {0, 0};
    for (int colour = 0; colour < 2; ++colour) {
        both[colour] = n[colour][0] > 0 && n[colour][1] > 0;
        if (n[colour][0] > 0) narrow[colour] = sum[colour][0] / n[colour][0];
        if (n[colour][1] > 0) wide[colour] = sum[colour][1] / n[colour][1];
    }
    if (!both[0] && !both[1]) return 1;
    const i64 bars = wide[0] - narrow[0], spaces = wide[1] - narrow[1];
    // Where a class of a colour holds fewer than three elements (a run of MSI zeros: the
    // start's bar and space alone), one element's noise makes the difference.
    i64 fewest = 0x7FFFFFFF;
    for (int colour = 0; colour < 2; ++colour)
        if (both[colour]) fewest = Min64(fewest, Min64(n[colour][0], n[colour][1]));
    const i64 least = fewest < 3 ? 5 : 11;
    // A read of one character repeated carries nothing a periodic texture lacks (a grating's
    // widths 4 : 3 : 3 as Matrix eights at N 1.33): where each class holds three elements
    // and more its two widths must stand as a print's do, N at least 1.6, (N - 1) / (N + 1)
    // at least 3 / 13 (blurred Matrix eights at 1.5 to 3 px give 1.72 and more). Real MSI
    // zeros, their wide bar and narrow space the start's alone, give 1.50 blurred: as low
    // as a weave's (1.52), so MSI judges its start's pitch instead (msi_plessey.cpp).
    const bool repeated = fewest >= 3 && RepeatedCharacter(ctx);
    if (both[0] && both[1]) {
        // Ink spread widens one colour and narrows the other alike: the wide less the narrow
        // width is the same in both, (N - 1) modules, and the narrow bar and space differ by
        // twice the spread, which a print keeps well under a module: a third of their sum
        // at most (a module's third each way; 0.18 seen in camera frames, a weave's even
        // threads read as MSI zeros 0.34 and 0.44).
        const i64 total = wide[0] + narrow[0] + wide[1] + narrow[1];
        if (bars <= 0 || spaces <= 0 || 2 * bars < spaces || 2 * spaces < bars) return 0;
        if (3 * Abs64(narrow[0] - narrow[1]) > narrow[0] + narrow[1]) return 0;
        // (N - 1) / (N + 1) at least 1 / 11: N at least 1.2, what blur leaves of a ratio of 2
        // at 1.5 px a module (1.27 seen); with a class of fewer than three elements N at
        // least 1.5, the print's own tolerance, (N - 1) / (N + 1) at least 1 / 5.
        if (least * (bars + spaces) < total) return 0;
        if (repeated && 13 * (bars + spaces) < 3 * total) return 0;
    } else {
        // One colour tells the digit (Industrial and IATA 2 of 5: narrow spaces only).
        const int colour = both[0] ? 0 : 1;
        const i64 difference = wide[colour] - narrow[colour];
        if (difference <= 0 || least * difference < wide[colour] + narrow[colour]) return 0;
        if (repeated && 13 * difference < 3 * (wide[colour] + narrow[colour])) return 0;
    }
    // Each element on its class's side of the middle between its colour's narrow and wide
    // widths, less a slack of kSideSlack / 8 of their difference: a weave's thread or gap
    // read into the other class by the looser character rules lies beyond it. The first and
    // last elements are left out: their outer edge lies against the quiet zone, whose light
    // under blur and uneven light places it a fraction of a module off (a start or stop bar
    // of a blurred symbol at 1.6 px a module read as wide as the wide bars); their class is
    // the start's and stop's, which the locator matched, and they carry no data.
    constexpr i64 kSideSlack = 1;
    bool sides = true;
    VisitJudged(ctx, count, classOf, [&](i32 k, u8 c, i64 w) {
        const int colour = k & 1;
        if (!both[colour] || k == 0 || k == count - 1) return;
        const i64 difference = wide[colour] - narrow[colour];
        // Distance past the middle into the other class, in 1/8 of the difference.
        const i64 past = c == 1 ? 2 * w - narrow[colour] - wide[colour] : narrow[colour] + wide[colour] - 2 * w;
        const i64 eighths = difference > 0 ? 4 * past / difference : 0;
        if (eighths > kSideSlack) sides = false;
    });
    return sides ? 1 : 0;
}

}  // namespace vexo
