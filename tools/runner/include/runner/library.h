// Loading the decoder library the way the scanner runtime does: by file name, each of the
// six exported functions bound by name. Loading it again gives the decoder's statics their
// values at load: the one way through the exported interface to a decoder without the
// state that earlier frames left (some of it survives Init).
#pragma once

#include <string>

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
    // Unloads the library and loads it again from the same file; the bound functions change.
    bool Reload(std::string *error);
    const DecoderApi &api() const { return api_; }

private:
    std::string path_;
    void *handle_ = nullptr;
    DecoderApi api_;
};

// The reset of a still-image read over a loaded library: load it again, then Init. A
// reload's failure leaves its reason in *error.
ResetFn ReloadingReset(DecoderLibrary *library, std::string *error);

}  // namespace runner
