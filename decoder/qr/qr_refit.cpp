// Grid re-fit: seeds from the finders, waves of window fits against tile edge points, and
// the sampling of every module at the mean of its windows' predictions.
#include "qr/qr_refit.h"

#include <cstdint>

#include "core/arena.h"
#include "core/pixel.h"
#include "qr/qr_finder.h"
#include "qr/qr_state.h"
#include "qr/qr_symbol_stages.h"
#include "toolkit/geometry_numeric.h"

namespace vexo {

// ---- Least squares.

namespace {

// Solves the 3 x 3 system m x = r by Cramer's rule; false when singular (relative to the
// size of its entries) or not finite.
bool Solve3(const f64 m[3][3], const f64 r[3], f64 x[3]) {
    // The determinant is expanded along the first row. The same expansion is repeated for each
    // unknown below, and every result is divided by this one value.
    const f64 det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The largest absolute entry sets the size the determinant is judged against. A 3 x 3
    // determinant grows with the cube of its entries, hence the cube in the test below.
    f64 scale = 0;
    for (i32 i = 0; i < 3; ++i) {
        for (i32 j = 0; j < 3; ++j) scale = m[i][j] < 0 ? (-m[i][j] > scale ? -m[i][j] : scale) : (m[i][j] > scale ? m[i][j] : scale);
    }
    // A NaN is unequal to itself, so this comparison catches one that came in through the entries.
    // A zero scale means an all-zero matrix.
    if (!(det == det) || scale <= 0) return false;
    const f64 adet = det < 0 ? -det : det;
    if (adet <= 1e-12 * scale * scale * scale) return false;
    for (i32 k = 0; k < 3; ++k) {
        // Cramer's rule: column k of a copy is replaced by the right side, and its determinant
        // over det is unknown k.
        f64 a[3][3];
        for (i32 i = 0; i < 3; ++i) {
            for (i32 j = 0; j < 3; ++j) a[i][j] = j == k ? r[i] : m[i][j];
        }
        x[k] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
               det;
        // The difference is 0 for a finite number only: infinity minus itself is NaN. Entries of x
        // before k may already be written when this fails, so callers must ignore x on false.
        if (!(x[k] - x[k] == 0)) return false;
    }
    return true;
}

}  // namespace

// Adds one point to the normal equations of value = a u + b v + c. The matrix depends on the
// positions alone, so two values (image x and y, or module column and row) share it and differ
// only in their right side.
void QR_AddPlanePoint(QR_PLANE_SUMS *s, f64 u, f64 v, f64 value0, f64 value1) {
    const f64 row[3] = {u, v, 1};
    for (i32 i = 0; i < 3; ++i) {
        for (i32 j = 0; j < 3; ++j) s->m[i][j] += row[i] * row[j];
        s->r[i][0] += row[i] * value0;
        s->r[i][1] += row[i] * value1;
    }
}

// Solves for the value chosen by k (0 or 1) and gives a, b, c of value = a u + b v + c. It needs
// at least three points that are not on one line, otherwise the matrix is singular and the answer
// is false.
bool QR_SolvePlane(const QR_PLANE_SUMS &s, i32 k, f64 out[3]) {
    const f64 r[3] = {s.r[0][k], s.r[1][k], s.r[2][k]};
    return Solve3(s.m, r, out);
}

namespace {

constexpr i32 kTile = 16;
// Bounds the local tile array of QR_FitCell. Further tiles under a window are passed over, not
// treated as an error.
constexpr i32 kMaxTilesPerWindow = 16;
constexpr i32 kNearDistance = 332;  // 1/1024 module: about a third of a module
// Marks a grid point as searched without a find. Accepted distances end at 332, so 511 cannot be a
// real one, yet a nearer point can still replace it in a later window.
constexpr i32 kGathered = 511;
// Marks a grid point not searched yet. It is above kGathered, so GatherTiles still fetches tiles
// for it.
constexpr u16 kNoDistance = 0xFFFF;
// 2^21 units per module leave 32-bit coefficients room for about 1024 modules either side of zero.
constexpr f64 kTwo21 = 2097152.0;
// Modules per window side, the same as the side of a finder pattern, so that a finder fills
// exactly one window.
constexpr i32 kWindow = 7;

QR_REFIT_STATS g_refitStats;

bool ToI32(f64 v, i32 *out) { return Num_TruncToI32(v, out); }


// The plane's coefficients in 2^-21, its constant half a boundary back; 0 when it has none
// or they outgrow 32 bits.
i32 PlaneToFixed(const QR_PLANE_SUMS &s, i32 out[3]) {
    // The plane gives boundary numbers, where module k lies between boundaries k and k + 1 and has
    // its centre at k + 0.5. Taking off the half makes the centre come out as k, the form the
    // inversion in QR_FitCellFromEdges needs.
    f64 x[3];
    if (!QR_SolvePlane(s, 0, x)) return 0;
    i32 a = 0, b = 0, c = 0;
    if (!ToI32(x[0] * kTwo21, &a) || !ToI32(x[1] * kTwo21, &b) || !ToI32((x[2] - 0.5) * kTwo21, &c)) return 0;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    return 1;
}

// The raw sums of a list's points: position, its squares and products, and their values
// (column or row), in 64 bits (16-bit points).
struct RawMoments {
    i64 x = 0, y = 0, xx = 0, xy = 0, yy = 0, w = 0, xw = 0, yw = 0;
    i32 count = 0;
};

// False on a missing point.
bool MomentsOf(const QR_EDGE_POINT *const *points, i32 count, bool column, RawMoments *m) {
    // The sums are built in a local and handed over at the end, so a missing point leaves the
    // caller's record as it was.
    RawMoments r;
    r.count = count;
    for (i32 i = 0; i < count; ++i) {
        const QR_EDGE_POINT *p = points[i];
        if (p == nullptr) return false;
        const i64 x = p->x, y = p->y, w = column ? p->column : p->row;
        r.x += x;
        r.y += y;
        r.xx += x * x;
        r.xy += x * y;
        r.yy += y * y;
        r.w += w;
        r.xw += x * w;
        r.yw += y * w;
    }
    *m = r;
    return true;
}

// The plane through the points about (cx, cy): the sums of u = x - cx and v = y - cy come
// from the raw ones by the binomial expansions, exactly (whole numbers in 64 bits).
i32 CentredFit(const RawMoments &m, i64 cx, i64 cy, i32 out[3]) {
    const i64 n = m.count;
    // Example of the expansion: x = 10 and 14 about cx = 12 gives 296 - 2 * 12 * 24 + 2 * 144 = 8,
    // the same as (-2)^2 + 2^2.
    const i64 uu = m.xx - 2 * cx * m.x + n * cx * cx;
    const i64 uv = m.xy - cy * m.x - cx * m.y + n * cx * cy;
    const i64 vv = m.yy - 2 * cy * m.y + n * cy * cy;
    const i64 su = m.x - n * cx, sv = m.y - n * cy;
    const i64 uw = m.xw - cx * m.w, vw = m.yw - cy * m.w;
    QR_PLANE_SUMS s{};
    const f64 a[3][3] = {{static_cast<f64>(uu), static_cast<f64>(uv), static_cast<f64>(su)},
                         {static_cast<f64>(uv), static_cast<f64>(vv), static_cast<f64>(sv)},
                         {static_cast<f64>(su), static_cast<f64>(sv), static_cast<f64>(n)}};
    for (i32 i = 0; i < 3; ++i)
        for (i32 j = 0; j < 3; ++j) s.m[i][j] = a[i][j];
    // Only value 0 is filled, because PlaneToFixed solves for that one alone.
    s.r[0][0] = static_cast<f64>(uw);
    s.r[1][0] = static_cast<f64>(vw);
    s.r[2][0] = static_cast<f64>(m.w);
    return PlaneToFixed(s, out);
}

// One boundary coordinate plane through the points' column (or row) values.
// With a 16-bit centre and at most a list's points the plane sums are whole numbers far
// below 2^53: summed in integers (raw, then centred) they are the floating sums
// QR_AddPlanePoint builds, exactly, without converting and multiplying every term in
// floating point. Other input (the function is exported) takes the floating sums.
i32 FitCoordinate(const QR_EDGE_POINT *const *points, i32 count, i32 cx, i32 cy, bool column, i32 out[3]) {
    if (points == nullptr || out == nullptr || count < 3) return 0;
    if (count > kQrRefitListPoints || cx < -32768 || cx > 32767 || cy < -32768 || cy > 32767) {
        QR_PLANE_SUMS s{};
        for (i32 i = 0; i < count; ++i) {
            const QR_EDGE_POINT *p = points[i];
            if (p == nullptr) return 0;
            // The second value is unused here, as PlaneToFixed reads only the first.
            QR_AddPlanePoint(&s, static_cast<f64>(p->x) - cx, static_cast<f64>(p->y) - cy, column ? p->column : p->row, 0);
        }
        return PlaneToFixed(s, out);
    }
    // Both paths centre on (cx, cy), so the constant of the plane is its value at that point, not
    // at the image origin.
    RawMoments m;
    if (!MomentsOf(points, count, column, &m)) return 0;
    return CentredFit(m, cx, cy, out);
}

// ---- Forward and inverse maps.

// Image position (1/16 pixel) of module point (2 col2 / 2, 2 row2 / 2): col2, row2 are
// doubled module indices so that boundaries (half a module before a centre) are exact.
bool MapHalf(const QR_REFIT_CELL &cell, i32 col2, i32 row2, i32 *x, i32 *y) {
    const i32 *c = cell.toImage;
    // toImage holds 1/2048 of 1/16 pixel. With modules of 8 pixels c[0] is 128 * 2048 = 262144,
    // and col2 = 7 (boundary 4, half a module before centre 4) gives 917504, which is 448 units or
    // 28 pixels after the division by 2048.
    const i64 X = (static_cast<i64>(c[0]) * col2 + static_cast<i64>(c[1]) * row2) / 2 + c[2];
    const i64 Y = (static_cast<i64>(c[3]) * col2 + static_cast<i64>(c[4]) * row2) / 2 + c[5];
    const i64 px = X / 2048, py = Y / 2048;
    if (!Num_FitsI32(px) || !Num_FitsI32(py)) return false;
    *x = static_cast<i32>(px);
    *y = static_cast<i32>(py);
    return true;
}

// Boundary coordinates (times 2^21) of an image point.
void ToModule(const QR_REFIT_CELL &cell, i32 x, i32 y, i64 *u, i64 *v) {
    const i32 *d = cell.toModule;
    // toModule is relative to the cell's mean point, unlike toImage, whose constant already
    // includes it. The two maps and the mean must therefore be replaced together.
    const i64 dx = x - cell.meanX, dy = y - cell.meanY;
    *u = d[0] * dx + d[1] * dy + d[2];
    *v = d[3] * dx + d[4] * dy + d[5];
}

// ---- Work memory of one re-fit.

struct Work {
    i32 n;
    i32 m;  // window positions per side
    QR_REFIT_CELL *cells;
    QR_GRID_POINT *grid;
    QR_TILE_TABLE table;
    i64 *sums;  // per module: sum X, sum Y, count
    i16 *lists[2];
    // Raw addresses as the allocator gave them, needed for Mem_Free because Take hands out shifted
    // ones. TakeBlocks uses seven of the eight entries, so adding blocks means checking this size.
    u8 *blocks[8];
    i32 blockCount;
};

// The arena aligns blocks to 4 bytes; records with pointers and 64-bit sums want 8.
u8 *Take(Work *w, i64 bytes) {
    // The upper limit keeps the size, with 8 bytes added for the shift, within 32 bits.
    if (bytes <= 0 || bytes > 0x7FFFFFF0 - 8) return nullptr;
    u8 *p = Mem_Alloc(static_cast<i32>(bytes + 8));
    if (p == nullptr) return nullptr;
    w->blocks[w->blockCount++] = p;
    // Moves up to the next multiple of 8: an address ending in 4 moves by 4, one that is already
    // aligned by 0.
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return p + ((8 - (a & 7)) & 7);
}

// Copies the table's counters to the statistics, then frees the blocks, last one first. Every way
// out of QR_RefitGrid after TakeBlocks goes through here, also when only some blocks were
// obtained.
void Release(Work *w) {
    g_refitStats.tilesScanned = w->table.scanned;
    g_refitStats.poolPoints = w->table.used;
    for (i32 k = w->blockCount - 1; k >= 0; --k) Mem_Free(w->blocks[k]);
    w->blockCount = 0;
}

// Takes all blocks of one re-fit and checks them together at the end, so a failure in the middle
// leaves the blocks already taken on the list for Release. w->n and w->m must be set before.
bool TakeBlocks(Work *w) {
    const i64 cells = static_cast<i64>(w->m) * w->m;
    const i64 points = static_cast<i64>(w->n + 1) * (w->n + 1);
    // Whole tiles only: the division drops a partial last column or row, and an image under 16
    // pixels in either direction has no tiles, which makes the re-fit fail.
    w->table.columns = g_image.width / kTile;
    w->table.rows = g_image.height / kTile;
    const i64 tiles = static_cast<i64>(w->table.columns) * w->table.rows;
    w->cells = reinterpret_cast<QR_REFIT_CELL *>(Take(w, cells * static_cast<i64>(sizeof(QR_REFIT_CELL))));
    w->grid = reinterpret_cast<QR_GRID_POINT *>(Take(w, points * static_cast<i64>(sizeof(QR_GRID_POINT))));
    w->table.tiles = tiles > 0 ? reinterpret_cast<QR_TILE *>(Take(w, tiles * static_cast<i64>(sizeof(QR_TILE)))) : nullptr;
    w->table.pool = reinterpret_cast<QR_EDGE_POINT *>(Take(w, kQrRefitPoolPoints * static_cast<i64>(sizeof(QR_EDGE_POINT))));
    w->sums = reinterpret_cast<i64 *>(Take(w, static_cast<i64>(w->n) * w->n * 3 * static_cast<i64>(sizeof(i64))));
    // Two numbers, column and row, per window position. RunWaves stops adding at m * m entries to
    // stay inside.
    w->lists[0] = reinterpret_cast<i16 *>(Take(w, cells * 2 * static_cast<i64>(sizeof(i16))));
    w->lists[1] = reinterpret_cast<i16 *>(Take(w, cells * 2 * static_cast<i64>(sizeof(i16))));
    ARENA_STATS stats{};
    Mem_GetStats(&stats);
    g_refitStats.arenaBytes = stats.used;
    return w->cells != nullptr && w->grid != nullptr && w->table.tiles != nullptr && w->table.pool != nullptr &&
           w->sums != nullptr && w->lists[0] != nullptr && w->lists[1] != nullptr;
}

// ---- One window.

struct PointLists {
    const QR_EDGE_POINT *column[kQrRefitListPoints];
    const QR_EDGE_POINT *row[kQrRefitListPoints];
    i32 columns;
    i32 rows;
};

// Gathers the tiles under the window's modules that still need points; false when a scan
// failed.
bool GatherTiles(Work *w, const QR_REFIT_CELL &cell, i32 c0, i32 r0, QR_TILE **tiles, i32 *count) {
    const i32 stride = w->n + 1;
    *count = 0;
    for (i32 row = r0; row < r0 + kWindow; ++row) {
        for (i32 col = c0; col < c0 + kWindow; ++col) {
            const QR_GRID_POINT &gp = w->grid[row * stride + col];
            // Both boundaries of this grid point have been found or searched for, so it asks for
            // no tile. The tile may still come in through another module of the window.
            if (gp.columnDistance <= kGathered && gp.rowDistance <= kGathered) continue;
            i32 x = 0, y = 0;
            if (!MapHalf(cell, 2 * col, 2 * row, &x, &y) || x + 8 < 0 || y + 8 < 0) continue;
            // Positions are in 1/16 pixel, so a 16-pixel tile is 256 units and the added 8 rounds
            // to the nearest pixel: 247 gives tile 0, 248 gives tile 1.
            const i32 tx = (x + 8) / 256, ty = (y + 8) / 256;
            // Only tiles of the table: a partial last tile column or row has no entry.
            if (tx >= w->table.columns || ty >= w->table.rows) continue;
            QR_TILE *tile = &w->table.tiles[ty * w->table.columns + tx];
            bool seen = false;
            for (i32 k = 0; k < *count; ++k) seen = seen || tiles[k] == tile;
            if (seen || *count == kMaxTilesPerWindow) continue;
            // A tile is scanned once per re-fit, by the first window that needs it. Later windows
            // reuse its points, including the row or column kind chosen with that first window's
            // map.
            if (tile->points == nullptr && QR_CollectTileEdges(&cell, tx, ty, &w->table) < 0) return false;
            tiles[(*count)++] = tile;
        }
    }
    return true;
}

// Offers every free point of the tiles to its nearest boundary of the window.
void AssignPoints(Work *w, const QR_REFIT_CELL &cell, i32 c0, i32 r0, QR_TILE *const *tiles, i32 count) {
    const i32 stride = w->n + 1;
    const i32 c1 = c0 + kWindow - 1, r1 = r0 + kWindow - 1;
    for (i32 k = 0; k < count; ++k) {
        for (i32 i = 0; i < tiles[k]->count; ++i) {
            QR_EDGE_POINT *p = &tiles[k]->points[i];
            // Points already tied to a boundary by an earlier window have flag 0 and keep that
            // boundary.
            if (p->flag != 1) continue;
            i64 u = 0, v = 0;
            ToModule(cell, p->x, p->y, &u, &v);
            // Until a point is tied to a boundary, 254 in one field tells which coordinate it
            // measures: in row for a boundary between rows, in column for one between columns.
            const bool rowEdge = p->row == 254;
            const i64 along = rowEdge ? u >> 21 : v >> 21;
            const i64 across = rowEdge ? v : u;
            // Rounds to the nearest boundary and takes the rest in 1/1024 module. A position of
            // 3.25 modules is 6815744, which gives b = 3 and d = 256, accepted; 3.4 would leave
            // about 409 and be dropped.
            const i64 b = (across + (1 << 20)) >> 21;
            const i64 d = (across - (b << 21)) >> 11;
            const i64 dist = d < 0 ? -d : d;
            if (dist > kNearDistance) continue;
            if (rowEdge) {
                // Along the edge there are seven modules, across it eight boundaries, hence the
                // extra 1 for b only.
                if (along < c0 || along > c1 || b < r0 || b > r1 + 1) continue;
                QR_GRID_POINT &gp = w->grid[b * stride + along];
                if (dist < gp.rowDistance) gp.rowEdge = p, gp.rowDistance = static_cast<u16>(dist);
            } else if (p->column == 254) {
                if (along < r0 || along > r1 || b < c0 || b > c1 + 1) continue;
                QR_GRID_POINT &gp = w->grid[along * stride + b];
                if (dist < gp.columnDistance) gp.columnEdge = p, gp.columnDistance = static_cast<u16>(dist);
            }
        }
    }
}

// Refines one window's map. The map in the cell predicts the four corners and sorts the edge
// points to boundaries; the fit through both then replaces it. Answers the score, at least 1, or
// -1 when a corner leaves 16 bits or a tile scan fails. A fit that fails keeps the old map with
// score 1, so the wave can still pass it on.
i32 QR_FitCell(Work *w, i32 c0, i32 r0, QR_REFIT_CELL *cell) {
    const i32 stride = w->n + 1;
    const i32 c1 = c0 + kWindow - 1, r1 = r0 + kWindow - 1;
    // Shared by all calls and refilled in each. It holds pointers to the local anchors, so its
    // contents mean nothing after the return.
    static PointLists lists;
    QR_EDGE_POINT anchors[4];
    lists.columns = lists.rows = 0;
    // The window's outer corners as boundary numbers. Boundary b lies at module coordinate b -
    // 0.5, which is 2 b - 1 in the doubled form MapHalf takes.
    const i32 bc[4] = {c0, c1 + 1, c0, c1 + 1};
    const i32 br[4] = {r0, r0, r1 + 1, r1 + 1};
    for (i32 k = 0; k < 4; ++k) {
        i32 x = 0, y = 0;
        if (!MapHalf(*cell, 2 * bc[k] - 1, 2 * br[k] - 1, &x, &y) || x < -32768 || x > 32767 || y < -32768 || y > 32767) {
            return -1;
        }
        // The corners go into both lists as points of the old map. They give each fit its minimum
        // of three points even when no edge was found, and they hold the new map near the old one
        // where edges are few.
        anchors[k] = {static_cast<i16>(x), static_cast<i16>(y), 0, static_cast<u8>(bc[k]), static_cast<u8>(br[k])};
        lists.column[lists.columns++] = &anchors[k];
        lists.row[lists.rows++] = &anchors[k];
    }
    QR_TILE *tiles[kMaxTilesPerWindow];
    i32 tileCount = 0;
    if (!GatherTiles(w, *cell, c0, r0, tiles, &tileCount)) return -1;
    AssignPoints(w, *cell, c0, r0, tiles, tileCount);
    // Each edge adds 512 less its distance, so between 180 and 512: more edges and closer ones
    // both raise the score.
    i64 score = 0;
    for (i32 row = r0; row <= r1 + 1; ++row) {
        for (i32 col = c0; col <= c1 + 1; ++col) {
            // The window's grid also holds edges found by earlier windows. They are used again
            // here, which ties neighbouring fits to the same points.
            QR_GRID_POINT &gp = w->grid[row * stride + col];
            if (lists.columns == kQrRefitListPoints || lists.rows == kQrRefitListPoints) break;
            if (gp.columnEdge != nullptr) {
                // From here on the fields hold the boundary numbers the fits read as values, no
                // longer the kind marks. Clearing the flag keeps AssignPoints from offering the
                // point to another boundary.
                gp.columnEdge->column = static_cast<u8>(col);
                gp.columnEdge->row = static_cast<u8>(row);
                gp.columnEdge->flag = 0;
                lists.column[lists.columns++] = gp.columnEdge;
                score += 512 - gp.columnDistance;
            }
            if (gp.rowEdge != nullptr && lists.rows < kQrRefitListPoints) {
                gp.rowEdge->column = static_cast<u8>(col);
                gp.rowEdge->row = static_cast<u8>(row);
                gp.rowEdge->flag = 0;
                lists.row[lists.rows++] = gp.rowEdge;
                score += 512 - gp.rowDistance;
            }
        }
    }
    // Only the inner grid points are closed. Those on the rim border modules outside this window,
    // so a neighbouring window may still have to fetch tiles for them.
    for (i32 row = r0 + 1; row <= r1; ++row) {
        for (i32 col = c0 + 1; col <= c1; ++col) {
            QR_GRID_POINT &gp = w->grid[row * stride + col];
            if (gp.columnDistance > kGathered) gp.columnDistance = kGathered;
            if (gp.rowDistance > kGathered) gp.rowDistance = kGathered;
        }
    }
    // QR_FitCellFromEdges writes to the cell only on success, so the anchors' map survives a
    // failure.
    if (QR_FitCellFromEdges(lists.column, lists.columns, lists.row, lists.rows, cell) != 1) score = 1;
    // The support of up to 2 x 1,024 points outgrows the 16-bit field: saturate.
    cell->score = static_cast<u16>(score > 0xFFFF ? 0xFFFF : (score < 1 ? 1 : score));
    return cell->score;
}

// ---- Seeds and waves.

struct Seed {
    i32 pattern;  // index into the candidate's patterns
    i32 windowCol, windowRow;
    GEO_POINT module[4];
    u8 mark;
};

// Gives a finder's window its first map from the four finder corners. The mark is copied on with
// the map in RunWaves, so a window shows which finder its map descends from.
bool SeedWindow(Work *w, const QR_FINDER_PATTERN &p, const Seed &s) {
    QR_REFIT_CELL *cell = &w->cells[s.windowRow * w->m + s.windowCol];
    if (QR_FitCellFromFinder(s.module, p.corners, 4, cell) != 1) return false;
    cell->seed = s.mark;
    return true;
}

// Lists the finders a candidate type offers as starting windows: bottom left, top left, top right,
// each with the module coordinates of its corners. The module points must stay in the same order
// as the pattern's image corners, as they are paired by index.
i32 Seeds(i32 type, i32 n, Seed out[3]) {
    if (type == 0) return 0;
    i32 count = 0;
    // Window row n - 7 is the last position: for n = 21 it covers rows 14 to 20.
    out[count++] = {0, 0, n - 7, {{0, n - 1}, {0, n - 7}, {6, n - 7}, {6, n - 1}}, 1};
    if (type == kQrCandidateThree || type == kQrCandidateSide) {
        out[count++] = {1, 0, 0, {{0, 0}, {6, 0}, {6, 6}, {0, 6}}, 2};
    }
    // A diagonal pair arrives as two patterns: its top-right finder is the second.
    if (type == kQrCandidateThree || type == kQrCandidateDiagonal) {
        out[count++] = {type == kQrCandidateDiagonal ? 1 : 2, n - 7, 0, {{n - 1, 0}, {n - 1, 6}, {n - 7, 6}, {n - 7, 0}}, 3};
    }
    return count;
}

// Spreads the maps outward from the seeds. Each wave fits the windows in one list and writes their
// untouched neighbours to the other, after which the lists swap. False as soon as a window cannot
// be fitted.
bool RunWaves(Work *w, i32 firstCount) {
    const i32 m = w->m;
    i32 current = 0, count = firstCount;
    // One seed in a corner needs at most 2 (m - 1) steps to the opposite corner, for n = 21 that
    // is 28, so a bound of 2 n = 42 waves is enough to reach it.
    for (i32 wave = 0; wave < 2 * w->n && count > 0; ++wave) {
        const i16 *list = w->lists[current];
        i16 *next = w->lists[1 - current];
        i32 nextCount = 0;
        for (i32 k = 0; k < count; ++k) {
            const i32 c = list[2 * k], r = list[2 * k + 1];
            QR_REFIT_CELL *cell = &w->cells[r * m + c];
            if (QR_FitCell(w, c, r, cell) < 0) return false;
            // Must be set before the neighbours are handled: the copy below carries state 2 with
            // it, which marks the neighbour as taken and keeps it from being listed twice.
            cell->state = 2;
            const i32 nc[4] = {c, c, c + 1, c - 1};
            const i32 nr[4] = {r + 1, r - 1, r, r};
            for (i32 j = 0; j < 4; ++j) {
                if (nc[j] < 0 || nr[j] < 0 || nc[j] >= m || nr[j] >= m) continue;
                QR_REFIT_CELL *other = &w->cells[nr[j] * m + nc[j]];
                if (other->state == 2 || other->score >= cell->score || nextCount >= m * m) continue;
                *other = *cell;
                next[2 * nextCount] = static_cast<i16>(nc[j]);
                next[2 * nextCount + 1] = static_cast<i16>(nr[j]);
                ++nextCount;
            }
        }
        current = 1 - current;
        count = nextCount;
    }
    return true;
}

// Adds up, for every module, the positions predicted by the windows covering it and samples the
// image at their mean. A corner module has one such window, an inner one up to 49, so the error of
// a single fit is spread out.
void SampleModules(Work *w, u8 *grey) {
    const i32 n = w->n, m = w->m;
    for (i32 i = 0; i < 3 * n * n; ++i) w->sums[i] = 0;
    for (i32 r = 0; r < m; ++r) {
        for (i32 c = 0; c < m; ++c) {
            const QR_REFIT_CELL &cell = w->cells[r * m + c];
            // State 0 means no wave reached the window, so its map is not filled.
            if (cell.state == 0) continue;
            for (i32 j = 0; j < kWindow; ++j) {
                for (i32 i = 0; i < kWindow; ++i) {
                    i64 *s = &w->sums[3 * ((r + j) * n + c + i)];
                    // Module indices go in without a half, because toImage maps index k to the
                    // centre of module k. The sums stay in 1/2048 units to avoid rounding each
                    // prediction.
                    s[0] += static_cast<i64>(cell.toImage[0]) * (c + i) + static_cast<i64>(cell.toImage[1]) * (r + j) + cell.toImage[2];
                    s[1] += static_cast<i64>(cell.toImage[3]) * (c + i) + static_cast<i64>(cell.toImage[4]) * (r + j) + cell.toImage[5];
                    s[2] += 1;
                }
            }
        }
    }
    for (i32 k = 0; k < n * n; ++k) {
        const i64 *s = &w->sums[3 * k];
        if (s[2] == 0) {
            grey[k] = 0;
            continue;
        }
        // One division takes both the mean and the 2048 scale, so rounding happens once.
        const i64 x = s[0] / (s[2] * 2048), y = s[1] / (s[2] * 2048);
        if (!Num_FitsI32(x) || !Num_FitsI32(y) || g_frame.sampleBilinear == nullptr) {
            grey[k] = 0;
            continue;
        }
        grey[k] = static_cast<u8>(g_frame.sampleBilinear(static_cast<i32>(x), static_cast<i32>(y), 0));
    }
    // The symbol read through this grid reports its own corner modules, not those of the
    // whole-symbol fit that failed before it.
    const i32 cornerModules[4] = {0, n - 1, (n - 1) * n, n * n - 1};
    // Filled aside and stored only when all four corners are known, so the result never mixes old
    // and new corners.
    REGION_QUAD quad{};
    for (i32 k = 0; k < 4; ++k) {
        const i64 *s = &w->sums[3 * cornerModules[k]];
        if (s[2] == 0) return;
        const i64 x = s[0] / (s[2] * 2048), y = s[1] / (s[2] * 2048);
        if (!Num_FitsI32(x) || !Num_FitsI32(y)) return;
        // From 1/16 pixel to whole pixels.
        quad.c[k] = {static_cast<i32>(x) >> 4, static_cast<i32>(y) >> 4};
    }
    g_qrResult.corners = quad;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void QR_GetRefitStats(QR_REFIT_STATS *out) {
    if (out != nullptr) *out = g_refitStats;
}

// Fits both maps of a cell from matching module and image points: module to image directly, image
// to module about the rounded mean of the image points. On 0 the cell is unchanged; on success its
// score, seed and state are kept.
i32 QR_FitCellFromFinder(const GEO_POINT *modulePoints, const GEO_POINT *imagePoints, i32 count, QR_REFIT_CELL *cell) {
    if (modulePoints == nullptr || imagePoints == nullptr || cell == nullptr || count < 3) return 0;
    const f64 idx = imagePoints[1].x - imagePoints[0].x, idy = imagePoints[1].y - imagePoints[0].y;
    const f64 mdx = modulePoints[1].x - modulePoints[0].x, mdy = modulePoints[1].y - modulePoints[0].y;
    // Refuses a finder with less than 2 pixels per module, judged by its first side. Image points
    // are in 1/16 pixel, so 2 pixels are 32 units, squared 1024; a side of 6 modules must be at
    // least 192 units long.
    if (idx * idx + idy * idy < 1024.0 * (mdx * mdx + mdy * mdy)) return 0;
    f64 mx = 0, my = 0;
    for (i32 i = 0; i < count; ++i) {
        mx += imagePoints[i].x;
        my += imagePoints[i].y;
    }
    // Rounds half away from zero. The mean must be whole because the cell stores it in 16 bits and
    // ToModule subtracts exactly that value.
    mx = static_cast<f64>(Num_SatTruncI32(mx / count + (mx < 0 ? -0.5 : 0.5)));
    my = static_cast<f64>(Num_SatTruncI32(my / count + (my < 0 ? -0.5 : 0.5)));
    QR_PLANE_SUMS forward{}, inverse{};
    for (i32 i = 0; i < count; ++i) {
        QR_AddPlanePoint(&forward, modulePoints[i].x, modulePoints[i].y, imagePoints[i].x, imagePoints[i].y);
        // The added half turns module centres into boundary coordinates, so that ToModule's whole
        // part is the module index.
        QR_AddPlanePoint(&inverse, imagePoints[i].x - mx, imagePoints[i].y - my, modulePoints[i].x + 0.5, modulePoints[i].y + 0.5);
    }
    f64 fx[3], fy[3], iu[3], iv[3];
    if (!QR_SolvePlane(forward, 0, fx) || !QR_SolvePlane(forward, 1, fy) || !QR_SolvePlane(inverse, 0, iu) || !QR_SolvePlane(inverse, 1, iv)) {
        return 0;
    }
    QR_REFIT_CELL c = *cell;
    const f64 img[6] = {fx[0], fx[1], fx[2], fy[0], fy[1], fy[2]};
    const f64 mod[6] = {iu[0], iu[1], iu[2], iv[0], iv[1], iv[2]};
    for (i32 k = 0; k < 6; ++k) {
        if (!ToI32(img[k] * 2048.0, &c.toImage[k]) || !ToI32(mod[k] * kTwo21, &c.toModule[k])) return 0;
    }
    if (mx < -32768 || mx > 32767 || my < -32768 || my > 32767) return 0;
    c.meanX = static_cast<i16>(mx);
    c.meanY = static_cast<i16>(my);
    *cell = c;
    return 1;
}

i32 QR_FitColumnCoordinate(const QR_EDGE_POINT *const *points, i32 count, i32 cx, i32 cy, i32 out[3]) {
    return FitCoordinate(points, count, cx, cy, true, out);
}

i32 QR_FitRowCoordinate(const QR_EDGE_POINT *const *points, i32 count, i32 cx, i32 cy, i32 out[3]) {
    return FitCoordinate(points, count, cx, cy, false, out);
}

// Fits the boundary column and row as planes over the image, then inverts the pair algebraically
// for the way back, so the two maps agree up to rounding. Both lists share one centre. Answers 0
// for fewer than three points in a list, points on one line, or a result that outgrows its field.
i32 QR_FitCellFromEdges(const QR_EDGE_POINT *const *columnPoints, i32 columnCount, const QR_EDGE_POINT *const *rowPoints,
                        i32 rowCount, QR_REFIT_CELL *cell) {
    if (cell == nullptr || columnPoints == nullptr || rowPoints == nullptr || columnCount <= 0 || rowCount <= 0) return 0;
    if (columnCount < 3 || rowCount < 3) return 0;
    // Each list is walked once: its raw sums give the centre and, for lists a window gathers,
    // both fits about it.
    RawMoments mc, mr;
    if (!MomentsOf(columnPoints, columnCount, true, &mc) || !MomentsOf(rowPoints, rowCount, false, &mr)) return 0;
    const i64 sx = mc.x + mr.x, sy = mc.y + mr.y;
    const i64 total = columnCount + rowCount;
    // Rounded mean, half away from zero: a sum of 21 over 6 points gives (42 + 6) / 12 = 4, and
    // -21 gives -4.
    const i32 cx = static_cast<i32>((2 * sx + (sx < 0 ? -total : total)) / (2 * total));
    const i32 cy = static_cast<i32>((2 * sy + (sy < 0 ? -total : total)) / (2 * total));
    // A centre outside 16 bits is refused below whatever the fits give.
    if (cx < -32768 || cx > 32767 || cy < -32768 || cy > 32767) return 0;
    i32 col[3], row[3];
    if (columnCount <= kQrRefitListPoints && rowCount <= kQrRefitListPoints) {
        if (CentredFit(mc, cx, cy, col) != 1 || CentredFit(mr, cx, cy, row) != 1) return 0;
    } else if (QR_FitColumnCoordinate(columnPoints, columnCount, cx, cy, col) != 1 ||
               QR_FitRowCoordinate(rowPoints, rowCount, cx, cy, row) != 1) {
        return 0;
    }
    // With dx, dy from the centre, column = e dx + g dy + s and row = h dx + f dy + t, both in
    // 2^-21 module.
    const i64 e = col[0], g = col[1], s = col[2], h = row[0], f = row[1], t = row[2];
    bool ok = true;
    // Zero when the column and row directions are parallel, in which case no way back exists.
    const i64 D = Chk_Sub(Chk_Mul(e, f, &ok), Chk_Mul(g, h, &ok), &ok);
    if (!ok || D == 0) return 0;
    // 2^21 from the module scale times 2^11 from the image scale. With 8-pixel modules e = f =
    // 16384 and g = h = 0, so D = 2^28 and img[0] = 2^32 * 2^14 / 2^28 = 262144, which is 128
    // units times 2048.
    const i64 two32 = i64{1} << 32;
    i64 img[6];
    img[0] = Chk_Div(Chk_Mul(two32, f, &ok), D, &ok);
    img[1] = Chk_Div(Chk_Mul(two32, -g, &ok), D, &ok);
    // The solution for module (0, 0) is relative to the centre, so the centre is added back in the
    // same 1/2048 units.
    img[2] = Chk_Add(Chk_Div(Chk_Mul(2048, Chk_Sub(Chk_Mul(g, t, &ok), Chk_Mul(f, s, &ok), &ok), &ok), D, &ok), 2048 * static_cast<i64>(cx), &ok);
    img[3] = Chk_Div(Chk_Mul(two32, -h, &ok), D, &ok);
    img[4] = Chk_Div(Chk_Mul(two32, e, &ok), D, &ok);
    img[5] = Chk_Add(Chk_Div(Chk_Mul(2048, Chk_Sub(Chk_Mul(h, s, &ok), Chk_Mul(e, t, &ok), &ok), &ok), D, &ok), 2048 * static_cast<i64>(cy), &ok);
    // Puts back the half boundary that PlaneToFixed took off, since ToModule works in boundary
    // coordinates.
    const i64 mod[6] = {e, g, s + (1 << 20), h, f, t + (1 << 20)};
    if (!ok || cx < -32768 || cx > 32767 || cy < -32768 || cy > 32767) return 0;
    for (i32 k = 0; k < 6; ++k) {
        if (!Num_FitsI32(img[k]) || !Num_FitsI32(mod[k])) return 0;
    }
    // Nothing is written before every check has passed; QR_FitCell relies on this to keep the old
    // map.
    for (i32 k = 0; k < 6; ++k) {
        cell->toImage[k] = static_cast<i32>(img[k]);
        cell->toModule[k] = static_cast<i32>(mod[k]);
    }
    cell->meanX = static_cast<i16>(cx);
    cell->meanY = static_cast<i16>(cy);
    return 1;
}

// Stricter form that wants four points in each list. Three points fix a plane exactly, so only
// from the fourth on can the fit even out an error.
i32 QR_FitCellFromEdgesChecked(const QR_EDGE_POINT *const *columnPoints, i32 columnCount,
                               const QR_EDGE_POINT *const *rowPoints, i32 rowCount, QR_REFIT_CELL *cell) {
    if (columnCount < 4 || rowCount < 4) return 0;
    return QR_FitCellFromEdges(columnPoints, columnCount, rowPoints, rowCount, cell);
}

// Gives each tile a local brightness, the highest value on its two diagonals, widened to the 3 x 3
// tiles around it, and resets the table. It must run before the first tile is collected: a null
// points field is what marks a tile as not scanned.
i32 QR_BuildTileMaxima(QR_TILE_TABLE *table) {
    if (table == nullptr || table->tiles == nullptr) return 0;
    const i32 tc = table->columns, tr = table->rows;
    if (tc <= 0 || tr <= 0 || g_image.data == nullptr || tc * kTile > g_image.width || tr * kTile > g_image.height) return 0;
    const u8 *img = g_image.data;
    const i64 w = g_image.width;
    for (i32 ty = 0; ty < tr; ++ty) {
        for (i32 tx = 0; tx < tc; ++tx) {
            u16 hi = 0;
            // The diagonals take 32 of the 256 pixels and cross every row and column of the tile.
            for (i32 i = 0; i < kTile; ++i) {
                const i64 y = static_cast<i64>(ty) * kTile + i;
                const u8 a = img[y * w + tx * kTile + i];
                const u8 b = img[y * w + tx * kTile + 15 - i];
                hi = a > hi ? a : hi;
                hi = b > hi ? b : hi;
            }
            QR_TILE &t = table->tiles[ty * tc + tx];
            t.brightness = hi;
            t.count = 0;
            t.points = nullptr;
        }
    }
    // 3 x 3 dilation, rows then columns; the maxima of the row pass go to `count` meanwhile.
    for (i32 ty = 0; ty < tr; ++ty) {
        for (i32 tx = 0; tx < tc; ++tx) {
            u16 hi = 0;
            for (i32 d = -1; d <= 1; ++d) {
                if (tx + d >= 0 && tx + d < tc) hi = table->tiles[ty * tc + tx + d].brightness > hi ? table->tiles[ty * tc + tx + d].brightness : hi;
            }
            table->tiles[ty * tc + tx].count = static_cast<i16>(hi);
        }
    }
    for (i32 ty = 0; ty < tr; ++ty) {
        for (i32 tx = 0; tx < tc; ++tx) {
            i16 hi = 0;
            for (i32 d = -1; d <= 1; ++d) {
                if (ty + d >= 0 && ty + d < tr) hi = table->tiles[(ty + d) * tc + tx].count > hi ? table->tiles[(ty + d) * tc + tx].count : hi;
            }
            table->tiles[ty * tc + tx].brightness = static_cast<u16>(hi);
        }
    }
    // Removes the maxima kept here during the passes, as the field counts edge points from now on.
    for (i32 k = 0; k < tc * tr; ++k) table->tiles[k].count = 0;
    table->used = 0;
    table->scanned = 0;
    return 1;
}

i32 QR_CollectTileEdges(const QR_REFIT_CELL *cell, i32 tx, i32 ty, QR_TILE_TABLE *table) {
    if (cell == nullptr || table == nullptr || table->tiles == nullptr || table->pool == nullptr) return -1;
    if (tx <= 0 || ty <= 0 || tx >= table->columns || ty >= table->rows) return -1;
    QR_TILE &tile = table->tiles[ty * table->columns + tx];
    // Set before the pool is checked, so that even a tile met with a full pool counts as scanned,
    // with no points, and is not tried again.
    tile.points = table->pool + table->used;
    tile.count = 0;
    ++table->scanned;
    if (table->used >= kQrRefitPoolPoints) return 0;
    // One extra pixel on each side, so that pixels on the tile's rim have neighbours for the
    // maximum test.
    constexpr i32 kSpan = kTile + 2;
    i32 gx[kSpan][kSpan], gy[kSpan][kSpan];
    i64 g[kSpan][kSpan];
    const i32 x0 = kTile * tx - 1, y0 = kTile * ty - 1;
    const i32 w = g_image.width, h = g_image.height;
    const u8 *img = g_image.data;
    auto p = [&](i32 x, i32 y) -> i32 { return img[static_cast<i64>(y) * w + x]; };
    for (i32 j = 0; j < kSpan; ++j) {
        for (i32 i = 0; i < kSpan; ++i) {
            const i32 x = x0 + i, y = y0 + j;
            // Marks a place without a gradient. It fails the threshold itself, and as a neighbour
            // it never beats a real value.
            g[j][i] = -1;
            // Gradients only where the pixel and its right and lower neighbours exist.
            if (x < 0 || y < 0 || x + 1 >= w || y + 1 >= h) continue;
            gx[j][i] = p(x + 1, y) + p(x + 1, y + 1) - p(x, y) - p(x, y + 1);
            gy[j][i] = p(x, y + 1) + p(x + 1, y + 1) - p(x, y) - p(x + 1, y);
            g[j][i] = static_cast<i64>(gx[j][i]) * gx[j][i] + static_cast<i64>(gy[j][i]) * gy[j][i];
        }
    }
    const i64 b = tile.brightness;
    const f64 d0 = cell->toModule[0], d1 = cell->toModule[1], d3 = cell->toModule[3], d4 = cell->toModule[4];
    for (i32 j = 1; j < kSpan - 1; ++j) {
        for (i32 i = 1; i < kSpan - 1; ++i) {
            const i64 v = g[j][i];
            // The gradient must exceed a quarter of the local brightness and be at least 4. At
            // brightness 200 the square must be above 2500, a gradient over 50.
            if (v < 16 || 16 * v <= b * b) continue;
            const i32 ax = gx[j][i] < 0 ? -gx[j][i] : gx[j][i];
            const i32 ay = gy[j][i] < 0 ? -gy[j][i] : gy[j][i];
            // Keeps only crests: the value is compared with both neighbours along the axis nearer
            // the gradient and with both on the diagonal the gradient leans to. Equal neighbours
            // do not suppress each other.
            const i64 n1 = ay < ax ? g[j][i - 1] : g[j - 1][i];
            const i64 n2 = ay < ax ? g[j][i + 1] : g[j + 1][i];
            const bool same = (gx[j][i] < 0) == (gy[j][i] < 0);
            const i64 n3 = same ? g[j + 1][i + 1] : g[j - 1][i + 1];
            const i64 n4 = same ? g[j - 1][i - 1] : g[j + 1][i - 1];
            if (v < n1 || v < n2 || v < n3 || v < n4) continue;
            const f64 fx = gx[j][i], fy = gy[j][i];
            const f64 len = fx * fx + fy * fy;
            // Cross products of the gradient with the directions in which row and column grow on
            // the image. A small one means the edge runs between two rows or two columns.
            const f64 rowCross = fx * d4 - fy * d3, colCross = fx * d1 - fy * d0;
            u8 column = 0, row = 0;
            // Twice the squared sine below 1 means within 45 degrees. Rows are tested first, so
            // they win where a skewed map would allow both; a gradient near neither direction is
            // dropped.
            if (2 * rowCross * rowCross < (d3 * d3 + d4 * d4) * len) {
                column = 255, row = 254;
            } else if (2 * colCross * colCross < (d0 * d0 + d1 * d1) * len) {
                column = 254, row = 255;
            } else {
                continue;
            }
            const i32 x = x0 + i, y = y0 + j;
            // The fields are 16 bits wide: pixel 2047 gives 32760 and fits, 2048 gives 32776 and
            // is left out.
            if (16 * x + 8 > 32767 || 16 * y + 8 > 32767) continue;
            // The gradient comes from a 2 x 2 block, so the point lies half a pixel, 8 units,
            // beyond its first pixel. Flag 1 marks it free for AssignPoints.
            table->pool[table->used++] = {static_cast<i16>(16 * x + 8), static_cast<i16>(16 * y + 8), 1, column, row};
            ++tile.count;
            if (table->used == kQrRefitPoolPoints) return tile.count;
        }
    }
    return tile.count;
}

// Rebuilds the module grid of a symbol: takes memory, seeds windows at the finders, spreads and
// refines them over the tile edges, then samples every module. greyMatrix takes dimension x
// dimension values and is written only when all earlier steps succeeded; otherwise the answer is
// 0.
int QR_RefitGrid(const QR_FINDER_PATTERN patterns[3], i32 type, i32 dimension, u8 *greyMatrix, i32 tiles) {
    (void)tiles;
    if (dimension < kQrMinDimension || dimension > kQrRefitMaxDimension || patterns == nullptr || greyMatrix == nullptr) return 0;
    Work w{};
    w.n = dimension;
    // A window of 7 modules has n - 6 positions per side: 15 for n = 21.
    w.m = dimension - 6;
    if (!TakeBlocks(&w)) {
        Release(&w);
        return 0;
    }
    // Clears state and score, on which RunWaves and SampleModules depend, before any seed is
    // written.
    for (i32 k = 0; k < w.m * w.m; ++k) w.cells[k] = QR_REFIT_CELL{};
    Seed seeds[3];
    const i32 seedCount = Seeds(type, w.n, seeds);
    i32 listed = 0;
    for (i32 k = 0; k < seedCount; ++k) {
        if (!SeedWindow(&w, patterns[seeds[k].pattern], seeds[k])) {
            Release(&w);
            return 0;
        }
        // The seeds form the first wave's list, as pairs of column and row.
        w.lists[0][2 * listed] = static_cast<i16>(seeds[k].windowCol);
        w.lists[0][2 * listed + 1] = static_cast<i16>(seeds[k].windowRow);
        ++listed;
    }
    // No edges yet and every boundary open, so the first windows fetch their tiles.
    for (i32 k = 0; k < (w.n + 1) * (w.n + 1); ++k) w.grid[k] = {nullptr, nullptr, kNoDistance, kNoDistance};
    if (QR_BuildTileMaxima(&w.table) != 1 || !RunWaves(&w, listed)) {
        Release(&w);
        return 0;
    }
    SampleModules(&w, greyMatrix);
    Release(&w);
    return 1;
}

}  // namespace vexo
