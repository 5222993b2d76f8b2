// Code 16K row decoder: a record in the shape of the table's records (reset, is-enabled,
// locate, decode, verify) that reads one row per scan line, keeps the rows of a symbol by
// row number across lines and decodes the symbol once every row has been seen. It is not
// an entry of the linear table: no decode path reaches it, and a caller that wants Code 16K
// installs kCode16KRecord itself.
//
// A row is a start pattern (4 elements, 7 modules), a one-module separator bar, five
// characters of 11 modules (the Code 128 patterns, read by their pair widths) and a stop
// pattern: 39 elements, 40 edges. The start and stop patterns together give the row number
// and the reading direction.
#pragma once

#include "core/types.h"
#include "linear/line_types.h"

namespace vexo {

inline constexpr u16 kLineIdCode16K = 37;  // internal id; its flag word in DECODE_PARAMS
inline constexpr i32 kCodeTypeCode16K = 52;
inline constexpr int kCode16KRows = 16;
inline constexpr int kCode16KRowValues = 5;
inline constexpr int kCode16KRowEdges = 40;
inline constexpr u16 kCode16KMinCapacity = 156;  // 77 data values give at most 154 bytes
inline constexpr u8 kCode16KEmpty = 255;
inline constexpr int kCode16KIndicators = 32;   // 16 rows x 2 reading directions

// The start/stop patterns (EN 12323): element widths, one hex digit each, first element
// most significant; and which of them starts and which stops each row.
extern const u16 kCode16KGuardPatterns[8];
extern const u8 kCode16KStartOfRow[kCode16KRows];
extern const u8 kCode16KStopOfRow[kCode16KRows];
// Derived from the above: per row the three pair widths of the start pattern followed by
// those of the stop pattern, 3 bits each (18 bits, first pair highest); index 16 + r holds
// row r read backwards (the stop pattern reversed first, then the start pattern reversed).
extern const i32 kCode16KIndicatorKeys[kCode16KIndicators];

struct CODE16K_STATE {
    u8 rows[kCode16KRows][kCode16KRowValues];  // kCode16KEmpty until read
    u8 seen[kCode16KRows];
    u8 rowCount;   // from row 0's first value; 0 until row 0 is read
    u8 valueCount; // rowCount x 5
};
extern CODE16K_STATE g_code16k;

// The record. reset empties the row store. isEnabled: bit 22 of the word of id 37. locate:
// every second edge index from the search position while a row's 40 edges fit, 1 with
// startIndex / endIndex on a row whose start and stop patterns give a row number and whose
// characters agree in width, 0 when the line is exhausted. decode needs exactly 40 edges,
// data capacity 156 and a row record with room for five values; the row goes to the store
// and its values to ctx->rows (state 1); 0 until the row that completes the symbol, then
// the text's length with the text in ctx->data. verify: id 37, "]K0", code type 52; 0 for
// an empty text, else 1.
extern const LINE_SYMBOLOGY kCode16KRecord;

// Row indicator of the 40 edges from edges[0], stepping by direction (+1 or -1): the index
// 0..31 into kCode16KIndicatorKeys (the exact key, else the nearest within the limits), -1
// for none or for a pattern of zero width.
int Code16K_ReadIndicator(const u16 *edges, int direction);
// The character of 6 elements from edges[0], stepping by direction: its value 0..106 by the
// Code 128 pair keys (exact, else the nearest within the limits), -1 for none or for a
// character of zero width.
int Code16K_ReadCharacter(const u16 *edges, int direction);

// The checks over count values (the first is row 0's row-count-and-mode value, the last two
// the check values): 1 when both hold.
int Code16K_ChecksOk(const u8 *values, u16 count);
// Text of the data values (the values after the first, without the two checks and the
// trailing pads) under mode 0..6, into out (capacity bytes). Its length, 0 when a value
// has no meaning where it stands or the text does not fit.
u16 Code16K_Interpret(const u8 *data, u16 count, int mode, u8 *out, u16 capacity);

}  // namespace vexo
