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
    // A convention: the corpus does not know this image's text ("<unkown>"). The read is a whole
    // ISO 15434 format-06 record of the same label form as dm-2x2-a.png (P is 1P with "-ND"),
    // through the Reed-Solomon check, the same in the library and decode-image and across the
    // burst's shifted frames; zxing-cpp 1.4 and libdmtx read neither dm-2x2-a nor -b.
    {"corpus:datamatrix-3/dm-2x2-b.png", "both",
     "[)>\\x1E06\\x1DP26-ZE05-8DS-HU/R-ND\\x1D1PZE05-8DS-HU/R\\x1DKBYD CONNECTORS\\x1D1K83840275\\x1D1"
     "0K100849629\\x1D11K1\\x1D4LJP\\x1DQ10\\x1D11ZPICK\\x1D12Z11204941\\x1D13Z508712\\x1D20Z000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000",
     Listed::kConvention,
     "the corpus's expected text is \"<unkown>\"; the read is the label's record (the form of dm-2x2-a.png, "
     "whose text is known), error-corrected"},
    // A convention, as 31.png: the 5-digit add-on 90000 is printed (its digits "90000>" above its bars).
    {"corpus:ean13-1/34.png", "decode-image", "978155860497190000", Listed::kConvention,
     "the 5-digit add-on 90000 is printed beside the symbol, its digits above its bars; the expected text is the "
     "EAN-13 alone"},
};

// clang-format on

}  // namespace

std::span<const KnownWrong> KnownWrongReads() { return kKnown; }
// No rule stands open: each fault seen on many frames has been mended.
std::span<const KnownWrongRule> KnownWrongRules() { return {}; }

}  // namespace wrongreads
