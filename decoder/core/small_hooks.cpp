/*
 * Fills three tables with numbered hook functions at compile time, keeps a few spare words in one
 * static record, and forwards the entry calls unchanged. The tables are built by expanding integer
 * sequences into template instances, so their sizes follow the constants in the header. The word
 * setters and getters all work on g_smallWords, while the hooks and forwarders keep no state here.
 */
#include "core/small_hooks.h"

#include <utility>

#include "core/entry_points.h"
#include "core/frame_margins.h"
#include "linear_image/lineimg_module.h"
#include "locate/region_table.h"
#include "qr/qr_services.h"

namespace vexo {

namespace {

// The sequence counts from 0 but the hooks from 1, hence N + 1: index 0 holds Dec_EntryEcho<1> and
// index 14 holds Dec_EntryEcho<15>.
template <int... N>
constexpr std::array<DEC_HOOK, sizeof...(N)> EntryEchoes(std::integer_sequence<int, N...>) {
    return {&Dec_EntryEcho<N + 1>...};
}
template <int... N>
constexpr std::array<DEC_HOOK, sizeof...(N)> TraceEchoes(std::integer_sequence<int, N...>) {
    return {&Dec_TraceEcho<N + 1>...};
}
template <int... N>
constexpr std::array<DEC_HOOK, sizeof...(N)> TraceZeros(std::integer_sequence<int, N...>) {
    return {&Dec_TraceZero<N + 1>...};
}

}  // namespace

// The header's extern declaration gives this const table external linkage; without it the name
// would be local to this file.
const std::array<DEC_HOOK, kEntryEchoHooks> g_entryEchoHooks =
    EntryEchoes(std::make_integer_sequence<int, kEntryEchoHooks>{});
const std::array<DEC_HOOK, kTraceEchoHooks> g_traceEchoHooks =
    TraceEchoes(std::make_integer_sequence<int, kTraceEchoHooks>{});
const std::array<DEC_HOOK, kTraceZeroHooks> g_traceZeroHooks =
    TraceZeros(std::make_integer_sequence<int, kTraceZeroHooks>{});

// Static storage, so everything reads as zero until the first store.
SMALL_WORDS g_smallWords;

void Dec_StoreEntryWord(u32 value) { g_smallWords.entryWord = value; }
void Dec_SetTraceWord(u32 value) { g_smallWords.traceWord = value; }
void Dec_SetSpareWord(i32 value) { g_smallWords.spareWord = value; }
i32 Dec_GetSpareWord() { return g_smallWords.spareWord; }
// Hands out the static array itself, so writes through the pointer persist between calls.
u8 *Dec_GetSpareArea() { return g_smallWords.spareArea; }

u64 Par_PassValue(u64 v) { return v; }

void Dec_EntrySetSmoothing(i32 value) { Dec_SetSmoothing(value); }
int Dec_EntryGetDataBarValue(i32 *out) { return LineImg_GetDataBarValue(out); }
int Dec_EntryGetSymbolType(u32 *type) { return QR_GetSymbolType(type); }
int Dec_EntrySetSettingsRecord(const void *rec) { return Dec_SetSettingsRecord(rec); }
int Dec_EntryMergeOverlappingRegions(REGION_QUAD *quads, int n) { return Loc_MergeOverlappingRegions(quads, n); }
int Dec_EntryApplySettingsC(const void *rec) { return Dec_ApplySettingsC(rec); }
int Dec_EntryApplySettingsD(const void *rec) { return Dec_ApplySettingsD(rec); }

}  // namespace vexo
