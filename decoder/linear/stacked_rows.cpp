/*
 * Carries one row of a multi-row symbol through its steps: the located ends are recorded, the
 * decode context is checked against the expected edge count, new values are stored, and the
 * finished text is labelled.
 */
#include "linear/stacked_rows.h"

#include "core/state.h"

namespace vexo {

int Stacked_Found(LINE_LOCATE_STATE *state, u32 i, u32 rowEdges, bool forwards) {
    // N edges bound N - 1 elements: i = 10 with 8 edges ends at edge 17, and the search resumes at
    // 18.
    const u32 last = i + rowEdges - 1;
    state->startIndex = static_cast<u16>(forwards ? i : last);
    state->endIndex = static_cast<u16>(forwards ? last : i);
    state->searchPos = static_cast<u16>(i + rowEdges);
    return 1;
}

u32 Stacked_Span(const u16 *edges, int a, int b) {
    const i32 d = static_cast<i32>(edges[b]) - static_cast<i32>(edges[a]);
    return static_cast<u32>(d < 0 ? -d : d);
}

LINE_ROWS *Stacked_TakeRow(const LINE_DECODE_CTX *ctx, u16 rowEdges, u16 minCapacity, u16 rowValues) {
    if (ctx == nullptr || ctx->edges == nullptr || ctx->data == nullptr || ctx->capacity < minCapacity) return nullptr;
    if (ctx->elementCount != rowEdges) return nullptr;
    const u16 s = ctx->startIndex, e = ctx->endIndex;
    // The subtraction is done in int, so ends that run against the direction give a negative span
    // and are refused.
    if ((ctx->direction < 0 ? s - e : e - s) != rowEdges - 1) return nullptr;
    if (ctx->edgesBase != nullptr && (s >= ctx->edgeCount || e >= ctx->edgeCount)) return nullptr;
    // The row's values go to the row record: without room for all of them nothing is written.
    LINE_ROWS *rows = ctx->rows;
    return rows != nullptr && rows->items != nullptr && rows->capacity >= rowValues ? rows : nullptr;
}

int Stacked_StoreRow(u8 *stored, u8 *seen, const u8 *values, int count, LINE_ROWS *rows) {
    // With the seen flag clear, a first row is stored even if it equals what the buffer already
    // holds.
    bool same = *seen != 0;
    for (int k = 0; k < count; ++k) same = same && stored[k] == values[k];
    if (same) return 0;
    for (int k = 0; k < count; ++k) {
        stored[k] = values[k];
        rows->items[k] = values[k];
    }
    *seen = 1;
    rows->count = static_cast<u16>(count);
    rows->state = 1;
    return 1;
}

int Stacked_Label(LINE_DECODE_CTX *ctx, u16 id, char letter, i32 codeType) {
    // An empty text leaves the context and the global code type untouched.
    if (ctx == nullptr || ctx->length == 0) return 0;
    ctx->symbologyId = id;
    ctx->aimLetter = letter;
    ctx->aimModifier = '0';
    g_state.lastSymbologyCode = codeType;
    return 1;
}

}  // namespace vexo
