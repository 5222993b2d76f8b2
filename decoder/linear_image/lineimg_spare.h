// Routines of the linear module that the decode sequence does not call: small driver steps,
// region steps, join steps and line helpers beside the ones the sequence uses.
#pragma once

#include "core/types.h"
#include "linear_image/lineimg_accumulate.h"
#include "linear_image/lineimg_module.h"

namespace vexo {

// ---- Driver steps.

// Clears the output's part list alone (count, kinds, ids, lengths, AIM characters).
void LineImg_ResetPartList();
// LineImg_DecodeRegion while the run has room (count below its limit), else 0.
int LineImg_DecodeRegionWhileRoom(LINEIMG_RUN *run);
// 1 when LineImg_FindRegions ran and found at least one region.
int LineImg_FoundRegions();
// Moves nextRegion on by one when regions remain: 1, else 0.
int LineImg_NextRegion();
// The output's decoded flag and the latest result's componentMode.
i32 LineImg_IsDecoded();
i32 LineImg_GetComponentMode();
// A second entry to Line_Reset: the 1D symbology records start afresh.
void LineImg_ResetLineDecoders();
// The sample count of the edge line handed to the 1D driver.
void LineImg_SetSampleCount(u16 count);
// A busy-wait delay of count turns of a counter the compiler may not drop; answers the
// turns made (0 for a count of 0 or less).
i32 LineImg_BusyWait(i32 count);

// ---- Region steps.

// LineImg_CutRegion when `cut` is non-zero; else the region stays whole (1).
i32 LineImg_CutRegionIfAsked(REGION_QUAD *region, const REGION_QUAD *box, REGION_QUAD *second, i32 cut);
// The quad's centre: each coordinate the sum of its four corners shifted right by 2.
void LineImg_QuadCentre(const REGION_QUAD *quad, GEO_POINT *out);

// The older component area finder: q's first side moved outwards in steps of 4 pixels until
// a line shows fewer than half the falling edges of q's middle line (at most 128 counted
// there, 256 on the others). The area is that line (corners 0 and 1) and q's first side
// (corners 2 and 3); the line 396 pixels out when none stops the walk. 1, or 0 without an
// image.
int LineImg_FindComponentAreaOlder(const REGION_QUAD *q, REGION_QUAD *area);

// ---- Multi-line accumulation: the second stretch pass.

// Over the kept lines of acc: each line's stretches merged where they overlap or touch and
// recounted (`intervals`), then carried into the middle line's positions through the
// line's map and intersected across all lines. The common stretches (middle-line positions,
// at most 5) go to common; answers their number, 0 when none is left or a map is empty.
i32 LineImg_RecountStretches(LINEIMG_ACCUMULATOR *acc, u16 common[kAccStretchCap][2]);
// LineImg_AverageProfiles restricted to the common stretches: entry u of the length lies at
// middle-line position u x (middle mapEnd - mapStart) / length and has no value outside
// them; *max and *min over the entries kept. 0 when none keeps a value.
i32 LineImg_AverageWithinStretches(const LINEIMG_ACCUMULATOR *acc, i32 first, i32 end, i32 step, i32 length,
                                   const u16 common[kAccStretchCap][2], i32 commonCount, u16 *out, u8 *counts,
                                   i32 *max, i32 *min);

// ---- Join steps.

// LineImg_TryJoinTwo (LineImg_TryJoinFallback) only when both stored results have the same
// internal id; else 0.
int LineImg_JoinTwoSameId(LINEIMG_RUN *run);
int LineImg_JoinFallbackSameId(LINEIMG_RUN *run);
// LineImg_SameOrientation of the run's two results when it holds two; else 0.
int LineImg_SameOrientationOfTwo(const LINEIMG_RUN *run);
// 1 when the two texts have the same length and bytes, else 0.
int LineImg_SameBytes(const u8 *a, i32 lengthA, const u8 *b, i32 lengthB);

// ---- Line helpers.

// Widths of a 16-bit edge list (bar start, bar end, bar start, ...: an even count of at
// least 2, strictly increasing) through LineImg_WriteWidths; 0 when the list is refused.
i32 LineImg_WriteWidths16(const u16 *edges, i32 count, LINEIMG_LINE_RECORD *record);
// Smooths a byte line in place by [1, 2, 1] / 4 (truncating); the two end samples stay.
void LineImg_Smooth121(u8 *line, i32 n);
// Copies n bytes from src to dst when they fit its capacity: n, else 0 (nothing copied).
i32 LineImg_CopyBytes(u8 *dst, i32 capacity, const u8 *src, i32 n);

// ---- Guarded forms: the case is refused before the lists or the span are read.

// LineImg_IntersectEdges only when both counts are above 0; else 0, both lists untouched.
i32 LineImg_IntersectEdgesGuarded(i32 *posA, i32 *stepA, i32 countA, i32 *posB, i32 *stepB, i32 countB);
// LineImg_AlternateEdges only when both counts are at least 8; else 0, both lists untouched.
i32 LineImg_AlternateEdgesGuarded(i32 *risePos, i32 *riseStep, i32 riseCount, i32 *fallPos, i32 *fallStep,
                                  i32 fallCount);
// The transition counters on a span that holds samples; 0 for a missing or empty span.
i32 LineImg_CountByteTransitionsGuarded(const u8 *span, i32 length, i32 max, i32 min);
i32 LineImg_CountProfileTransitionsGuarded(const u16 *span, i32 length, i32 max, i32 min);

}  // namespace vexo
