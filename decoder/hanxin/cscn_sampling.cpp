// The module grid of each candidate version: reference cells placed in module coordinates,
// missing cells completed, the grid mapped into the image square by square (or with one
// perspective), one grey value sampled per module, binarised and handed to the symbol decoder.
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_tables.h"
#include "toolkit/geometry.h"
#include "toolkit/quad.h"

namespace vexo {

// Candidate versions are tried one at a time: module coordinates are given to the reference cells,
// gaps in the grid are filled, and the grey samples are binarised and decoded. Cells pair a module
// position with an image position in 1/16 pixel, and flags record which half is known.
// CSCN_SampleCandidates must settle one version and size before the grid is sampled, because
// CSCN_SampleGrid refuses an open range. Samples, bits and text live in the shared g_cscnWork
// buffers, so each attempt overwrites the one before.
CSCN_MATRIX_DECODER g_cscnMatrixDecoder = CSCN_DecodeMatrix;
CSCN_WORK_AREAS g_cscnWork{};
// Nonzero skips the region-of-interest test in CSCN_SampleGrid.
i32 g_cscnJoinedMode = 0;

namespace {

constexpr i32 kPerspectiveScale = 1 << 20;
constexpr u32 kOutsideGrey = 128;

// maxClass counts the squares along a side, so the nodes are one more: maxClass 3 gives 4 nodes a
// side and 16 cells.
i32 Side(const CSCN_SYMBOL *s) { return s->maxClass + 1; }

// Cells are stored row by row: with 4 nodes a side, u = 1, v = 2 is cell 9. Nothing is
// range-checked here, so callers keep u and v within 0..maxClass.
CSCN_REFERENCE_CELL &At(CSCN_SYMBOL *s, i32 u, i32 v) { return s->referenceCells[v * Side(s) + u]; }

bool AnyMissing(const CSCN_SYMBOL *s) {
    const i32 n = Side(s) * Side(s);
    for (i32 i = 0; i < n; ++i)
        if (s->referenceCells[i].imageFound == 0) return true;
    return false;
}

// Compares grid indices, not pixels. Four points fix a perspective only when no three are
// collinear; (0,0), (1,0), (2,0), (0,1) has three in row 0 and is refused.
bool ThreeInLine(const i32 *cols, const i32 *rows, i32 n) {
    for (i32 a = 0; a < n; ++a) {
        i32 sc = 0, sr = 0;
        for (i32 b = 0; b < n; ++b) {
            sc += cols[b] == cols[a] ? 1 : 0;
            sr += rows[b] == rows[a] ? 1 : 0;
        }
        if (sc >= 3 || sr >= 3) return true;
    }
    return false;
}

// One pass of local fits; answers the cells filled.
i32 LocalFitPass(CSCN_SYMBOL *s) {
    const i32 c = s->maxClass;
    i32 filled = 0;
    for (i32 v = 0; v <= c; ++v)
        for (i32 u = 0; u <= c; ++u) {
            CSCN_REFERENCE_CELL &cell = At(s, u, v);
            if (cell.imageFound != 0) continue;
            GEO_POINT from[25], to[25];
            i32 cols[25], rows[25];
            i32 n = 0;
            // The neighbourhood is 5 by 5 nodes clipped at the grid's edge, which is why the
            // arrays hold 25.
            for (i32 y = v - 2; y <= v + 2; ++y)
                for (i32 x = u - 2; x <= u + 2; ++x) {
                    if (x < 0 || y < 0 || x > c || y > c) continue;
                    const CSCN_REFERENCE_CELL &o = At(s, x, y);
                    if (o.usable == 0) continue;
                    from[n] = GEO_POINT{o.moduleX, o.moduleY};
                    to[n] = GEO_POINT{o.imageX, o.imageY};
                    cols[n] = x;
                    rows[n] = y;
                    ++n;
                }
            // With five or more points the line test is skipped and the fit itself decides. A cell
            // passed over here stays missing and gets another chance in the next pass, when more
            // neighbours may be known.
            if (n < 4 || (n == 4 && ThreeInLine(cols, rows, n))) continue;
            PERSPECTIVE t{};
            i32 X = 0, Y = 0;
            if (CSCN_FitCellPerspective(from, to, n, &t) == 0 || Geo_MapPointPerspective(&t, cell.moduleX, cell.moduleY, &X, &Y) == 0)
                continue;
            cell.imageX = X;
            cell.imageY = Y;
            // Usable at once, so cells later in this same pass already build on it and the fill
            // spreads outwards from the known nodes.
            cell.imageFound = cell.usable = 1;
            ++filled;
        }
    return filled;
}

// Points of one grid line: found cells and the ends of the traced segments between nodes.
struct LinePoints {
    // A line has at most maxClass + 1 cells and two ends for each of maxClass segments, 3 *
    // maxClass + 1 points; maxClass below kCscnGridSide keeps that within the array.
    POINT_NODE node[3 * kCscnGridSide];
    i32 n = 0;
    void Add(i32 x, i32 y) {
        node[n] = POINT_NODE{x, y, nullptr};
        // The links point into this object's own array, so a copy of LinePoints would still chain
        // through the original.
        if (n > 0) node[n - 1].next = &node[n];
        ++n;
    }
    // The line is fitted over the axis on which it extends further, which keeps the slope small.
    // From (100, 50) to (900, 120) the extents are 800 and 70, so y is fitted over x. The choice
    // looks only at the first and last point, so points must be added in order along the line.
    i32 Fit(LINE_FIT *out) const {
        if (n < 2) return 0;
        const i32 dx = node[n - 1].x - node[0].x, dy = node[n - 1].y - node[0].y;
        const i32 alongX = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? 1 : 0;
        return Geo_FitLineToPointList(&node[0], n, out, alongX);
    }
};

i32 RowLine(CSCN_SYMBOL *s, i32 v, LINE_FIT *out) {
    const i32 c = s->maxClass;
    LinePoints p;
    for (i32 u = 0; u <= c; ++u) {
        const CSCN_REFERENCE_CELL &cell = At(s, u, v);
        if (cell.imageFound != 0) p.Add(cell.imageX, cell.imageY);
        // The first index is the step along the row, the second the row itself; the segment lies
        // between nodes u and u + 1, so the last node has none.
        if (u < c && s->rowSides[u][v].valid != 0) {
            p.Add(s->rowSides[u][v].x0, s->rowSides[u][v].y0);
            p.Add(s->rowSides[u][v].x1, s->rowSides[u][v].y1);
        }
    }
    return p.Fit(out);
}

i32 ColumnLine(CSCN_SYMBOL *s, i32 u, LINE_FIT *out) {
    const i32 c = s->maxClass;
    LinePoints p;
    for (i32 v = 0; v <= c; ++v) {
        const CSCN_REFERENCE_CELL &cell = At(s, u, v);
        if (cell.imageFound != 0) p.Add(cell.imageX, cell.imageY);
        // Here too the first index is the step along the line, so the row number v comes before
        // the column u.
        if (v < c && s->columnSides[v][u].valid != 0) {
            p.Add(s->columnSides[v][u].x0, s->columnSides[v][u].y0);
            p.Add(s->columnSides[v][u].x1, s->columnSides[v][u].y1);
        }
    }
    return p.Fit(out);
}

// The row line is fitted once, before its gaps are filled, while the column line is refitted for
// each gap and so includes cells filled in the rows above.
i32 LineIntersectionPass(CSCN_SYMBOL *s) {
    const i32 c = s->maxClass;
    i32 filled = 0;
    for (i32 v = 0; v <= c; ++v) {
        bool missing = false;
        for (i32 u = 0; u <= c; ++u) missing = missing || At(s, u, v).imageFound == 0;
        LINE_FIT row{};
        if (!missing || RowLine(s, v, &row) == 0) continue;
        for (i32 u = 0; u <= c; ++u) {
            CSCN_REFERENCE_CELL &cell = At(s, u, v);
            if (cell.imageFound != 0) continue;
            LINE_FIT column{};
            GEO_POINT x{};
            if (ColumnLine(s, u, &column) == 0 || Geo_IntersectLineFits(&row, &column, &x) == 0) continue;
            cell.imageX = x.x;
            cell.imageY = x.y;
            cell.imageFound = cell.usable = 1;
            ++filled;
        }
    }
    return filled;
}

// From 1/16 pixel to whole pixels, rounded: 40 is 2.5 pixels and gives 3.
i32 FinderPixels(const CSCN_FINDER &f) { return static_cast<i32>((f.moduleSize + 8.0f) / 16.0f); }

}  // namespace

// Local perspectives come first, then crossings of whole grid lines for what they could not reach.
// If the local fits close every gap the cells are left unsmoothed; smoothing follows only the line
// stage.
void CSCN_CompleteReferenceCells(CSCN_SYMBOL *s) {
    if (s == nullptr || s->gridFound != 1 || s->maxClass <= 1 || s->maxClass >= kCscnGridSide) return;
    if (!AnyMissing(s)) return;
    // Ends because found cells are never cleared and each further round needs at least one newly
    // filled cell.
    for (;;) {
        if (LocalFitPass(s) == 0) break;
        if (!AnyMissing(s)) return;
    }
    while (AnyMissing(s) && LineIntersectionPass(s) > 0) {
    }
    CSCN_SmoothReferenceCells(s);
}

void CSCN_SmoothReferenceCells(CSCN_SYMBOL *s) {
    if (s == nullptr || s->maxClass < 1 || s->maxClass >= kCscnGridSide) return;
    const i32 n = Side(s);
    i32 starts[kCscnGridSide];
    i32 count = 0;
    // Windows of four nodes overlap by at least one node, and the last is pulled back to end on
    // the edge: 9 nodes give starts 0, 3 and 5. A grid of fewer than four nodes gets one window at
    // 0.
    for (i32 at = 0;; at += 3) {
        i32 b = at + 4 > n ? n - 4 : at;
        b = b < 0 ? 0 : b;
        starts[count++] = b;
        if (b + 4 >= n) break;
    }
    for (i32 by = 0; by < count; ++by)
        for (i32 bx = 0; bx < count; ++bx) {
            const i32 u0 = starts[bx], v0 = starts[by];
            const i32 u1 = u0 + 3 < n ? u0 + 3 : n - 1, v1 = v0 + 3 < n ? v0 + 3 : n - 1;
            GEO_POINT from[16], to[16];
            i32 k = 0;
            for (i32 v = v0; v <= v1; ++v)
                for (i32 u = u0; u <= u1; ++u) {
                    const CSCN_REFERENCE_CELL &cell = At(s, u, v);
                    if (cell.usable == 0) continue;
                    from[k] = GEO_POINT{cell.moduleX, cell.moduleY};
                    to[k] = GEO_POINT{cell.imageX, cell.imageY};
                    ++k;
                }
            PERSPECTIVE t{};
            // A perspective through just four points reproduces them, so there would be nothing to
            // even out.
            if (k <= 4 || CSCN_FitCellPerspective(from, to, k, &t) == 0) continue;
            for (i32 v = v0; v <= v1; ++v)
                for (i32 u = u0; u <= u1; ++u) {
                    CSCN_REFERENCE_CELL &cell = At(s, u, v);
                    i32 X = 0, Y = 0;
                    if (Geo_MapPointPerspective(&t, cell.moduleX, cell.moduleY, &X, &Y) == 0) continue;
                    // A known cell moves halfway to the fitted position, 1000 and 1010 giving
                    // 1005; an unknown one takes the fit whole. Cells shared by windows are
                    // adjusted again, starting from the earlier result.
                    if (cell.usable != 0) {
                        cell.imageX = (cell.imageX + X) / 2;
                        cell.imageY = (cell.imageY + Y) / 2;
                    } else {
                        cell.imageX = X;
                        cell.imageY = Y;
                    }
                    cell.imageFound = cell.usable = 1;
                }
        }
}

// Square-by-square sampling goes by the smallest finder, a single perspective by the mean. Finders
// of 8 and 10 pixels give 8 and bilinear sampling in the first case, (18 + 1) / 2 = 9 and the
// four-point mean in the second. Without a valid finder the size is 0, hence bilinear.
GRID_ROW_FN CSCN_PickRowSampler(const CSCN_SYMBOL *s, i32 piecewise) {
    i32 valid = 0, smallest = 0x7FFFFFFF, sum = 0;
    for (const CSCN_FINDER &f : s->corners) {
        if (f.valid == 0) continue;
        const i32 px = FinderPixels(f);
        smallest = px < smallest ? px : smallest;
        sum += px;
        ++valid;
    }
    const i32 size = valid == 0 ? 0 : (piecewise != 0 ? smallest : (sum + 1) / valid);
    return size <= 8 ? g_frame.sampleBilinearMany : g_frame.sampleMean4Many;
}

// The buffer must hold size * size bytes, written row by row. A failure part way through leaves it
// partly filled.
i32 CSCN_SampleGrid(CSCN_SYMBOL *s, u8 *samples) {
    if (s == nullptr || samples == nullptr || s->gridFound != 1 || s->minSize != s->maxSize) return 0;
    const i32 c = s->maxClass, n = c + 1, size = s->maxSize;
    if (c < 1 || c >= kCscnGridSide || size < 2 || size > kCscnMaxSize) return 0;
    const CSCN_REFERENCE_CELL *cells = s->referenceCells;
    // The four outer nodes in storage order: for c = 3 they are cells 0, 3, 12 and 15. The
    // symbol's quad is overwritten from them even if sampling fails later.
    const i32 corner[4] = {0, c, c * n, n * n - 1};
    for (i32 k = 0; k < 4; ++k) s->quad.c[k] = GEO_POINT{cells[corner[k]].imageX >> 4, cells[corner[k]].imageY >> 4};
    if (g_cscnJoinedMode == 0 && g_state.extraGeometryStep == 1 && Geo_InRoi(&s->quad, nullptr, 1) == 0) return 0;
    bool allUsable = true;
    for (i32 i = 0; i < n * n; ++i) allUsable = allUsable && cells[i].usable != 0;
    GRID_WALK walk{};
    walk.outStep = size;
    walk.outBase = samples;
    walk.param = kOutsideGrey;
    // One perspective per square follows local distortion, but needs every node; a grid with gaps
    // falls through to a single perspective over the cells that are known.
    if (c >= 2 && allUsable) {
        walk.rowCallback = CSCN_PickRowSampler(s, 1);
        for (i32 v = 0; v < c; ++v)
            for (i32 u = 0; u < c; ++u) {
                const i32 k = v * n + u;
                const i32 idx[4] = {k, k + 1, k + n, k + n + 1};
                GEO_POINT from[4], to[4];
                for (i32 j = 0; j < 4; ++j) {
                    from[j] = GEO_POINT{cells[idx[j]].moduleX, cells[idx[j]].moduleY};
                    to[j] = GEO_POINT{cells[idx[j]].imageX, cells[idx[j]].imageY};
                }
                if (CSCN_FitCellPerspective(from, to, 4, &walk.transform) == 0) return 0;
                walk.firstColumn = from[0].x;
                walk.firstRow = from[0].y;
                // The bounds are inclusive, so neighbouring squares both cover the module line
                // they share.
                walk.lastColumn = from[3].x;
                walk.lastRow = from[3].y;
                // Module coordinates index the sample buffer directly, so a node outside the
                // symbol must stop the walk before anything is written there.
                if (walk.firstColumn < 0 || walk.firstRow < 0 || walk.lastColumn >= size || walk.lastRow >= size)
                    return 0;
                // Index of the square's first module: size 29, row 14, column 0 gives 406.
                walk.outOffset = size * walk.firstRow + walk.firstColumn;
                if (Geo_MapGridRows(&walk) == 0) return 0;
            }
        return 1;
    }
    // A single square has no spare nodes, so all four must be usable.
    if (c == 1 && !allUsable) return 0;
    f32 matrix[8][8] = {};
    f32 right[8] = {};
    i32 pairs = 0;
    for (i32 i = 0; i < n * n; ++i) {
        if (cells[i].imageFound == 0 || cells[i].moduleSet == 0) continue;
        const GEO_POINT from{cells[i].moduleX, cells[i].moduleY}, to{cells[i].imageX, cells[i].imageY};
        Geo_PerspectiveAddPairs(&from, &to, 1, matrix, right, pairs == 0 ? 1 : 0);
        ++pairs;
    }
    // A perspective has eight unknowns and each pair supplies two equations, so four pairs are the
    // minimum.
    if (pairs < 4 || Geo_PerspectiveSolveIntChecked(matrix, right, kPerspectiveScale, &walk.transform) == 0) return 0;
    walk.rowCallback = CSCN_PickRowSampler(s, 0);
    walk.firstColumn = walk.firstRow = 0;
    walk.lastColumn = walk.lastRow = size - 1;
    walk.outOffset = 0;
    return Geo_MapGridRows(&walk) == 1 ? 1 : 0;
}

i32 CSCN_DecodeModules(CSCN_SYMBOL *s, CSCN_MATRIX_REQUEST *req) {
    if (s == nullptr || req == nullptr || g_cscnMatrixDecoder == nullptr) return 0;
    // Hints count only when the function information was read; otherwise both are reset in the
    // symbol itself.
    if (s->functionInfoFound != 1) s->levelHint = s->maskHint = -1;
    *req = CSCN_MATRIX_REQUEST{};
    req->version = s->maxVersion;
    req->size = s->maxSize;
    req->mask = static_cast<u32>(s->maskHint);  // -1: outside 0..3, searched
    req->level = static_cast<u32>(s->levelHint);
    req->matrix = g_cscnWork.bits;
    req->text = g_cscnWork.textPosition;
    req->textLength = 0;
    return g_cscnMatrixDecoder(req) == 1 ? 1 : 0;
}

// Two attempts on one set of grey samples: the second binarises locally into the same bit buffer.
// The size passed in must equal the symbol's maxSize, which set the row length of the samples.
i32 CSCN_SampleAndDecode(CSCN_SYMBOL *s, MODULE_BITS *bits, i32 size, CSCN_MATRIX_REQUEST *req) {
    if (s == nullptr || bits == nullptr || req == nullptr || g_cscnWork.samples == nullptr) return 0;
    if (CSCN_SampleGrid(s, g_cscnWork.samples) == 0) return 0;
    bits->grey = g_cscnWork.samples;
    bits->bits = g_cscnWork.bits;
    bits->columns = bits->rows = size;
    bits->invert = g_cscnCurrentPass;
    bits->fixIsolated = g_cscnModuleSize < 6.0f ? 1 : 0;
    bits->margin = 15;
    Geo_BinariseModules(bits);
    req->textLength = 0;
    if (CSCN_DecodeModules(s, req) == 1) return 1;
    Geo_BinariseModulesLocal(bits);
    req->textLength = 0;
    return CSCN_DecodeModules(s, req);
}

i32 CSCN_SampleCandidates(CSCN_SYMBOL *s, i32 grid, MODULE_BITS *bits, CSCN_MATRIX_REQUEST *req) {
    if (s == nullptr) return 0;
    const i32 count = s->candidateCount > 4 ? 4 : s->candidateCount;
    for (i32 i = 0; i < count; ++i) {
        const i32 v = s->candidateVersions[i];
        const i32 size = CSCN_SizeOfVersion(v);
        if (size == 0) continue;
        s->minVersion = s->maxVersion = v;
        s->minSize = s->maxSize = size;
        // An out-of-range hint also withdraws the function information, so CSCN_DecodeModules then
        // drops both hints.
        if (s->levelHint < -1 || s->levelHint > 3) {
            s->levelHint = -1;
            s->functionInfoFound = 0;
        }
        if (s->maskHint < -1 || s->maskHint > 3) {
            s->maskHint = -1;
            s->functionInfoFound = 0;
        }
        if (grid == 0) {
            for (i32 k = 0; k < 4; ++k) {
                CSCN_REFERENCE_CELL &cell = s->referenceCells[k];
                // Corner cells go to the outermost modules: for size 29, column 0 maps to 0 and
                // column 1 to 28.
                cell.moduleX = cell.column * (size - 1);
                cell.moduleY = cell.row * (size - 1);
                cell.moduleSet = cell.usable = 1;
            }
        } else {
            const i32 c = s->maxClass;
            // The class does not depend on the candidate, so no later version could succeed
            // either.
            if (c < 1 || c >= kCscnGridSide) return 0;
            bool placed = true;
            // Node positions depend on the version's block layout, so they are recomputed for each
            // candidate; one node that cannot be placed rules the version out.
            for (i32 k = 0; k < (c + 1) * (c + 1) && placed; ++k) {
                CSCN_REFERENCE_CELL &cell = s->referenceCells[k];
                placed = cell.present != 0 &&
                         CSCN_GridNodePosition(CSCN_BlockRemainder(v), CSCN_BlockSize(v), size, v, CSCN_VersionGroup(v),
                                               cell.column, cell.row, &cell.moduleX, &cell.moduleY) == 1;
                if (!placed) break;
                cell.moduleSet = 1;
                if (cell.imageFound != 0) cell.usable = 1;
            }
            if (!placed) continue;
            CSCN_CompleteReferenceCells(s);
        }
        // A decode that yields no text does not count, and the next candidate is tried. On success
        // the symbol keeps the version and size that worked.
        if (CSCN_SampleAndDecode(s, bits, size, req) == 1 && req->textLength > 0) return 1;
    }
    return 0;
}

}  // namespace vexo
