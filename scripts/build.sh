#!/usr/bin/env bash
# build.sh KIND [TARGET...]: configures and builds one kind of build in build/KIND (only the
# targets named, if any).
# Test sources are compiled one binary at a time (STACK_TEST_UNITY); configure without it to
# rebuild only the test file you edit.
#   release  optimised, with tests, benchmarks and the fuzz corpora's plain replays (STACK_BENCH=OFF,
#            STACK_FUZZ_REPLAY=OFF in the environment: without; STACK_TEST_CXX=clang++: the test
#            sources compiled with clang++, the rest with the default compiler)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer with clang, with tests (one CTest test
#            per binary) and the libFuzzer targets (build/asan/fuzz/): one sanitizer build of
#            the libraries serves both (with edge coverage only; "fuzz" below adds comparison
#            tracing, for longer fuzzing); the corpora are replayed by the fuzz targets, not by
#            plain replays here
#   tsan     ThreadSanitizer, with tests (one CTest test per binary); -O1: its tests wait on
#            threads and sockets, and the library compiles in a tenth less time than at -O2
#   fuzz     clang libFuzzer targets (debug information as line tables only: enough for a
#            report's stack, and cheaper to build)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=${JOBS:-$(nproc)}
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=Release -DSTACK_BENCH="${STACK_BENCH:-ON}" -DSTACK_TEST_UNITY=ON
                 -DSTACK_FUZZ_REPLAY="${STACK_FUZZ_REPLAY:-ON}" -DSTACK_TEST_CXX="${STACK_TEST_CXX:-}") ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACK_SANITIZE=asan-ubsan -DSTACK_TEST_PER_BINARY=ON
                 -DSTACK_TEST_UNITY=ON -DSTACK_FUZZ_REPLAY=OFF -DSTACK_FUZZ=ON
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACK_SANITIZE=tsan -DSTACK_TEST_PER_BINARY=ON
                 -DSTACK_TEST_UNITY=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG") ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACK_FUZZ=ON -DSTACK_TESTS=OFF
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG") ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${args[@]}" >/dev/null
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$kind" -j "$jobs" "${targets[@]}"
