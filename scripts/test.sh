#!/usr/bin/env bash
# test.sh [--slow]: installs what is missing, builds and runs every test in a release build
# (without the benchmarks), checks what that build installs, runs every test again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests labelled "threads" under
# ThreadSanitizer; builds the fuzz targets with clang, runs each over its corpus and fuzzes
# each a few seconds beyond it; and the
# arm64 and armhf cross checks. Tests labelled "slow" run only with --slow. Exits non-zero on
# any failure. Each step's time goes into the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
slow=0
for a in "$@"; do
  case "$a" in
    --slow) slow=1 ;;
    *) echo "usage: scripts/test.sh [--slow]" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh || exit 1
jobs=${JOBS:-$(nproc)}
# A compiler cache kept between runs makes the builds a small part of the run.
if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The benchmarks are built where they are run (scripts/build.sh release), not here.
export STACK_BENCH=OFF
filter=(-LE slow)
[ $slow -eq 1 ] && filter=()
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
run_kind() {
  local kind=$1 start=$SECONDS
  echo "=== $kind build"
  if ! bash scripts/build.sh "$kind"; then
    summary+=("$kind: build failed"); status=1; return
  fi
  echo "=== $kind tests"
  local log="build/$kind/ctest.log"
  if ctest --test-dir "build/$kind" -j "$jobs" "${filter[@]}" --output-on-failure --timeout 900 | tee "$log"; then
    summary+=("$kind: $(grep -E 'tests passed' "$log" | tail -1) ($((SECONDS - start)) s)")
  else
    summary+=("$kind: $(grep -E 'tests passed' "$log" | tail -1) ($((SECONDS - start)) s)"); status=1
  fi
}

# ThreadSanitizer: the tests labelled "threads" (service code that runs on several threads).
run_tsan() {
  local start=$SECONDS
  echo "=== tsan build"
  if ! bash scripts/build.sh tsan threads_tests; then
    summary+=("tsan: build failed"); status=1; return
  fi
  echo "=== tsan tests (threads)"
  local log="build/tsan/ctest.log"
  if TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
     ctest --test-dir build/tsan -L threads -j "$jobs" "${filter[@]}" --output-on-failure --timeout 900 | tee "$log"; then
    summary+=("tsan: $(grep -E 'tests passed' "$log" | tail -1) ($((SECONDS - start)) s)")
  else
    summary+=("tsan: $(grep -E 'tests passed' "$log" | tail -1) ($((SECONDS - start)) s)"); status=1
  fi
}

run_kind release
# What `cmake --install` of the release build gives a user (a scratch prefix, the example).
echo "=== install check"
if bash scripts/check-install.sh build/release; then
  summary+=("install: checked")
else
  summary+=("install: failed"); status=1
fi
run_kind asan
run_tsan

# libFuzzer: every fuzz target built with clang (warnings as errors), run once over its
# corpus (-runs=0), then fuzzed for FUZZ_SECONDS (3) more from it, so that a fault a change
# brings is found where it is made. New inputs go to a scratch folder of the build (the
# first folder given), never into the repository; a fault's input is kept as
# build/fuzz/artifacts/<target>-crash-... (the log gives the seed). The plain replays of the
# same corpora ran in the builds above.
run_fuzz() {
  local start=$SECONDS seconds=${FUZZ_SECONDS:-3}
  echo "=== fuzz build (clang), corpus runs and ${seconds} s of fuzzing per target"
  if ! bash scripts/build.sh fuzz; then
    summary+=("fuzz: build failed"); status=1; return
  fi
  local ok=0 bad=0 log=build/fuzz/runs.log scratch=build/fuzz/scratch artifacts=build/fuzz/artifacts
  : > "$log"
  rm -rf "$scratch"
  mkdir -p "$artifacts"
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    local area=${target##*/fuzz_}
    mkdir -p "$scratch/$area"
    if "$target" -runs=0 "fuzz/corpus/$area" >> "$log" 2>&1 &&
       "$target" -max_total_time="$seconds" -timeout=25 -artifact_prefix="$artifacts/$area-" \
         "$scratch/$area" "fuzz/corpus/$area" >> "$log" 2>&1; then
      ok=$((ok + 1))
    else
      bad=$((bad + 1)); echo "fuzz_$area: failed over its corpus or in its ${seconds} s (see $log, $artifacts)"
    fi
  done
  summary+=("fuzz: $ok targets ran over their corpus and ${seconds} s beyond, $bad failed ($((SECONDS - start)) s)")
  [ $bad -eq 0 ] && [ $ok -gt 0 ] || status=1
}
run_fuzz

# arm64: the decoder's core and toolkit tests, cross-built and run under qemu-user.
start=$SECONDS
echo "=== arm64 cross build and tests (qemu)"
if bash scripts/cross-arm64.sh; then
  summary+=("arm64: $(grep -E 'tests passed' build/arm64/ctest.log | tail -1) ($((SECONDS - start)) s)")
else
  summary+=("arm64: build or tests failed"); status=1
fi

# 32-bit ARM: the message link library and a client program, against this host's server.
start=$SECONDS
echo "=== armhf cross build and link round trips (qemu)"
if bash scripts/cross-armhf.sh; then
  summary+=("armhf: $(tail -1 build/armhf/client.log) ($((SECONDS - start)) s)")
else
  summary+=("armhf: build or round trips failed"); status=1
fi

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total: $SECONDS s"
exit $status
