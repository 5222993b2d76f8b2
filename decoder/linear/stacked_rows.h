// What the two multi-row decoders (Code 16K, Code 49) share: the test that a decode context
// holds exactly one row, the step that stores a row unless it repeats the stored one, the
// label of a delivered symbol.
#pragma once

#include "core/types.h"
#include "linear/line_types.h"

namespace vexo {

// A row of rowEdges edges located from edge index i, read forwards (start pattern at i) or
// backwards: sets startIndex, endIndex and the search position behind the row; answers 1.
int Stacked_Found(LINE_LOCATE_STATE *state, u32 i, u32 rowEdges, bool forwards);
// |edges[b] - edges[a]|.
u32 Stacked_Span(const u16 *edges, int a, int b);
// The row record of a context that holds exactly one row of rowEdges edges (start and end
// inside the line, stepping with its direction), a text buffer of at least minCapacity and
// a row record with room for rowValues values; null otherwise.
LINE_ROWS *Stacked_TakeRow(const LINE_DECODE_CTX *ctx, u16 rowEdges, u16 minCapacity, u16 rowValues);
// A row of count values read: 0 when it equals the stored row (nothing changes); else the
// store's row, its seen flag and the row record (values, count, state 1) are written and 1
// returned. rows has room for count values.
int Stacked_StoreRow(u8 *stored, u8 *seen, const u8 *values, int count, LINE_ROWS *rows);
// A delivered symbol: internal id, AIM letter with modifier '0' and the code type; 0 for
// an empty text, else 1.
int Stacked_Label(LINE_DECODE_CTX *ctx, u16 id, char letter, i32 codeType);

}  // namespace vexo
