// Another reader's verdict on a sweep's frames, for the sweep's pass mark. A test binary has no
// other reader and NotePeer does nothing there (a sweep may test g_peerReader to render a frame
// for the peer only in the peers program). The sweeps' peers programs (<binary>_peers,
// built on request: cmake --build build/release --target <binary>_peers) are the same test
// sources linked with peer_zxing.cpp, which installs Debian's zxing-cpp 1.4 with its defaults
// (and the text form a linear sweep's settings ask, see PeerSymbology);
// run on a sweep (--gtest_filter), they print one line per frame, "peer: SWEEP KEY 0|1", and
// scripts/sweep-peer-table.sh turns those lines into the sweep's table of frames the peer reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "support/frame.h"

namespace testkit {

enum class PeerSymbology {
    kAztec,
    kQrCode,
    kPdf417,
    kDataMatrix,
    // The linear ones, each with the bytes in the other reader's form (zxing-cpp 1.4's):
    kCode128,          // Code 128 and GS1-128: FNC1 first dropped, a later FNC1 as 0x1D
    kEanUpc,           // EAN-13, UPC-A, EAN-8, UPC-E: every digit, an add-on ignored
    kEanUpcAddOn,      // the same with its add-on read: "<digits> <add-on>" when there is one
    kCode39,           // the characters between the asterisks, a check character kept
    kCode39FullAscii,  // full ASCII Code 39, its pairs decoded
    kCode93,
    kCodabar,          // start and stop characters kept
    kItf,              // Interleaved 2 of 5 of 6 digits and more
    kDataBar,          // omnidirectional and its stacked forms: the 14 digits, no "01"
    kDataBarExpanded,  // and its stacked form: element strings as "(01)...(10)..."
    // A symbology the other reader cannot read (Code 11, MSI, Plessey, Matrix, Industrial and
    // IATA 2 of 5, GS1 DataBar Limited): the frame counts, the peer reads nothing.
    kNone,
};

// Whether the other reader reads exactly `bytes` from the frame, the symbology alone enabled.
using PeerReader = bool (*)(const Frame &f, PeerSymbology s, const std::string &bytes);
extern PeerReader g_peerReader;  // null in the test binaries

// A sweep's pass mark from its peer table (the keys of the frames the other reader reads):
// the frames the peer reads, those read here, and those the peer reads and this decoder
// misses (described, for the sweep to print).
class PeerMark {
public:
    PeerMark(const uint64_t *keys, size_t count) : keys_(keys, keys + count) {}
    void Add(uint64_t key, bool read, const std::string &describe) {
        ++frames;
        reads += read ? 1 : 0;
        if (keys_.count(key) == 0) return;
        ++peerReads;
        ++seen_;
        if (read) return;
        ++peerMissed;
        peerOnly += "  the peer reads, missed here: " + describe + "\n";
    }
    // Whether the peer reads the frame of `key`.
    bool Reads(uint64_t key) const { return keys_.count(key) != 0; }
    // A frame the sweep's sample leaves out (sweep_sample.h): its key counts as seen, its
    // verdict in neither tally.
    void Skip(uint64_t key) { seen_ += keys_.count(key); }
    // Every key of the table belongs to a frame of the sweep (else the table is of other frames).
    bool TableMatches() const { return seen_ == keys_.size(); }
    int frames = 0, reads = 0, peerReads = 0, peerMissed = 0;
    std::string peerOnly;

private:
    std::unordered_set<uint64_t> keys_;
    size_t seen_ = 0;
};

// One frame of a sweep: with a reader installed, prints the line above and answers true (a
// sweep may then leave its own decode out: the peers program wants the other reader's verdict
// only); otherwise does nothing and answers false.
bool NotePeer(const char *sweep, uint64_t key, const Frame &f, PeerSymbology s, const std::string &bytes);

}  // namespace testkit
