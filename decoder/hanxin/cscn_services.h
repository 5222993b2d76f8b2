// What the decoder core asks of the Han Xin Code decoder: its decode entry and the
// accessors of its last result.
#pragma once

#include "core/types.h"

// The geometry and sampling stages know the finder, version and symbol services of this
// decoder by other names; each is one routine here:
//   CSCN_BuildFinders -> CSCN_MeasureFinders (after CSCN_RefineCandidates)
//   CSCN_ValidateFinders -> the checks of CSCN_MeasureFinders, then CSCN_ListValidFinders
//   CSCN_OrientFinders -> CSCN_MarkFinderOrientation
//   CSCN_SortAscending -> CSCN_SortPairs;  CSCN_ListProfileEdges -> CSCN_ProfileEdges
//   CSCN_SizeToVersion -> CSCN_VersionForSize;  CSCN_VersionToSize -> CSCN_SizeOfVersion
//   CSCN_VersionClass -> CSCN_VersionGroup;  CSCN_ClassVersionRange -> CSCN_VersionGroupRange
//   CSCN_VersionFirstSpacing, CSCN_VersionSpacing -> CSCN_VersionInfo (r and k)
//   CSCN_ReferencePointModule -> CSCN_GridNodePosition
//   CSCN_DecodeFunctionInfo -> CSCN_ReadFunctionInfo
//   CSCN_ParsePlainFunctionInfo -> CSCN_ReadFunctionBits
//   CSCN_LookupVersionPair -> CSCN_LookupVersionCode
//   CSCN_SA_INFO, CSCN_ClearSaInfo -> CSCN_SA_RECORD, CSCN_ResetSaRecord
//   CSCN_DecodeSymbol, CSCN_DECODE_REQUEST -> CSCN_DecodeMatrix, CSCN_MATRIX_REQUEST

namespace vexo {

// Decodes a Han Xin symbol in the staged region. Answers 1 when a symbol was decoded.
int CSCNProcMain();
// Text of the last result (null when none) and its length (0 when none).
const u8 *CSCN_GetResultText();
int CSCN_GetResultLength();
// The four corners of the last symbol: 1, or 0 (out untouched) when nothing was decoded.
int CSCN_GetCorners(REGION_QUAD *out);
// The module record's corners slot: the same, answering nothing.
void CSCN_ReportCorners(REGION_QUAD *out);
// A symbol read on a reduced copy of the frame: its corners into the frame's pixels, each
// at the centre of its f x f block.
void CSCN_ScaleCorners(i32 f);
// Writes "]X0".
void CSCN_WriteAimId(char *out);
// Structured append (count 2 to 16): present, position stored as index + 1, total, parity.
int CSCN_HasSa();
int CSCN_GetSaIndex();
int CSCN_GetSaCount();
int CSCN_GetSaParity();

}  // namespace vexo
