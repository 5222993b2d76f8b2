// The wrong-read sweep's parts: what a frame holds (its truth and the forms a right read may
// take), the two readers (the library with every symbology on, and decode-image's defaults),
// the judge, and the reads of another text the sweep knows of (conventions and open faults).
//
// A read is right when its bytes are the truth's in one of the forms the decoder's documented
// options give them (check digits sent or not, UPC-A's number system digit, UPC-E expanded,
// ISBN and ISSN in their own form, Code 39 and Codabar start and stop characters, DataBar's
// "01", ECI designators, an add-on after a space); partial when it is a part of the symbol read
// alone (a composite's linear part, EAN/UPC without its add-on, full-ASCII Code 39 or Code 32
// read as the plain Code 39 they are printed in); wrong otherwise, and wrong too when its
// symbology identifier is not the symbol's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imageio/frame.h"
#include "runner/library.h"
#include "runner/still.h"

namespace wrongreads {

struct Truth {
    std::string kind;                   // gen_synth's symbology name; "none": no symbol at all
    std::vector<std::string> right;     // bytes (or UTF-8 text) of a right read
    std::vector<std::string> partial;   // bytes of a part of the symbol read alone
    std::string families;               // AIM symbology characters a read may carry; empty: any
    std::string setText;                // a structured-append part's set: the parts' joined text
    std::string corpusFolder;           // a corpus image's folder: its normalisation rules apply
};

// The truth of a symbol of gen_synth kind `kind` whose right and partial reads are given, with
// every documented form of them added and the kind's symbology identifiers.
Truth MakeTruth(const std::string &kind, std::vector<std::string> right, std::vector<std::string> partial);

enum class Verdict { kNoRead, kRight, kPartial, kWrong };
const char *VerdictName(Verdict v);

Verdict Judge(const Truth &truth, const runner::DecodeResult &read);

enum class Reader { kLibrary, kDecodeImage };
const char *ReaderName(Reader r);

// The decoder library loaded by file name as decode-image loads it; every image read from the
// decoder's state at load. kLibrary: the image as given (shrunk to the frame limit when larger)
// with every symbology on and nothing else set, as a short burst of the same frame;
// kDecodeImage: as decode-image reads it with its defaults (framed, its settings, the inverted
// and mirrored passes, the read without add-ons when nothing reads).
class Readers {
public:
    bool Load(const std::string &libraryPath, std::string *error);
    runner::StillRead Read(Reader reader, const imageio::Frame &frame);

private:
    runner::DecoderLibrary library_;
    std::string reloadError_;
    std::unique_ptr<runner::StillReader> bare_;
    std::unique_ptr<runner::StillReader> tool_;
};

// A read of another text the sweep knows of. A convention is not a fault and stays; an open
// fault is one another change mends, listed until it lands (then its line fails as stale).
enum class Listed { kConvention, kOpenFault };

struct KnownWrong {
    const char *image;    // "corpus:FOLDER/NAME", "s11:FILE", "s23:FILE", or a generated frame's name
    const char *reader;   // "library", "decode-image" or "both"
    const char *text;     // the read, escaped as runner::EscapeBytes writes it
    Listed listed;
    const char *why;
};
std::span<const KnownWrong> KnownWrongReads();

// A fault seen on many frames, listed as one rule: it applies to the frames of kinds that
// begin with kindPrefix, to the reads it matches.
struct KnownWrongRule {
    const char *name;
    const char *kindPrefix;
    Listed listed;
    const char *why;
    bool (*matches)(const Truth &truth, const runner::DecodeResult &read);
};
std::span<const KnownWrongRule> KnownWrongRules();

// One wrong read found: where, which reader, the read, the truth.
struct Finding {
    std::string image;
    Reader reader;
    runner::DecodeResult read;
    const Truth *truth;
};

// The listed entry that matches a wrong read, or nullptr.
const KnownWrong *FindKnown(const std::string &image, Reader reader, const runner::DecodeResult &read);

// Tallies of one sweep, and the failures to report.
struct Sweep {
    int images = 0;
    int reads[2] = {0, 0};     // per reader: right reads
    int partial[2] = {0, 0};
    int wrong[2] = {0, 0};     // wrong reads not listed
    int listed[2] = {0, 0};    // wrong reads listed (conventions and open faults)
    std::vector<std::string> failures;   // one line per unlisted wrong read
    std::vector<std::string> notes;      // listed reads seen, one line each
    std::vector<std::string> seen;       // the images read (for the stale-entry check)
    std::vector<const KnownWrong *> matched;
    std::set<std::string> kindsSeen;                 // truth kinds read (for the rules' stale check)
    std::set<const KnownWrongRule *> rulesMatched;
    bool rulesMustMatch = true;  // a rule whose kind was read and that matched nothing is stale (not for samples)

    // Reads one frame with both readers and judges the reads (WRONG_READS_DUMP: a folder to
    // write the frames of unlisted wrong reads into, as PGM).
    void Check(Readers *readers, const std::string &image, const imageio::Frame &frame, const Truth &truth);
    // Listed entries whose image this sweep read and that did not come out.
    std::vector<std::string> Stale() const;
    std::string Summary(const std::string &what) const;
};

// A frame's description for a failure message: the read, escaped, with its symbology.
std::string DescribeRead(const runner::DecodeResult &r);

// The corpus beside the source tree (STACK_CORPUS_DIR overrides); its folders, sorted.
std::filesystem::path CorpusDir();
std::vector<std::string> CorpusFolders();

// Every image of one corpus folder with its truth; false when the folder cannot be read.
struct CorpusImage {
    std::string id;       // "corpus:FOLDER/NAME"
    std::filesystem::path path;
    Truth truth;
};
bool CorpusFolderImages(const std::string &folder, std::vector<CorpusImage> *images, std::string *error);

// gen_synth's truth.tsv: one frame per line.
struct SynthFrame {
    std::string file;
    Truth truth;
    int level = 0;
};
bool ReadSynthTruth(const std::filesystem::path &dir, std::vector<SynthFrame> *frames, std::string *error);

// Code 32's nine digits as the six Code 39 characters it is printed in.
std::string Code32AsCode39(const std::string &nine);

// True when the test runs under CI (CI=true): what is missing there fails instead of skipping.
bool UnderCi();

}  // namespace wrongreads
