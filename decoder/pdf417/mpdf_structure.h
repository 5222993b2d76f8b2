// MicroPDF417 structure by fitted lines: the first RAP column's kind from its side and
// polarity hints, its edge lines and the row direction fitted, the RAP sequences of the
// first two RAP columns read along them, the data columns between counted by fitting the
// next boundary lines, and the codewords read column by column with the PDF417 column
// reader between those lines.
#pragma once

#include "core/types.h"
#include "pdf417/mpdf_decode.h"
#include "pdf417/mpdf_locate.h"
#include "pdf417/pdf417_candidate.h"
#include "toolkit/geometry.h"

namespace vexo {

// Column lines of one symbol: two per RAP column (its near and far edge, the near one a
// repeat of the last data boundary) and one per data column.
inline constexpr i32 kMpdfMaxLines = 16;

struct MPDF_STRUCTURE {
    PDF_CANDIDATE candidate;
    SLOPE_LINE lines[kMpdfMaxLines];
    i32 lineCount;
    i32 kind;       // first RAP column
    i32 kind2;      // second
    i32 rapColumns; // 2 or 3
    i32 columns;    // data columns
    i32 variant;
    i32 rows;
    i32 checkCount;
    i32 count1;     // row sets as read (entries 0 and 52 of the row table)
    i32 count2;
    REGION_QUAD corners;
};

// The first column's lines (a = first-edge line, b = last-edge line, each {from, to})
// cut to their common extent across the candidate's orientation; ends and inner corners
// set from them. corners gets a.from, b.from, a.to, b.to as given.
void MPDF_SetFirstColumn(PDF_CANDIDATE *candidate, const GEO_POINT *a, const GEO_POINT *b, REGION_QUAD *corners);
// centreGuard / corner guards onto the second-to-last line, centreInner / inner corners
// onto the last, along the row direction.
void MPDF_SetColumnCorners(PDF_CANDIDATE *candidate, const SLOPE_LINE *lines, i32 lineCount);
// The boundary `factor` column widths beyond the leading corners fitted into `out`, `from`
// the present leading line: the fit's score, 0 when the predicted segment leaves the image.
i32 MPDF_NextBoundary(PDF_CANDIDATE *candidate, const SLOPE_LINE *from, f64 factor, SLOPE_LINE *out);
// The leading corners become the trailing ones and their projections onto `line` (along the
// row lines) the leading ones; line appended to the list. 0 when the list is full.
int MPDF_PushBoundary(PDF_CANDIDATE *candidate, const SLOPE_LINE *line, SLOPE_LINE *lines, i32 *lineCount);
// After a RAP column (its two lines last in the list): 1 or 2 data columns, the boundaries
// and the next RAP column's two lines appended. 0 when the list is full.
i32 MPDF_CountDataColumns(PDF_CANDIDATE *candidate, SLOPE_LINE *lines, i32 *lineCount);

// Kind, orientation and reading direction of the first column of `columns`; 0 when the
// hints refuse.
int MPDF_StartStructure(const MPDF_RAP_COLUMNS *columns, MPDF_STRUCTURE *s);
// The structure along the fitted lines (rowTable: kPdfRowTableEntries entries): 1 read.
int MPDF_ReadStructure(MPDF_STRUCTURE *s, PDF_ROW_ENTRY *rowTable);
// Codewords (kMpdfMaxCodewords, 999 where unread) column by column: the columns, or -1.
i32 MPDF_ReadCodewords(MPDF_STRUCTURE *s, PDF_ROW_ENTRY *rowTable, i32 *codewords);
// Both steps into `symbol`: 1 when the structure was read.
int MPDF_ReadSymbolByFits(const MPDF_RAP_COLUMNS *columns, PDF_ROW_ENTRY *rowTable, MPDF_SYMBOL *symbol);

}  // namespace vexo
