#include "linear/code16k.h"

#include <cstring>

#include "core/params.h"
#include "linear/code128.h"
#include "linear/line_edge_reader.h"
#include "linear/line_toolkit.h"
#include "linear/stacked_rows.h"

namespace vexo {

// Start/stop patterns of EN 12323, bar and space widths in modules (7 modules each).
constexpr u16 kCode16KGuardPatterns[8] = {0x3211, 0x2221, 0x2122, 0x1411, 0x1132, 0x1231, 0x1114, 0x3112};
static_assert(sizeof kCode16KGuardPatterns / sizeof kCode16KGuardPatterns[0] == 8);

// The pattern that starts and the one that stops each row (EN 12323, rows 0-15).
constexpr u8 kCode16KStartOfRow[kCode16KRows] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr u8 kCode16KStopOfRow[kCode16KRows] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 0, 1, 2, 3};
static_assert(sizeof kCode16KStartOfRow == 16 && sizeof kCode16KStopOfRow == 16);

// Derived from the three tables above: pair widths of start then stop, 3 bits each (octal
// digits); index 16 + r is row r read backwards.
constexpr i32 kCode16KIndicatorKeys[kCode16KIndicators] = {
    0532532, 0443443, 0334334, 0552552, 0245245, 0354354, 0225225, 0423423,  // rows 0-7 forwards
    0532245, 0443354, 0334225, 0552423, 0245532, 0354443, 0225334, 0423552,  // rows 8-15
    0235235, 0344344, 0433433, 0255255, 0542542, 0453453, 0522522, 0324324,  // rows 0-7 backwards
    0542235, 0453344, 0522433, 0324255, 0235542, 0344453, 0433522, 0255324,  // rows 8-15
};
static_assert(sizeof kCode16KIndicatorKeys / sizeof kCode16KIndicatorKeys[0] == 32);

CODE16K_STATE g_code16k;

namespace {

constexpr int kIndicatorModules = 7;  // of a start or stop pattern
constexpr int kCharacterModules = 11;
constexpr u8 kPad = 103;
constexpr int kValues = 107;
constexpr int kMaxValues = kCode16KRows * kCode16KRowValues;
constexpr char kAimLetter = 'K';

enum CodeSet : int { kSetA, kSetB, kSetC };

// A width of w edge units in units of 1/scale of a pattern of `modules` modules and width
// total, rounded (total > 0).
u32 Scaled(u32 w, u32 modules, u32 scale, u32 total) { return (2 * modules * scale * w + total) / (2 * total); }

// Pair key digit j (0 first) of a key of n digits, `bits` wide.
u32 KeyDigit(u32 key, int j, int n, int bits) { return (key >> ((n - 1 - j) * bits)) & ((1u << bits) - 1); }

// The Code 128 pair key of value v: the stop's first six elements make value 106.
u32 Code128Key(int v) { return v < kCode128Stop ? kCode128PairKeys[v] : kCode128PairKeys[kCode128Stop] >> 4; }

// The nearest of count keys to n measured pairs (tenths of a module), by the sum of absolute
// deviations, below `below`; taken only when its deviations of half a module or more add up
// to at most 1.2 modules and all of them to at most 2. -1 for none.
template <class KeyOf>
int NearestKey(const u32 *tenths, int n, int bits, int count, u32 below, KeyOf keyOf) {
    int best = -1;
    u32 bestSum = below;
    for (int k = 0; k < count; ++k) {
        u32 sum = 0;
        for (int j = 0; j < n; ++j) {
            const u32 want = 10 * KeyDigit(keyOf(k), j, n, bits);
            sum += tenths[j] > want ? tenths[j] - want : want - tenths[j];
        }
        if (sum < bestSum) {
            bestSum = sum;
            best = k;
        }
    }
    if (best < 0 || bestSum > 20) return -1;
    u32 large = 0;
    for (int j = 0; j < n; ++j) {
        const u32 want = 10 * KeyDigit(keyOf(best), j, n, bits);
        const u32 dev = tenths[j] > want ? tenths[j] - want : want - tenths[j];
        if (dev >= 5) large += dev;
    }
    return large <= 12 ? best : -1;
}

// The three pairs of the four elements from edges[0] (stepping by d) as module digits and
// tenths of a module, against a 7-module pattern. 0 for a pattern of zero width.
int MeasureGuard(const u16 *edges, int d, u32 *modules, u32 *tenths) {
    Line_LoadSixWidths(edges, static_cast<i16>(d), 4);
    const u32 total = g_edgeReader.totalWidth;
    if (total == 0) return 0;
    for (int j = 0; j < 3; ++j) {
        const u32 m = Scaled(g_edgeReader.pairSums[j], kIndicatorModules, 1, total);
        modules[j] = m > 7 ? 7 : m;
        tenths[j] = Scaled(g_edgeReader.pairSums[j], kIndicatorModules, 10, total);
    }
    return 1;
}

// The row's shape in reading order from base: the separator after the start pattern at most
// 1.6 modules of the stop pattern, and the five characters of similar width in sequence.
bool RowShapeOk(const u16 *base, int d) {
    const u32 stop = Stacked_Span(base, 35 * d, 39 * d);
    if (stop == 0 || 70 * Stacked_Span(base, 4 * d, 5 * d) > 16 * stop) return false;
    u32 previous = 0;
    for (int k = 0; k < kCode16KRowValues; ++k) {
        const u32 w = Stacked_Span(base, (5 + 6 * k) * d, (11 + 6 * k) * d);
        if (w == 0) return false;
        const u32 diff = w > previous ? w - previous : previous - w;
        if (k > 0 && diff * 23 > 3 * (w + previous)) return false;
        previous = w;
    }
    return true;
}

// The joined rows when every row of the symbol has been seen and both checks hold; their
// count, else 0.
u16 JoinRows(u8 *values) {
    const CODE16K_STATE &st = g_code16k;
    if (st.rowCount < 2 || st.rowCount > kCode16KRows) return 0;
    for (int r = 0; r < st.rowCount; ++r)
        if (st.seen[r] == 0) return 0;
    for (int r = 0; r < st.rowCount; ++r)
        for (int k = 0; k < kCode16KRowValues; ++k) values[r * kCode16KRowValues + k] = st.rows[r][k];
    return Code16K_ChecksOk(values, st.valueCount) == 1 ? st.valueCount : 0;
}

}  // namespace

