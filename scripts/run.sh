#!/usr/bin/env bash
# run.sh [IMAGE...]: installs what is missing, builds the decoder, the service side's
# libraries and the two tools (not the tests) in build/run, and scans the images named
# (paths as seen from where run.sh was started) through the whole service side in a JVM;
# with no image, decode-image's samples. The build's progress shows on standard error.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$src/build/run"
bash "$src/scripts/setup.sh" >&2
echo "run.sh: building decode-image and scan in $build" >&2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACK_TESTS=OFF >&2
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target decode-image scan >&2
echo "run.sh: the tools are $build/tools/scan/scan and $build/tools/decode-image/decode-image" >&2
exec "$build/tools/scan/scan" "$@"
