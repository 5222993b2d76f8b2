#include "pdf417/pdf417_codeword.h"

#include <algorithm>
#include <cstdlib>

#include "core/arena.h"
#include "core/pixel.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_widths.h"

namespace vexo {
namespace {

constexpr i32 kClusterSize = 929;
constexpr i32 kRapCount = 104;
constexpr u32 kLowNibble = 0xFu;

constexpr u32 ClusterKey(i32 cluster, const u8 *w) {
    u32 key = static_cast<u32>(cluster);
    for (int i = 0; i < 7; ++i) key = key * 16u + static_cast<u32>(w[i] + w[i + 1]);
    return key;
}

constexpr u32 RapKey(const u8 *w) {
    u32 key = 0;
    for (int i = 0; i < 5; ++i) key = key * 16u + static_cast<u32>(w[i] + w[i + 1]);
    return key | 0x10000000u;
}

constexpr bool KeyLess(const PDF_KEY_ENTRY &a, const PDF_KEY_ENTRY &b) { return a.key < b.key; }

template <i32 kCluster>
constexpr auto BuildClusterTable() {
    struct Table {
        PDF_KEY_ENTRY e[kClusterSize];
    } t{};
    for (i32 v = 0; v < kClusterSize; ++v) {
        t.e[v] = {ClusterKey(kCluster, PDF_CLUSTER_WIDTHS[kCluster / 3][v]),
                  (static_cast<u32>(kCluster) << 28) | static_cast<u32>(v)};
    }
    std::sort(t.e, t.e + kClusterSize, KeyLess);
    return t;
}

constexpr auto BuildRapTable() {
    struct Table {
        PDF_KEY_ENTRY e[kRapCount];
    } t{};
    for (i32 set = 0; set < 2; ++set) {
        for (i32 n = 0; n < 52; ++n) {
            t.e[set * 52 + n] = {RapKey(PDF_RAP_WIDTHS[set][n]), (static_cast<u32>(set + 1) << 28) + static_cast<u32>(n)};
        }
    }
    std::sort(t.e, t.e + kRapCount, KeyLess);
    return t;
}

// Sorted keys derived from the width tables.
constexpr auto kCluster0 = BuildClusterTable<0>();
constexpr auto kCluster3 = BuildClusterTable<3>();
constexpr auto kCluster6 = BuildClusterTable<6>();
constexpr auto kRaps = BuildRapTable();

static_assert(sizeof(kCluster0.e) == kClusterSize * sizeof(PDF_KEY_ENTRY));
static_assert(sizeof(kRaps.e) == kRapCount * sizeof(PDF_KEY_ENTRY));
static_assert(kCluster0.e[0].key != 0 && kRaps.e[0].key >> 28 == 1);

// Known keys: cluster 0 codeword 0, left/right RAPs 1 and 2, centre RAP 1.
static_assert(ClusterKey(0, PDF_CLUSTER_WIDTHS[0][0]) == 0x04222249u);
static_assert(RapKey(PDF_RAP_WIDTHS[0][0]) == 0x10043442u);
static_assert(RapKey(PDF_RAP_WIDTHS[0][1]) == 0x10042442u);
static_assert(RapKey(PDF_RAP_WIDTHS[1][0]) == 0x10023454u);

// The four sorted key tables, chosen by the key's top nibble.
struct PDF_CODEWORD_TABLE {
    const PDF_KEY_ENTRY *cluster0, *cluster3, *cluster6, *raps;
};
constexpr PDF_CODEWORD_TABLE kCodewordTable = {kCluster0.e, kCluster3.e, kCluster6.e, kRaps.e};

// Distances in modules from edge positions: (span * modules + half) / total, 0 for a zero
// total; computed wide because positions come from anywhere.
i64 ModuleDistance(i32 from, i32 to, i32 modules, i64 total) {
    if (total == 0) return 0;
    return ((static_cast<i64>(to) - from) * modules + total / 2) / total;
}

}  // namespace

const PDF_KEY_ENTRY *PDF_KeyTable(u32 nibble, i32 *count) {
    *count = nibble == 1 ? kRapCount : kClusterSize;
    switch (nibble) {
        case 0: return kCodewordTable.cluster0;
        case 3: return kCodewordTable.cluster3;
        case 6: return kCodewordTable.cluster6;
        case 1: return kCodewordTable.raps;
        default: *count = 0; return nullptr;
    }
}

i32 PDF_LookupCodeword(u32 key) {
    i32 count = 0;
    const PDF_KEY_ENTRY *t = PDF_KeyTable(key >> 28, &count);
    if (t == nullptr) return kPdfNoCodeword;
    // hi is the last entry: nothing lies past a table.
    i32 lo = 0;
    i32 hi = count - 1;
    const u32 masked = key & ~kLowNibble;
    for (i32 mid = (lo + hi) / 2; mid != lo; mid = (lo + hi) / 2) {
        const u32 entry = t[mid].key & ~kLowNibble;
        if (entry == masked) return static_cast<i32>(t[mid].value);
        if (masked < entry) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    if (t[lo].key == key) return static_cast<i32>(t[lo].value);
    if (t[hi].key == key) return static_cast<i32>(t[hi].value);
    return kPdfNoCodeword;
}

int PDF_ReadCodewordSignature(const i32 edges[9], i32 *value) {
    const i64 w = static_cast<i64>(edges[8]) - edges[0];
    i64 t[8] = {};
    for (int i = 1; i <= 7; ++i) t[i] = ModuleDistance(edges[i - 1], edges[i + 1], 17, w);
    const i64 cluster = (t[1] - t[2] + t[5] - t[6] + 18) % 9;
    if (cluster % 3 != 0) return 0;
    u32 key = static_cast<u32>(cluster);
    for (int i = 1; i <= 7; ++i) key = key * 16u + static_cast<u32>(t[i]);
    if (key == 0 || key == static_cast<u32>(kPdfNoCodeword)) {
        *value = kPdfNoCodeword;
        return 0;
    }
    *value = PDF_LookupCodeword(key);
    return *value != kPdfNoCodeword ? 1 : 0;
}

int PDF_ReadRapSignature(const i32 edges[7], i32 *value) {
    const i64 w = static_cast<i64>(edges[6]) - edges[0];
    u32 key = 0x1000u;
    for (int i = 1; i <= 5; ++i) {
        const u32 t = static_cast<u32>(ModuleDistance(edges[i - 1], edges[i + 1], 10, w));
        key = i == 1 ? key + t : key * 16u + t;
    }
    if (key == 0 || key == static_cast<u32>(kPdfNoCodeword)) {
        *value = kPdfNoCodeword;
        return 0;
    }
    *value = PDF_LookupCodeword(key);
    return *value != kPdfNoCodeword ? 1 : 0;
}

namespace {

constexpr i32 kSegmentBufferBytes = 1280;

bool InsideWithMargin(POINT_I32 p) {
    return p.x >= 0 && p.x < g_image.width - 1 && p.y >= 0 && p.y < g_image.height - 1;
}

// Samples the segment into an arena buffer and reads the pattern's edges into record with
// readLine; the buffer is freed on every way out.
template <class ReadLine>
int ReadOnSegment(POINT_I32 p, POINT_I32 q, i32 *record, ReadLine readLine) {
    if (!InsideWithMargin(p) || !InsideWithMargin(q)) return 0;
    u8 *samples = Mem_Alloc(kSegmentBufferBytes);
    if (samples == nullptr) return 0;
    std::fill(samples, samples + kSegmentBufferBytes, u8{0});
    i32 start16 = 0;
    i32 end16 = 0;
    const i32 n = PDF_SampleExtendedSegment(p, q, samples, kSegmentBufferBytes, &start16, &end16);
    const int ok = n >= 15 && readLine(samples, n, start16, end16, record);
    Mem_Free(samples);
    return ok;
}

}  // namespace

namespace {

// The grid reads' votes: one entry per place of a codeword's first edge (whole pixels along
// the segment's long axis), counting the reads each offset of the grid reads.
constexpr i32 kGridOffsets = 16;  // -8..7 sixteenths of a module from the first edge
constexpr i32 kGridPlaces = 64;
constexpr i32 kGridLeastReads = 6;
constexpr i32 kGridSettledReads = 12;  // the vote stops: later reads answer from its offset

struct GRID_PLACE {
    i32 key;
    i32 reads;
    i32 settled;  // the offset index once settled, else -1
    u16 valid[kGridOffsets];
};

struct GRID_READS {
    i32 on;
    i32 count;
    i32 rescued;  // grid reads where the pair sums read nothing or another value
    GRID_PLACE places[kGridPlaces];
};
GRID_READS g_gridReads;

i64 FloorDiv(i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The codeword of nine edges (1/16 sample) snapped to 17 equal modules from the first edge to
// the last, the grid moved offset sixteenths of a module along; 999 when none.
i32 SnappedValue(const i32 *e, i32 offset) {
    const i64 span = static_cast<i64>(e[8]) - e[0];
    if (span < 17 * 8) return kPdfNoCodeword;
    i32 snapped[9];
    for (int i = 0; i < 9; ++i) {
        const i64 d = static_cast<i64>(e[i]) - e[0];
        snapped[i] = static_cast<i32>(FloorDiv(17 * 16 * d + (8 - offset) * span, 16 * span)) * 16;
        if (i > 0 && snapped[i] <= snapped[i - 1]) return kPdfNoCodeword;
    }
    if (snapped[0] != 0 || snapped[8] != 17 * 16) return kPdfNoCodeword;
    i32 value = kPdfNoCodeword;
    return PDF_ReadCodewordSignature(snapped, &value) == 1 ? value : kPdfNoCodeword;
}

// Votes the record's grid offsets at the place of its first edge; 1 with *value once the
// place's vote is clear: one run of offsets that read the most, at least six reads and half of
// the place's reads, and no offset away from the run that reads three quarters as many. A run
// of twelve settles the place.
int GridRead(POINT_I32 p, POINT_I32 q, i32 start16, const i32 *record, i32 *value) {
    const bool alongX = std::abs(q.x - p.x) >= std::abs(q.y - p.y);
    const i32 dir = (alongX ? q.x - p.x : q.y - p.y) < 0 ? -1 : 1;
    const i64 first16 = 16 * static_cast<i64>(alongX ? p.x : p.y) + 8 + dir * (static_cast<i64>(record[2]) - start16);
    const i32 key = static_cast<i32>(FloorDiv(first16 + 8, 16)) * 2 + (alongX ? 0 : 1);
    GRID_READS &g = g_gridReads;
    GRID_PLACE *place = nullptr;
    for (i32 i = 0; i < g.count && place == nullptr; ++i) {
        if (g.places[i].key == key) place = &g.places[i];
    }
    if (place == nullptr) {
        if (g.count >= kGridPlaces) return 0;
        place = &g.places[g.count++];
        *place = GRID_PLACE{key, 0, -1, {}};
    }
    if (place->settled >= 0) {
        *value = SnappedValue(record + 2, place->settled - kGridOffsets / 2);
        return *value != kPdfNoCodeword ? 1 : 0;
    }
    i32 values[kGridOffsets];
    ++place->reads;
    for (i32 j = 0; j < kGridOffsets; ++j) {
        values[j] = SnappedValue(record + 2, j - kGridOffsets / 2);
        if (values[j] != kPdfNoCodeword) ++place->valid[j];
    }
    i32 best = 0;
    for (i32 j = 1; j < kGridOffsets; ++j) {
        if (place->valid[j] > place->valid[best]) best = j;
    }
    const i32 most = place->valid[best];
    if (most < kGridLeastReads || 2 * most < place->reads) return 0;
    i32 last = best;
    while (last + 1 < kGridOffsets && place->valid[last + 1] == most) ++last;
    for (i32 j = 0; j < kGridOffsets; ++j) {
        if (j >= best - 1 && j <= last + 1) continue;
        if (4 * place->valid[j] >= 3 * most) return 0;
    }
    if (most >= kGridSettledReads) place->settled = (best + last) / 2;
    *value = values[(best + last) / 2];
    return *value != kPdfNoCodeword ? 1 : 0;
}

}  // namespace

void PDF_SetGridReads(int on) {
    g_gridReads.on = on != 0 ? 1 : 0;
    g_gridReads.count = 0;
    g_gridReads.rescued = 0;
}

i32 PDF_GridReadsRescued() { return g_gridReads.rescued; }

int PDF_GridReadsOn() { return g_gridReads.on; }

int PDF_ReadCodewordOnSegment(POINT_I32 p, POINT_I32 q, i32 *value) {
    i32 record[kPdfCodewordRecord] = {};
    i32 start16 = 0;
    if (!ReadOnSegment(p, q, record, [&start16](const u8 *s, i32 n, i32 b, i32 c, i32 *r) {
            start16 = b;
            return PDF_ReadCodewordOnLine(s, n, b, c, r) != 0;
        })) {
        return 0;
    }
    *value = kPdfNoCodeword;
    const int plain = PDF_ReadCodewordSignature(record + 2, value);
    if (g_gridReads.on == 0) return plain;
    i32 grid = kPdfNoCodeword;
    if (GridRead(p, q, start16, record, &grid) != 1) return plain;
    if (plain != 1 || grid != *value) ++g_gridReads.rescued;
    *value = grid;
    return 1;
}

int PDF_ReadRapOnSegment(POINT_I32 p, POINT_I32 q, i32 *value) {
    *value = kPdfNoCodeword;
    i32 record[kPdfRapRecord] = {};
    if (!ReadOnSegment(p, q, record, [](const u8 *s, i32 n, i32 b, i32 c, i32 *r) {
            return PDF_ReadRapOnLine(s, n, b, c, r) == 1;
        })) {
        return 0;
    }
    return PDF_ReadRapSignature(record + 2, value);
}

}  // namespace vexo
