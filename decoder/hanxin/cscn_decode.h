// The symbol reader's last steps for one arranged group: the candidate versions (read from
// the function information or estimated from the reference grid), the module grid of each
// candidate sampled and binarised and handed to the symbol decoder, and the driver that
// takes the groups of both passes through all steps.
#pragma once

#include "core/types.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_finder.h"
#include "hanxin/cscn_symbol.h"
#include "toolkit/matrix.h"
#include "toolkit/perspective.h"

namespace vexo {

// ---- Version estimation.

inline constexpr i32 kCscnFunctionBits = 17;

// One reading of the four function-information regions beside the finders.
struct CSCN_FUNCTION_READ {
    u8 samples[4][kCscnFunctionBits];  // grey; turned into bits 0/1 by the read
    i32 present[4];
    i32 errorCorrected;
    i32 version1;
    i32 version2;
    i32 level1;
    i32 level2;
    i32 mask1;
    i32 mask2;
};

// The module offsets of region k (0..3) from its corner, in reading order.
const i8 (*CSCN_FunctionRegion(i32 k))[2];

// Binarises each present region and reads it: error-corrected pairs (0, 1), (2, 1), (2, 3),
// (0, 3), then the plain read of equal regions 0 and 2, then the version code of equal
// regions 1 and 3. 1 when a version was read.
i32 CSCN_ReadFunctionRegions(CSCN_FUNCTION_READ *r);

// 0 when the grid flag is not 1 or the two classes differ; else runs the class's estimator
// and answers 1 (the candidate count says whether it found anything).
i32 CSCN_EstimateVersion(CSCN_SYMBOL *s);
// One integer perspective (scale 2^20) from module coordinates to image points; 0 for fewer
// than four pairs or a fit that fails.
i32 CSCN_FitCellPerspective(const GEO_POINT *from, const GEO_POINT *to, i32 n, PERSPECTIVE *out);
void CSCN_EstimateVersionSmall(CSCN_SYMBOL *s);
void CSCN_EstimateVersionClass2(CSCN_SYMBOL *s);
void CSCN_EstimateVersionClass3(CSCN_SYMBOL *s);
void CSCN_EstimateVersionLarge(CSCN_SYMBOL *s);

// Finder-corner score of one fitted class-3 version: size x |Q - P|^2 summed over the valid
// finders, saturating below kCscnUnfittedScore.
inline constexpr i64 kCscnUnfittedScore = 0x7FFFFFFFFFFFFFFFLL;
i64 CSCN_FinderCornerScore(const CSCN_SYMBOL *s, const PERSPECTIVE *t, i32 size);

// ---- Grid sampling.

// The symbol decoder the reader hands its bit matrices to (the data layer's by default).
using CSCN_MATRIX_DECODER = i32 (*)(CSCN_MATRIX_REQUEST *req);
extern CSCN_MATRIX_DECODER g_cscnMatrixDecoder;

// Where the work memory puts the sample matrix, the bit matrix and the text; the current
// text position (the next text is written there).
struct CSCN_WORK_AREAS {
    u8 *samples;
    u8 *bits;
    char *textStart;
    char *textPosition;
};
extern CSCN_WORK_AREAS g_cscnWork;
// 2 in two-symbol mode (the sampling then skips the region-of-interest test), else 0.
extern i32 g_cscnJoinedMode;

// 1 when a candidate decoded to a non-empty text; grid 0 is the corner-only grid.
i32 CSCN_SampleCandidates(CSCN_SYMBOL *s, i32 grid, MODULE_BITS *bits, CSCN_MATRIX_REQUEST *req);
void CSCN_CompleteReferenceCells(CSCN_SYMBOL *s);
void CSCN_SmoothReferenceCells(CSCN_SYMBOL *s);
// The row sampler of the piecewise (1) or the global (0) mapping.
GRID_ROW_FN CSCN_PickRowSampler(const CSCN_SYMBOL *s, i32 piecewise);
i32 CSCN_SampleGrid(CSCN_SYMBOL *s, u8 *samples);
i32 CSCN_SampleAndDecode(CSCN_SYMBOL *s, MODULE_BITS *bits, i32 size, CSCN_MATRIX_REQUEST *req);
i32 CSCN_DecodeModules(CSCN_SYMBOL *s, CSCN_MATRIX_REQUEST *req);

// ---- The driver.

inline constexpr i32 kCscnGroups = 8;
inline constexpr i32 kCscnNoGroup = 0x7FFFFFFF;

// The group's place in the visiting order (the last of the driver's words).
inline i32 &CSCN_GroupOrder(CSCN_FINDER_GROUP &g) { return g.driverWords[3]; }

// How far the groups of the last call went (the largest over its groups), for diagnosis.
enum : i32 {
    kCscnStepNone = 0,
    kCscnStepGroup,
    kCscnStepArranged,
    kCscnStepInRegion,
    kCscnStepCornerGrid,
    kCscnStepReferenceGrid,
    kCscnStepCandidates,
    kCscnStepDecoded,
};
extern i32 g_cscnFurthestStep;
// Groups that the estimate of classes 4 and up left without a candidate because their range
// held one version, counted since the last driver reset, for diagnosis.
extern i32 g_cscnOneVersionRanges;

// The size range from an estimate (size 0: every size), odd and within 23..189, with its
// versions and classes; the grid and function-information flags cleared.
void CSCN_ApplySizeRange(CSCN_SYMBOL *s, i32 size, i32 lo, i32 hi);
void CSCN_OrderGroups(CSCN_FINDER_GROUP *groups, i32 count);
i32 CSCN_RemoveOverlappingGroups(CSCN_FINDER_GROUP *groups, i32 count, i32 inverse);
i32 CSCN_DecodeFinderGroups(CSCN_FINDER_SET *set);
// Back to the state at load: no result, no work areas, the data layer's decoder.
void CSCN_ResetDriver();

}  // namespace vexo
