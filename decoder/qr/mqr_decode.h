// Micro QR format and data: the decoder's entry for one finder summary, the format word
// read in both bit orders (a mirrored symbol reads reversed and decodes transposed), the
// module matrix, the timing check and the data stage.
#pragma once

#include "core/types.h"
#include "qr/mqr_grid.h"
#include "toolkit/matrix.h"
#include "toolkit/perspective.h"

namespace vexo {

// The furthest stage the Micro QR reading reached over the candidates handed to it since the
// record was last cleared. Kept for tests and traces of missed frames; the decode never reads it.
enum MqrReached : i32 {
    kMqrReachedNone = 0,    // no one-pattern candidate handed over
    kMqrReachedCandidate,   // handed over, no ring points around the finder
    kMqrReachedRing,        // ring points, no outline (four sides, diagonals, orientation)
    kMqrReachedOutline,     // outline, the module grid fit failed
    kMqrReachedGrid,        // grid, neither format word corrects
    kMqrReachedFormat,      // format word, the module matrix or its timing failed
    kMqrReachedTiming,      // timing, the codewords did not correct or decode
    kMqrReachedCodewords,   // codewords decoded, the text was refused (M1 check, empty)
    kMqrReachedText         // a symbol read
};
struct MQR_TRACE {
    i32 candidates;  // one-pattern candidates handed over
    i32 furthest;    // MqrReached
    i32 finderOnly;  // grid fits left on the nine finder points (a timing band not fitted)
    i32 extended;    // module centres the later timing bands added to a grid
};
extern MQR_TRACE g_mqrTrace;
void MQR_TraceReach(i32 stage);

// 1 for an M1 text: at most five characters, every one a digit. The data stage keeps only
// the digits that fit in M1's 20 data bits, so a symbol never fails it; kept as the guard.
int MQR_M1TextValid(const u8 *text, i32 length);
// 1 when a format reading decodes to a symbol (text read, length set), else 0.
int MQR_DecodeFormats(MQR_STATE *s);
// Both format readings: 1 when at least one succeeded.
int MQR_ReadFormat(MQR_STATE *s);
// One bit byte per module point (dark 1 for a dark-on-light symbol).
void MQR_SampleFormatBits(const PERSPECTIVE *w, const GEO_POINT *points, u8 *bits, i32 n, i32 polarity);
// One attempt on format entry 0: 1 when a symbol was decoded.
int MQR_DecodeMatrix(MQR_STATE *s);
// Samples the module centres of entry 0's size into grey: 1 when walked.
int MQR_SampleModules(MQR_STATE *s, u8 *grey);
// 1 when both timing patterns of the bit matrix are within the size's tolerance.
int MQR_CheckTiming(const MODULE_BITS *m);
int MQR_TimingTolerance(i32 size, i32 mismatches);
void MQR_TransposeMatrix(u8 *m, i32 n);
// Mismatches of bits[start], bits[start + step], ... (below end) against 1, 0, 1, ...
i32 MQR_CountAlternationErrors(const u8 *bits, i32 start, i32 end, i32 step);

}  // namespace vexo
