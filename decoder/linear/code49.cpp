#include "linear/code49.h"

#include <cstring>

#include "core/params.h"
#include "linear/line_edge_reader.h"
#include "linear/line_toolkit.h"
#include "linear/stacked_rows.h"

namespace vexo {

CODE49_STATE g_code49;

namespace {

constexpr int kWordModules = 16;
constexpr u32 kPairValues = 2401;  // 49 x 49: a word's value, and the checks' modulus
constexpr int kWordsPerRow = 4;
constexpr int kMaxWords = (kCode49Rows - 1) * kWordsPerRow + 3;  // data words, Z, Y, X
constexpr char kAimLetter = 'T';

// The four word widths in line order from the first word's leading edge agree in sequence.
bool WordsAgree(const u16 *e, int first) {
    u32 previous = Stacked_Span(e, first, first + 8);
    for (int k = 1; k < kWordsPerRow; ++k) {
        const u32 w = Stacked_Span(e, first + 8 * k, first + 8 * k + 8);
        const u32 diff = w > previous ? w - previous : previous - w;
        if (diff * 11 > w + previous) return false;
        previous = w;
    }
    return true;
}

bool Between(u32 x, u32 lo, u32 hi) { return lo < x && x < hi; }

// Direction of the row at e (36 edges): 1 forwards (start pattern first), -1 backwards, 0
// when the guards do not fit the first and last words' module widths.
int RowDirection(const u16 *e) {
    u32 u1 = Stacked_Span(e, 2, 10) / 16, u4 = Stacked_Span(e, 26, 34) / 16;
    if (Between(Stacked_Span(e, 0, 2), u1, 3 * u1) && Between(Stacked_Span(e, 34, 35), 3 * u4, 6 * u4)) return 1;
    u1 = Stacked_Span(e, 1, 9) / 16;
    u4 = Stacked_Span(e, 25, 33) / 16;
    if (Between(Stacked_Span(e, 33, 35), u1, 3 * u1) && Between(Stacked_Span(e, 0, 1), 3 * u4, 6 * u4)) return -1;
    return 0;
}

u32 WordValue(const u8 *c) { return 49u * c[0] + c[1]; }

// One symbol check word: the row count character and the words before it, weighted.
u32 CheckWord(const u8 *weights, u32 countChar, const u32 *words, int n) {
    u32 sum = weights[0] * countChar;
    for (int i = 0; i < n; ++i) sum += weights[i + 1] * words[i];
    return sum % kPairValues;
}

// value as `digits` decimal digits, leading zeros kept.
void PutDigits(LINE_TEXT_WRITER *t, u32 value, int digits) {
    u32 div = 1;
    for (int k = 1; k < digits; ++k) div *= 10;
    for (; div > 0; div /= 10) t->Put('0' + (value / div) % 10);
}

// ASCII of one character (second kCode49Empty) or of a shift pair; -1 when none.
int PairToAscii(u8 first, u8 second) {
    for (int a = 0; a < 128; ++a)
        if (kCode49PairTable[a].first == first && kCode49PairTable[a].second == second) return a;
    return -1;
}

// A numeric group of n (1-3) characters below 48: three give five digits up to 99999, the
// last four digits as 100000 + n and the last two as 110000 + n; two give three digits and
// one a single digit. False for any other value.
bool PutNumericGroup(const u8 *c, int n, LINE_TEXT_WRITER *t) {
    if (n == 3) {
        const u32 v = c[0] * 2304u + c[1] * 48u + c[2];
        if (v <= 99999) PutDigits(t, v, 5);
        else if (v <= 109999) PutDigits(t, v - 100000, 4);
        else if (v <= 110099) PutDigits(t, v - 110000, 2);
        else return false;
    } else if (n == 2) {
        const u32 v = c[0] * 48u + c[1];
        if (v > 999) return false;
        PutDigits(t, v, 3);
    } else {
        if (c[0] > 9) return false;
        PutDigits(t, c[0], 1);
    }
    return true;
}

// Store index of a row number (1-8).
int StoreIndex(int row) { return row == 8 ? kCode49LastRow : row - 1; }

// Characters of the joined rows when every row of the symbol has been seen: rows x 8 into
// chars (data rows, then the last row); their count, else 0.
u16 JoinRows(u8 *chars) {
    const CODE49_STATE &st = g_code49;
    if (st.rowCount < 2 || st.rowCount > kCode49Rows || st.seen[kCode49LastRow] == 0) return 0;
    for (int r = 0; r + 1 < st.rowCount; ++r)
        if (st.seen[r] == 0) return 0;
    for (int r = 0; r < st.rowCount; ++r) {
        const int from = r + 1 < st.rowCount ? r : kCode49LastRow;
        for (int k = 0; k < kCode49RowChars; ++k) chars[r * kCode49RowChars + k] = st.rows[from][k];
    }
    return st.charCount;
}

void ClearRows() {
    std::memset(g_code49.rows, kCode49Empty, sizeof g_code49.rows);
    std::memset(g_code49.seen, 0, sizeof g_code49.seen);
    g_code49.rowCount = g_code49.charCount = 0;
}

}  // namespace

int Code49_RowOfParity(u32 bits) {
    static constexpr u8 kRowParity[kCode49Rows] = {9, 5, 12, 3, 10, 6, 15, 0};  // rows 1-8
    for (int r = 0; r < kCode49Rows; ++r)
        if (kRowParity[r] == bits) return r + 1;
    return 0;
}

int Code49_ReadWord(const u16 *edges, int direction) {
    if (edges == nullptr) return -1;
    Line_LoadSixWidths(edges, static_cast<i16>(direction < 0 ? -1 : 1), 8);
    const u32 total = g_edgeReader.totalWidth;
    if (total == 0) return -1;
    u32 key = 0;
    for (int j = 0; j < 7; ++j) {
        const u32 m = (2 * kWordModules * g_edgeReader.pairSums[j] + total) / (2 * total);
        key = (key << 4) | (m > 15 ? 15 : m);
    }
    return Line_FindInTable(kCode49PairKeys.key, kCode49WordPatterns, static_cast<i32>(key));
}

int Code49_ChecksOk(const u8 *chars, int rows) {
    if (chars == nullptr || rows < 2 || rows > kCode49Rows) return 0;
    const u8 *last = chars + (rows - 1) * kCode49RowChars;
    const u32 countChar = last[6];
    if (countChar / 7 + 2 != static_cast<u32>(rows)) return 0;
    u32 words[kMaxWords];
    int n = 0;
    for (int r = 0; r + 1 < rows; ++r)
        for (int w = 0; w < kWordsPerRow; ++w) words[n++] = WordValue(chars + r * kCode49RowChars + 2 * w);
    // Up to six rows the last row's first word is data; in seven and eight it is check Z.
    if (rows > 6 && CheckWord(kCode49WeightsZ, countChar, words, n) != WordValue(last)) return 0;
    words[n++] = WordValue(last);
    if (CheckWord(kCode49WeightsY, countChar, words, n) != WordValue(last + 2)) return 0;
    words[n++] = WordValue(last + 2);
    return CheckWord(kCode49WeightsX, countChar, words, n) == WordValue(last + 4) ? 1 : 0;
}

u16 Code49_Interpret(const u8 *chars, u16 count, int mode, u8 *out, u16 capacity) {
    if (chars == nullptr || out == nullptr || mode < 0 || mode > 5) return 0;
    LINE_TEXT_WRITER t{out, capacity, 0, true};
    bool numeric = mode == 2;
    // Modes 4 and 5 shift the first character.
    u8 shift = mode == 4 ? kCode49Shift1 : mode == 5 ? kCode49Shift2 : kCode49Empty;
    u16 i = 0;
    while (i < count && t.ok) {
        const u8 c = chars[i];
        if (numeric) {
            int n = 0;
            while (n < 3 && i + n < count && chars[i + n] < kCode49NumericShift) ++n;
            if (n == 0) {
                numeric = false;  // the numeric shift ends the run
                ++i;
                continue;
            }
            if (!PutNumericGroup(chars + i, n, &t)) return 0;
            i = static_cast<u16>(i + n);
            continue;
        }
        int ascii = -1;
        if (shift != kCode49Empty) {
            ascii = PairToAscii(shift, c);
            if (ascii < 0) return 0;
        } else if (c == kCode49NumericShift) {
            numeric = true;
        } else if (c == kCode49Fnc1) {
            // FNC1 first marks GS1 data; later it separates fields.
            if (i > 0) t.Put(0x1D);
        } else if (c == kCode49Shift1 || c == kCode49Shift2) {
            if (i + 1 >= count) return 0;
            ascii = PairToAscii(c, chars[++i]);
            if (ascii < 0) return 0;
        } else {
            ascii = PairToAscii(c, kCode49Empty);
            if (ascii < 0) return 0;  // FNC2, FNC3
        }
        if (ascii >= 0) t.Put(static_cast<u32>(ascii));
        shift = kCode49Empty;
        ++i;
    }
    return t.ok ? t.length : 0;
}

int Code49_Deliver(const u8 *text, u16 length, int mode, u8 *out, u16 capacity) {
    CODE49_APPEND &a = g_code49.append;
    if (text == nullptr) return -1;
    // A text that joins a group takes a slot of its own, the closing one included.
    const bool grouped = mode == 1 || a.count > 0;
    if (grouped && (length > kCode49AppendSlotBytes || a.count >= kCode49AppendSlots)) return -1;
    if (mode == 1) {
        if (a.count >= kCode49AppendSlots) return -1;
        for (u16 k = 0; k < length; ++k) a.text[a.count][k] = text[k];
        a.length[a.count++] = static_cast<u8>(length);
        return 0;
    }
    u32 total = length;
    for (int s = 0; s < a.count; ++s) total += a.length[s];
    if (out == nullptr || total > capacity) return -1;
    u16 at = 0;
    for (int s = 0; s < a.count; ++s)
        for (int k = 0; k < a.length[s]; ++k) out[at++] = a.text[s][k];
    for (u16 k = 0; k < length; ++k) out[at++] = text[k];
    // A delivered group is done: its texts would otherwise lead every later symbol.
    a = CODE49_APPEND{};
    return static_cast<int>(total);
}

namespace {

void Code49_Reset() {
    ClearRows();
    g_code49.append = CODE49_APPEND{};
}

int Code49_IsEnabled() { return Par_Enabled(kLineIdCode49) ? 1 : 0; }

int Code49_Verify(LINE_DECODE_CTX *ctx) { return Stacked_Label(ctx, kLineIdCode49, kAimLetter, kCodeTypeCode49); }

u16 Code49_Decode(LINE_DECODE_CTX *ctx) {
    LINE_ROWS *rows = Stacked_TakeRow(ctx, kCode49RowEdges, kCode49MinCapacity, kCode49RowChars);
    if (rows == nullptr) return 0;
    const int d = ctx->direction < 0 ? -1 : 1;
    u8 c[kCode49RowChars];
    u32 parity = 0;
    for (int w = 0; w < kWordsPerRow; ++w) {
        const int index = Code49_ReadWord(ctx->edges + (2 + 8 * w) * d, d);
        if (index < 0) return 0;
        c[2 * w] = static_cast<u8>(index / 98);
        c[2 * w + 1] = static_cast<u8>(index / 2 % 49);
        parity = (parity << 1) | static_cast<u32>(index % 2);
    }
    const int row = Code49_RowOfParity(parity);
    u32 sum = 0;
    for (int k = 0; k < 7; ++k) sum += c[k];
    if (row == 0 || sum % 49 != c[7]) return 0;
    CODE49_STATE &st = g_code49;
    const int slot = StoreIndex(row);
    if (Stacked_StoreRow(st.rows[slot], &st.seen[slot], c, kCode49RowChars, rows) == 0) return 0;
    if (row == 8) {
        st.rowCount = static_cast<u8>(c[6] / 7 + 2);  // c[6] <= 48: at most 8 rows
        st.charCount = static_cast<u8>(st.rowCount * kCode49RowChars);
    }

    u8 joined[kCode49Rows * kCode49RowChars];
    const u16 n = JoinRows(joined);
    if (n == 0 || Code49_ChecksOk(joined, st.rowCount) == 0) return 0;
    // The data: every row's first seven characters, without the last row's check words (and
    // its first word too from seven rows on) and the trailing pads.
    u8 data[kCode49Rows * kCode49RowChars];
    u16 count = 0;
    for (int r = 0; r + 1 < st.rowCount; ++r)
        for (int k = 0; k < 7; ++k) data[count++] = joined[r * kCode49RowChars + k];
    if (st.rowCount <= 6) {
        data[count++] = joined[n - 8];
        data[count++] = joined[n - 7];
    }
    while (count > 0 && data[count - 1] == kCode49NumericShift) --count;
    const int mode = joined[n - 2] % 7;
    u8 text[kCode49MinCapacity];
    const u16 length = Code49_Interpret(data, count, mode, text, sizeof text);
    if (length == 0) return 0;
    const int delivered = Code49_Deliver(text, length, mode, ctx->data, ctx->capacity);
    if (delivered < 0) return 0;
    ClearRows();
    ctx->length = static_cast<u16>(delivered);
    return static_cast<u16>(delivered);
}

int Code49_Locate(LINE_LOCATE_STATE *state) {
    if (state == nullptr || state->edges == nullptr) return 0;
    const u16 *e = state->edges;
    const u32 n = state->edgeCount;
    for (u32 i = state->searchPos; i + (kCode49RowEdges - 1) < n; i += 2) {
        const u16 *row = e + i;
        // A row without room before or after it fails here; the scan goes on behind it.
        if (i >= 3 && Stacked_Span(e, i - 3, i) < 3 * Stacked_Span(row, 0, 1)) continue;
        if (i + 38 < n && Stacked_Span(e, i + 35, i + 38) < 3 * Stacked_Span(row, 34, 35)) continue;
        const int d = RowDirection(row);
        if (d != 0 && WordsAgree(row, d > 0 ? 2 : 1)) return Stacked_Found(state, i, kCode49RowEdges, d > 0);
    }
    state->searchPos = static_cast<u16>(n);
    return 0;
}

}  // namespace

const LINE_SYMBOLOGY kCode49Record = {.reset = &Code49_Reset, .isEnabled = &Code49_IsEnabled,
                                      .locate = &Code49_Locate, .decode = &Code49_Decode, .verify = &Code49_Verify};

}  // namespace vexo
