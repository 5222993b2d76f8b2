// Code 49 row decoder: a record in the shape of the table's records (reset, is-enabled,
// locate, decode, verify) that reads one row per scan line, keeps the rows of a symbol
// across lines and decodes the symbol once every row has been seen. It is not an entry of
// the linear table: no decode path reaches it, and a caller that wants Code 49 installs
// kCode49Record itself.
//
// A row is a start pattern (bar and space of one module), four words of 16 modules (4 bars,
// 4 spaces) and a stop bar of four modules: 35 elements, 36 edges. A word carries two
// characters (0-48) and one parity bit; the row's four parity bits give its row number.
// The last row holds the symbol check words, the row count and the mode.
#pragma once

#include "core/types.h"
#include "linear/line_types.h"

namespace vexo {

// Internal id (its flag word in DECODE_PARAMS) and the code type of a read.
inline constexpr u16 kLineIdCode49 = 36;
inline constexpr i32 kCodeTypeCode49 = 51;
// Rows of 8 characters and 36 edges; data rows 1-7 are stored at 0-6, the last row at 7.
inline constexpr int kCode49Rows = 8, kCode49RowChars = 8, kCode49RowEdges = 36, kCode49LastRow = 7;
inline constexpr int kCode49WordPatterns = 4802;  // 2 parities x 49 x 49
inline constexpr int kCode49Weights = 33;
inline constexpr u16 kCode49MinCapacity = 96;  // 49 characters give at most 82 bytes
inline constexpr int kCode49AppendSlots = 64, kCode49AppendSlotBytes = 64;
inline constexpr u8 kCode49Empty = 255;
inline constexpr u8 kCode49Shift1 = 43, kCode49Shift2 = 44, kCode49Fnc1 = 45, kCode49NumericShift = 48;

// Word patterns: element widths (one hex digit each, bar first, first element most
// significant) and the seven neighbour sums derived from them (one hex digit each), indexed
// by 2 x (49 x first character + second character) + parity.
extern const u32 kCode49Widths[kCode49WordPatterns];
struct CODE49_PAIR_KEYS {
    i32 key[kCode49WordPatterns];
};
extern const CODE49_PAIR_KEYS kCode49PairKeys;

// One or two characters per ASCII value; second kCode49Empty for a single character.
struct CODE49_PAIR {
    u8 first;
    u8 second;
};
extern const CODE49_PAIR kCode49PairTable[128];

// Symbol check weights: entry 0 for the row count character, entry 1 + i for the i-th
// word (value 49 x first + second) of the symbol in reading order.
extern const u8 kCode49WeightsZ[kCode49Weights];
extern const u8 kCode49WeightsY[kCode49Weights];
extern const u8 kCode49WeightsX[kCode49Weights];

// The append buffer of mode 1 and its counters.
struct CODE49_APPEND {
    u8 text[kCode49AppendSlots][kCode49AppendSlotBytes];
    u8 length[kCode49AppendSlots];
    u8 count;  // slots in use
};

struct CODE49_STATE {
    u8 rows[kCode49Rows][kCode49RowChars];  // data rows 1-7 at 0-6, the last row at 7
    u8 seen[kCode49Rows];
    u8 rowCount;   // from the last row's seventh character; 0 until it is read
    u8 charCount;  // rowCount x 8
    CODE49_APPEND append;
};
extern CODE49_STATE g_code49;

// The record. reset empties the row store and the append buffer. isEnabled: bit 22 of the
// word of id 36. locate: every second edge index from the search position while a row's 36
// edges fit, 1 with startIndex / endIndex on a row whose guards and word widths fit, 0 when
// exhausted. decode needs exactly 36 edges, data capacity 96 and a row record with room for
// eight values; the row goes to the store and its characters to ctx->rows (state 1); 0
// until the row that completes the symbol (and for a symbol of mode 1, whose text goes to
// the append buffer), then the text's length with the text in ctx->data. verify: id 36,
// "]T0", code type 51; 0 for an empty text, else 1.
extern const LINE_SYMBOLOGY kCode49Record;

// The word of 8 elements from edges[0], stepping by direction: its pattern index (two
// characters and the parity), -1 for none or for a word of zero width.
int Code49_ReadWord(const u16 *edges, int direction);
// Row number 1-8 of the four parity bits (first word highest), 0 for another pattern.
int Code49_RowOfParity(u32 bits);

// The symbol checks of the joined rows (rows x 8 characters, the last row last): 1 when the
// row count character agrees and every check word holds.
int Code49_ChecksOk(const u8 *chars, int rows);
// Text of data characters under mode 0-5 into out (capacity bytes): its length, 0 when a
// character has no meaning where it stands, mode 6, or the text does not fit.
u16 Code49_Interpret(const u8 *chars, u16 count, int mode, u8 *out, u16 capacity);
// What the symbol's text becomes: mode 1 keeps it in the next append slot (answer 0);
// another mode writes the stored slots and then the text to out (answer the length) and
// empties the buffer. A text longer than a slot, a 65th slot or a joined text beyond
// capacity answers -1 and writes nothing; the stored texts stay.
int Code49_Deliver(const u8 *text, u16 length, int mode, u8 *out, u16 capacity);

}  // namespace vexo