int Code16K_ReadIndicator(const u16 *edges, int direction) {
    if (edges == nullptr) return -1;
    const int d = direction < 0 ? -1 : 1;
    u32 modules[6], tenths[6];
    if (MeasureGuard(edges, d, modules, tenths) == 0 || MeasureGuard(edges + 35 * d, d, modules + 3, tenths + 3) == 0)
        return -1;
    i32 key = 0;
    for (u32 m : modules) key = static_cast<i32>((static_cast<u32>(key) << 3) | m);
    for (int k = 0; k < kCode16KIndicators; ++k)
        if (kCode16KIndicatorKeys[k] == key) return k;
    return NearestKey(tenths, 6, 3, kCode16KIndicators, 140,
                      [](int k) { return static_cast<u32>(kCode16KIndicatorKeys[k]); });
}

int Code16K_ReadCharacter(const u16 *edges, int direction) {
    if (edges == nullptr) return -1;
    Line_LoadSixWidths(edges, static_cast<i16>(direction < 0 ? -1 : 1), 6);
    const u32 total = g_edgeReader.totalWidth;
    if (total == 0) return -1;
    u32 key = 0, tenths[5];
    for (int j = 0; j < 5; ++j) {
        const u32 m = Scaled(g_edgeReader.pairSums[j], kCharacterModules, 1, total);
        key = (key << 4) | (m > 15 ? 15 : m);
        tenths[j] = Scaled(g_edgeReader.pairSums[j], kCharacterModules, 10, total);
    }
    for (int v = 0; v < kValues; ++v)
        if (Code128Key(v) == key) return v;
    return NearestKey(tenths, 5, 4, kValues, 110, &Code128Key);
}

int Code16K_ChecksOk(const u8 *values, u16 count) {
    if (values == nullptr || count < 3) return 0;
    u32 first = 0, second = 0;
    for (u32 i = 0; i + 2 < count; ++i) first += values[i] * (i + 2);
    for (u32 i = 0; i + 1 < count; ++i) second += values[i] * (i + 1);
    return first % kValues == values[count - 2] && second % kValues == values[count - 1] ? 1 : 0;
}

