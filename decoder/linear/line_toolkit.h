// Small shared operations of the linear symbologies: table search, GS1 DataBar width
// arithmetic, the read history that confirms reads that were not decoded cleanly, the
// check-digit routines, the length test and a byte comparison.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "linear/line_types.h"

namespace vexo {

// Set to 1 by a decode slot before it reads its characters; the character readers clear it
// when they accept a character by a looser rule. Meaningful within one decode slot.
extern i32 lineCleanRead;
// Bit 15: a read waits for confirmation; bit 14: the last accepted read was confirmed.
// Shared by every family and kept across lines and images.
extern u16 lineMultiReadFlags;
inline constexpr u16 kMultiReadPending = 1u << 15;
inline constexpr u16 kMultiReadConfirmed = 1u << 14;

int Line_IsMultiReadPending();
int Line_IsMultiReadConfirmed();

inline constexpr int kLineHistoryTextBytes = 128;
inline constexpr u8 kLineReadsRequired = 3;

// Read history of a family that confirms unclean reads. held and equalCount follow each
// other: Line_ConfirmRead takes a pointer to held.
struct LINE_READ_HISTORY {
    u8 text[kLineHistoryTextBytes];
    u16 storedLength;
    u8 held;
    u8 equalCount;
    u32 views[kLineReadsRequired + 1];  // Line_AcceptReadView: the sightings' edge keys
};
static_assert(offsetof(LINE_READ_HISTORY, equalCount) == offsetof(LINE_READ_HISTORY, held) + 1);

// Line_AcceptRead for a family that keys each sighting by its line's edges: an unclean
// sighting whose key a counted one of the same text holds is that line seen again (a copy
// of the frame, a retry laid on the same samples) and is not counted.
int Line_AcceptReadView(LINE_READ_HISTORY *h, const u8 *text, u16 length, u32 view);

// Where the line now read lies in its frame (the image side sets it from the line's end
// points): part of its view key, so that two lines of one frame are two views even where a
// crisp upright symbol gives them the same edges, while the same line in a copy of the frame
// is one view.
extern u32 lineViewPlace;
void Line_SetViewPlace(const i32 *coords, int count);

// Key of the line's place and of its edges first..last (their positions).
u32 Line_EdgeViewKey(const u16 *edges, i32 first, i32 last);

// Line_AcceptReadView keyed by the decode context's symbol edges (startIndex..endIndex).
int Line_AcceptLineRead(LINE_READ_HISTORY *h, const LINE_DECODE_CTX *ctx, const u8 *text, u16 length);

// Empties a history (a family's reset slot does this).
void Line_EmptyHistory(LINE_READ_HISTORY *h);

// Index of the first of count entries equal to key, -1 when none (or table is null).
i16 Line_FindInTable(const i32 *table, u16 count, i32 key);

// Value of a GS1 DataBar character group from its element widths in modules (ISO/IEC 24724):
// for each element but the last and each width below the element's, the combinations of
// the remaining modules over the remaining elements, less those without a narrow element
// (noNarrow 0, none met so far) and those that break maxWidth. -1 for an element count
// outside 1..8, a maxWidth below 1, a width below 1 or more than 32 modules in all.
int Line_DataBarValue(const i32 *widths, int elements, int maxWidth, int noNarrow);

// The 2 * halfCount element widths from edge-to-similar-edge distances (pairs[i] = widths[i]
// + widths[i + 1]) and the total. Odd: widths[0] taken as 1, then shifted so that the
// narrowest odd-indexed element (at most 10) is 1 module. Even: widths[0] taken as 8, then
// shifted so that the narrowest even-indexed element (at most 8) is 1 module. pairs holds
// 2 * halfCount - 2 entries (none for one pair of elements); nothing is written for
// halfCount below 1.
void Line_PairsToWidthsOdd(const i32 *pairs, i32 *widths, int total, int halfCount);
void Line_PairsToWidthsEven(const i32 *pairs, i32 *widths, int total, int halfCount);

// Mod-10 check digit with weights 3 and 1, the rightmost digit weighted 3 (digits 0-9, one
// a byte, in reading order, without the check digit). Gs1: -1 for null, 0 for count 0.
int Line_Gs1CheckDigit(const u8 *digits, u16 count);
// The same digit; 0 for null or count 0.
u16 Line_CheckDigitMod10(const u8 *digits, u16 count);
// Weights 4 and 9, the rightmost weighted 4; 0 for null or count 0.
u16 Line_CheckDigitWeights49(const u8 *digits, u16 count);

// 0 for length 0. With a < b: a <= length <= b. Otherwise only length a or b passes.
int Line_IsLengthAllowed(u16 length, u16 a, u16 b);
// A length outside the limits of a symbology word (minimum in bits 0-7, maximum in 8-15):
// 1 with the context's error set to the length error; 0 when the length passes.
int Line_RefuseLength(LINE_DECODE_CTX *ctx, u16 length, u32 flags);
// A text written byte by byte while there is room; a byte beyond capacity clears ok and
// is dropped.
struct LINE_TEXT_WRITER {
    u8 *out;
    u16 capacity;
    u16 length;
    bool ok;

