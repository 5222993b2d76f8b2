// Loading the decoder library the way the scanner runtime does: by file name, each of the
// six exported functions bound by name. The decoder's statics given their values at load
// again are the one way through the exported interface to a decoder without the state that
// earlier frames left (some of it survives Init): the library keeps all of its state in its
// own writable memory and allocates nothing, so a copy of that memory taken at load and put
// back does what unloading and loading it again does, at a fifth of a millisecond instead
// of five (sanitizer builds, whose shadow memory a copy would trip, load it again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/decoder_api.h"
#include "runner/still.h"

namespace runner {

class DecoderLibrary {
public:
    DecoderLibrary() = default;
    DecoderLibrary(const DecoderLibrary &) = delete;
    DecoderLibrary &operator=(const DecoderLibrary &) = delete;
    ~DecoderLibrary();

    // False with a one-line reason when the file does not load or lacks a function.
    bool Load(const std::string &path, std::string *error);
    // Gives the library's writable memory its contents at load again (else unloads it and
    // loads it again from the same file; the bound functions change).
    bool Reload(std::string *error);
    const DecoderApi &api() const { return api_; }

private:
    void Snapshot();

    std::string path_;
    void *handle_ = nullptr;
    DecoderApi api_;
    uint8_t *writable_ = nullptr;   // the library's writable memory after relocation
    std::vector<uint8_t> atLoad_;   // its contents at load

};

// The reset of a still-image read over a loaded library: load it again, then Init. A
// reload's failure leaves its reason in *error.
ResetFn ReloadingReset(DecoderLibrary *library, std::string *error);

}  // namespace runner