u16 Code16K_Interpret(const u8 *data, u16 count, int mode, u8 *out, u16 capacity) {
    if (data == nullptr || out == nullptr || mode < 0 || mode > 6) return 0;
    LINE_TEXT_WRITER t{out, capacity, 0, true};
    int set = mode == 0 ? kSetA : (mode == 2 || mode == 4) ? kSetC : kSetB;
    int beforeC = mode == 5 ? 1 : mode == 6 ? 2 : 0;  // code set B characters before code set C
    int inC = 0;           // values left of a shift into code set C
    bool shifted = false;  // the next value in the other of code sets A and B
    bool extended = false; // FNC4: the next character + 128
    for (u16 pos = 0; pos < count && t.ok; ++pos) {
        const u8 v = data[pos];
        const int cur = inC > 0 ? kSetC : shifted ? (set == kSetA ? kSetB : kSetA) : set;
        shifted = false;
        if (v == 102) {
            // FNC1: in the first five positions it marks the data's form; later a separator.
            // Positions count from the first data value: row 0's first value (row count and
            // mode) is not one.
            if (pos >= 5) t.Put(0x1D);
        } else if (v == kPad) {
        } else if (cur == kSetC) {
            if (v < 100) {
                t.Put('0' + v / 10);
                t.Put('0' + v % 10);
                if (inC > 0) --inC;
            } else if (v == 100 && inC == 0) {
                set = kSetB;
            } else if (v == 101 && inC == 0) {
                set = kSetA;
            } else {
                return 0;
            }
        } else if (v < 96) {
            const u32 c = cur == kSetB ? v + 32u : v < 64 ? v + 32u : v - 64u;
            t.Put(extended ? c + 128 : c);
            extended = false;
            if (beforeC > 0 && --beforeC == 0) set = kSetC;
        } else if (v == 98) {
            shifted = true;
        } else if (v == 99) {
            set = kSetC;
        } else if (v == 100) {
            if (cur == kSetA) set = kSetB;
            else extended = true;
        } else if (v == 101) {
            if (cur == kSetB) set = kSetA;
            else extended = true;
        } else if (v == 104 || v == 105) {
            inC = v == 104 ? 2 : 3;
        } else if (v > 105) {
            return 0;
        }
        // 96 and 97 (FNC3, FNC2) give no text.
    }
    return t.ok ? t.length : 0;
}

namespace {

void Code16K_Reset() {
    std::memset(g_code16k.rows, kCode16KEmpty, sizeof g_code16k.rows);
    std::memset(g_code16k.seen, 0, sizeof g_code16k.seen);
    g_code16k.rowCount = g_code16k.valueCount = 0;
}

int Code16K_IsEnabled() { return Par_Enabled(kLineIdCode16K) ? 1 : 0; }

int Code16K_Locate(LINE_LOCATE_STATE *state) {
    if (state == nullptr || state->edges == nullptr) return 0;
    const u16 *e = state->edges;
    const u32 n = state->edgeCount;
    for (u32 i = state->searchPos; i + (kCode16KRowEdges - 1) < n; i += 2) {
        const int index = Code16K_ReadIndicator(e + i, 1);
        if (index < 0) continue;
        const bool forwards = index < kCode16KRows;
        if (RowShapeOk(e + (forwards ? i : i + kCode16KRowEdges - 1), forwards ? 1 : -1))
            return Stacked_Found(state, i, kCode16KRowEdges, forwards);
    }
    state->searchPos = static_cast<u16>(n);
    return 0;
}

u16 Code16K_Decode(LINE_DECODE_CTX *ctx) {
    LINE_ROWS *rows = Stacked_TakeRow(ctx, kCode16KRowEdges, kCode16KMinCapacity, kCode16KRowValues);
    if (rows == nullptr) return 0;
    const int d = ctx->direction < 0 ? -1 : 1;
    const int row = Code16K_ReadIndicator(ctx->edges, d);
    if (row < 0 || row >= kCode16KRows) return 0;
    u8 values[kCode16KRowValues];
    for (int k = 0; k < kCode16KRowValues; ++k) {
        const int v = Code16K_ReadCharacter(ctx->edges + (5 + 6 * k) * d, d);
        if (v < 0) return 0;
        values[k] = static_cast<u8>(v);
    }
    // Row 0's first value v stands for v / 7 + 2 rows: 105 and 106 would make 17.
    if (row == 0 && values[0] >= 105) return 0;
    CODE16K_STATE &st = g_code16k;
    if (Stacked_StoreRow(st.rows[row], &st.seen[row], values, kCode16KRowValues, rows) == 0) return 0;
    if (row == 0) {
        st.rowCount = static_cast<u8>(values[0] / 7 + 2);
        st.valueCount = static_cast<u8>(st.rowCount * kCode16KRowValues);
    }

    u8 joined[kMaxValues];
    const u16 n = JoinRows(joined);
    if (n == 0) return 0;
    // The data begin after row 0's first value (the row count and mode), which both checks
    // include (EN 12323); trailing pads carry nothing.
    u16 count = static_cast<u16>(n - 3);
    while (count > 0 && joined[count] == kPad) --count;
    const u16 length = Code16K_Interpret(joined + 1, count, joined[0] % 7, ctx->data, ctx->capacity);
    if (length == 0) return 0;
    Code16K_Reset();
    ctx->length = length;
    return length;
}

int Code16K_Verify(LINE_DECODE_CTX *ctx) { return Stacked_Label(ctx, kLineIdCode16K, kAimLetter, kCodeTypeCode16K); }

}  // namespace

const LINE_SYMBOLOGY kCode16KRecord = {.reset = &Code16K_Reset, .isEnabled = &Code16K_IsEnabled,
                                       .locate = &Code16K_Locate, .decode = &Code16K_Decode, .verify = &Code16K_Verify};

}  // namespace vexo
