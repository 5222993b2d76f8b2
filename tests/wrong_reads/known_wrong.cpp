// Reads of another text the wrong-read sweep knows of. A line names the image, the reader and
// the read (escaped as runner::EscapeBytes writes it); a rule covers one fault seen on many
// frames. A read that comes out and is not listed fails the sweep; a line whose image the
// sweep read without that read, or a rule that matched no read of its kind, fails as stale, so
// the list only shrinks.
//
// Conventions that are not faults are rules of the judge (wrong_reads.cpp), not lines here:
// - A structured-append part read alone (qrcode-7 01-01.png to 01-04.png) is right when its
//   text is a piece of the set's joined text: each part is a whole symbol with its own error
//   correction, and a reader that saw one part hands over that part.
// - Code 32 read as the plain Code 39 it is printed in (code39-1 code32-1.png with
//   decode-image's defaults, which leave the Code 32 conversion off) is a partial read, as a
//   composite's linear part alone: the symbol's own characters, not another text.
// - The corpus's expected texts follow another reader's conventions (UTF-8 for ISO 8859-1 and
//   Shift JIS, ECI designators dropped, Code 32's check digit): the blackbox runner's
//   normalisation rules (support/blackbox.cpp) bring a read to them. The mixed-ECI images of
//   aztec-1, datamatrix-1 and maxicode-1 read right: their bytes without the designators are
//   the expected bytes (the README table's text comparison counted them wrong).
// - An Interleaved 2 of 5 of 12 or 14 digits whose last digit checks with weights 4 and 9 is
//   reported as that fixed-length form ("]X0"): the right digits under the routing the decoder
//   documents.
#include "wrong_reads.h"

namespace wrongreads {

namespace {

// Each is an open fault (mended on another branch: drop its line as it lands) or says why it is a convention.
// clang-format off
constexpr KnownWrong kKnown[] = {
    // A convention: the corpus's text leaves out the add-ons its other reader did not read.
    {"corpus:ean13-1/31.png", "decode-image", "978039305867352595", Listed::kConvention,
     "the 5-digit add-on 52595 is printed beside the symbol, its digits above its bars; the expected text is the "
     "EAN-13 alone"},
    // EAN/UPC and add-ons.
    // A clean EAN-13 (an ISBN) at 1.5 px a module read as a UPC-A of other digits, check digit valid.
    {"symbol:ISBN/1.5 px 0 deg blur 0.0 noise 0 seed 1", "both", "716261379624", Listed::kOpenFault,
     "EAN-13 9780201379624 at 1.5 px a module read as UPC-A: left-half parities and digits misread, check valid"},
    {"symbol:ISBN/1.5 px 90 deg blur 0.0 noise 0 seed 7", "both", "716261379624", Listed::kOpenFault,
     "EAN-13 9780201379624 at 1.5 px a module read as UPC-A: left-half parities and digits misread, check valid"},
    // Code 39 without a check character: one character read as another.
    {"s23:code39_L3_04.pgm", "library", "*OAZOO7*", Listed::kOpenFault,
     "Code 39 at 1.7 px a module, blurred and tilted: M read as O (no check character to catch it)"},
    {"s23:code39_L3_04.pgm", "decode-image", "OAZOO7", Listed::kOpenFault,
     "Code 39 at 1.7 px a module, blurred and tilted: M read as O (no check character to catch it)"},
    {"symbol:Code 39/5.0 px 9 deg blur 0.0 noise 0 seed 27", "decode-image", "44Q SIG45", Listed::kOpenFault,
     "a Code 39 wider than the frame, cut at both edges: inner bars read as a symbol in the inverted or mirrored "
     "pass (the light margin gives the cut ends quiet zones)"},
    {"symbol:Code 39/5.0 px 9 deg blur 0.9 noise 4 seed 28", "decode-image", "44Q SIG45", Listed::kOpenFault,
     "a Code 39 wider than the frame, cut at both edges: inner bars read as a symbol in the inverted or mirrored "
     "pass (the light margin gives the cut ends quiet zones)"},
    // Code 128 from a Code 49's rows.
    {"symbol:Code 49/1.5 px 90 deg blur 0.9 noise 4 seed 8", "decode-image", "2790", Listed::kOpenFault,
     "a 4-digit Code 128 read across a Code 49's rows (1.5 px a module, blurred), framed"},
    // DataBar Expanded Stacked rows joined into another text that passes the check character.
    {"s23:databar_exp_stk_L3_04.pgm", "decode-image", "012922821830862521,F\\x1D59\\x1D474649745", Listed::kOpenFault,
     "DataBar Expanded Stacked (4 columns, 1.8 px, hot spot): the rows after the first joined wrongly, check passed"},
    {"s23:databar_exp_stk_L3_09.pgm", "decode-image", "019851123027288421okPTkmE02311180617801", Listed::kOpenFault,
     "DataBar Expanded Stacked (4 columns, 1.7 px, motion blur): the rows after the first joined wrongly, check passed"},
};

// clang-format on

}  // namespace

std::span<const KnownWrong> KnownWrongReads() { return kKnown; }
// No rule stands open: each fault seen on many frames has been mended.
std::span<const KnownWrongRule> KnownWrongRules() { return {}; }

}  // namespace wrongreads
