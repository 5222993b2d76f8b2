// The host tools' image readers (tools/imageio) on any bytes: every format by its first
// bytes, truncated files and oversized headers. Checks: a read frame is whole and within the
// load bound, whatever size the file declares; a refusal gives a reason and leaves the frame
// as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/image_io.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    imageio::Frame frame(3, 2, 7);
    std::string error;
    if (imageio::DecodeImage(bytes, &frame, &error)) {
        Check(frame.width >= 1 && frame.height >= 1);
        Check(frame.width <= imageio::kLoadMaxSide && frame.height <= imageio::kLoadMaxSide);
        Check(int64_t{frame.width} * frame.height <= imageio::kLoadMaxPixels);
        Check(frame.pixels.size() == static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    } else {
        Check(!error.empty());
        Check(frame.width == 3 && frame.height == 2 && frame.pixels.size() == 6);
    }
    return 0;
}
