// The host tools' image readers (tools/imageio) on any bytes: every format by its first
// bytes, truncated files and oversized headers, read as the tests read them (a file cut
// short refused) and as decode-image reads them (its whole rows kept). Checks: a read frame
// is whole and within the load bound, whatever size the file declares; a file cut short is
// kept only when the caller takes it, and then says so; a refusal gives a reason and leaves
// the frame as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/image_io.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckFrame(const imageio::Frame &frame) {
    Check(frame.width >= 1 && frame.height >= 1);
    Check(frame.width <= imageio::kLoadMaxSide && frame.height <= imageio::kLoadMaxSide);
    Check(int64_t{frame.width} * frame.height <= imageio::kLoadMaxPixels);
    Check(frame.pixels.size() == static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    imageio::Frame frame(3, 2, 7);
    std::string error;
    const bool strict = imageio::DecodeImage(bytes, &frame, &error);
    if (strict) {
        CheckFrame(frame);
    } else {
        Check(!error.empty());
        Check(frame.width == 3 && frame.height == 2 && frame.pixels.size() == 6);
    }
    imageio::Frame kept(3, 2, 7);
    imageio::LoadInfo info;
    if (imageio::DecodeImage(bytes, &kept, &error, &info)) {
        CheckFrame(kept);
        // The declared size, of which the frame is a whole reduction.
        Check(info.width >= kept.width && info.height >= kept.height);
        // A whole file reads the same either way; one cut short only with info.
        Check(strict == info.truncated.empty());
        if (strict) Check(kept.pixels == frame.pixels);
    } else {
        Check(!strict);
        Check(kept.width == 3 && kept.height == 2);
    }
    return 0;
}