    void Put(u32 byte) {
        if (length >= capacity) {
            ok = false;
            return;
        }
        out[length++] = static_cast<u8>(byte);
    }
};

// 1 when the first count bytes are equal (1 for count 0).
int Line_TextEquals(const u8 *x, const u8 *y, u16 count);

// One step of a read history (historyFlags points at held, followed by equalCount):
// a first read is stored (0); a read equal to the held one counts one more sighting and
// answers 1 once equalCount reaches required; a differing read replaces the held one and
// starts the count again at 0. So with required 3 an unclean read is accepted on its fourth
// equal sighting. stored holds 128 bytes: a longer read cannot be confirmed (0, history
// unchanged).
int Line_ConfirmRead(const u8 *text, u16 length, u8 *historyFlags, u8 *stored, u16 *storedLength, u8 required);

// The read acceptance at the end of a decode slot, with 3 required equal reads: a clean read
// (lineCleanRead 1) is accepted at once, setting bit 14 when it equals the held read and
// clearing bits 14 and 15 otherwise; an unclean one sets bit 15 and is accepted once
// Line_ConfirmRead confirms it (bit 15 cleared, bit 14 set). An accepted read empties the
// history. 1 accepted, 0 the decode slot fails.
int Line_AcceptRead(LINE_READ_HISTORY *h, const u8 *text, u16 length);

// The light margin beyond a symbol's outer edge `edge` (edge index on the context's line;
// `outward` +1 or -1 leads away from the symbol), in modules of `refWidth` / `refModules`.
// The margin holds when the line ends there, when its light element spans at least 6
// modules, or when it spans at least 3 and the dark element beyond it (a label's edge, a
// bearer bar, the background) at least 5: a light element narrower than that, with a bar of
// the symbol's own sizes beyond it, lies inside printed bars. 1 holds, 0 not.
int Line_MarginHolds(const LINE_DECODE_CTX *ctx, i32 edge, i32 outward, i32 refWidth, i32 refModules);

// Class of element k of a symbol (from its first edge in reading order) as its decoded
// characters say: 1 narrow, 2 wide, 0 not judged.
using LineElementClass = u8 (*)(const LINE_DECODE_CTX *ctx, i32 k);

// Whether the count elements of a two-width read stand in two widths, as a printed symbol's
// do: ink spread widens one colour and narrows the other alike, so the mean wide element
// less the mean narrow one is the same in bars and spaces (within a factor of 2 here), and
// against their sum it gives the wide-to-narrow ratio N, printed 2 to 3: N at least 1.2
// (what blur at 1.5 px a module leaves), or 1.5 (the print's tolerance) where a class of a
// colour holds fewer than three elements, and 1.6 where the read (ctx->data, ctx->length)
// is one character repeated, as a periodic texture reads, and each class holds three. Each element is taken against the mean element
// around it (perspective). A weave or a row of even stripes, read as a run of one
// character by the looser rules, fails. A read without both classes in both colours is
// not judged.
// 1 holds, 0 not.
int Line_TwoWidthsHold(const LINE_DECODE_CTX *ctx, i32 count, LineElementClass classOf);

}  // namespace vexo
