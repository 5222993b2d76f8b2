#!/usr/bin/env bash
# test.sh [--slow]: installs what is missing, builds and runs every test in a release build
# (without the benchmarks), checks what that build installs and that every test source
# compiles on its own (the builds compile them in batches), runs every test again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests labelled "threads" under
# ThreadSanitizer; runs each fuzz target (built with clang in the same sanitizer build as
# those tests) over its corpus and fuzzes each a few seconds beyond it; and the arm64 and
# armhf cross checks. The builds after the
# release build run in the background while the tests before them run. Tests labelled "slow"
# run only with --slow. Exits non-zero on any failure. Each step's time, wall and CPU (user +
# system), goes into the summary.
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
# The fuzz step replays every corpus under the sanitizers: no plain replays in the release build.
export STACK_FUZZ_REPLAY=OFF
# clang++ compiles the release build's test code in about 40 % less time than g++; the
# libraries and programs under test stay the default compiler's.
command -v clang++ >/dev/null && export STACK_TEST_CXX=clang++
filter=(-LE slow)
[ $slow -eq 1 ] && filter=()
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
# Each step's wall seconds and CPU seconds: user + system of the commands it ran (every one
# has ended when the step does), from the shell's record of its children.
timing=()
clock_ticks=$(getconf CLK_TCK)
cpu_of() {
  local stat
  read -ra stat < "/proc/$1/stat"
  echo $(((stat[15] + stat[16]) / clock_ticks))
}
cpu_now() { cpu_of $$; }
step_start() { step_wall=$SECONDS step_cpu=$(cpu_now); }
step_end() { timing+=("$1: $((SECONDS - step_wall)) s, CPU $(($(cpu_now) - step_cpu)) s"); }

# The builds after the release build run one after another in the background, each while
# the steps before its own run: tests spend much of their time waiting on sockets, devices
# and time-outs, and the compiler fills it. Each build's output goes to build/KIND.log;
# when it ends, "STATUS WALL CPU" goes to build/KIND.done.
background_builds() {
  local self=$BASHPID kind wall cpu rc
  for kind in asan tsan arm64; do
    wall=$SECONDS cpu=$(cpu_of "$self")
    case "$kind" in
      tsan) bash scripts/build.sh tsan threads_tests ;;
      arm64) bash scripts/cross-arm64.sh --build-only ;;
      *) bash scripts/build.sh "$kind" ;;
    esac > "build/$kind.log" 2>&1
    rc=$?
    echo "$rc $((SECONDS - wall)) $(($(cpu_of "$self") - cpu))" > "build/$kind.done"
  done
}
# Waits for a background build: 0 when it built. Its time joins the others'.
await_build() {
  local kind=$1 rc wall cpu
  echo "=== $kind build (in the background since the release tests)"
  while [ ! -f "build/$kind.done" ]; do
    if ! kill -0 "$builder" 2>/dev/null && [ ! -f "build/$kind.done" ]; then
      echo "the background builds ended before the $kind build" >&2
      return 1
    fi
    sleep 2
  done
  read -r rc wall cpu < "build/$kind.done"
  timing+=("$kind build (background): $wall s, CPU $cpu s")
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "build/$kind.log"
    return 1
  fi
}

run_tests() {
  local kind=$1 log="build/$1/ctest.log"
  shift
  echo "=== $kind tests"
  step_start
  if ! ctest --test-dir "build/$kind" -j "$jobs" "${filter[@]}" "$@" --output-on-failure --timeout 900 | tee "$log"; then
    status=1
  fi
  step_end "$kind tests"
  summary+=("$kind: $(grep -E 'tests passed' "$log" | tail -1)")
}

echo "=== release build"
step_start
bash scripts/build.sh release
release_built=$?
step_end "release build"
mkdir -p build
rm -f build/asan.done build/tsan.done build/arm64.done
background_builds &
builder=$!
if [ $release_built -ne 0 ]; then
  summary+=("release: build failed"); status=1
else
  run_tests release
  # What `cmake --install` of the release build gives a user (a scratch prefix, the example).
  echo "=== install check"
  step_start
  # The reason of a failure goes into the summary too: the summary is what a short log keeps.
  if bash scripts/check-install.sh build/release 2>&1 | tee build/install-check.log; then
    summary+=("install: checked")
  else
    summary+=("install: failed: $(tail -n 1 build/install-check.log)"); status=1
  fi
  step_end "install check"
  # Each test source compiled alone (syntax only): in a batch, a source may lean on what the
  # sources before it declare.
  echo "=== every test source alone"
  step_start
  if python3 scripts/check-alone.py build/release "$jobs"; then
    summary+=("alone: every test source compiles alone")
  else
    summary+=("alone: failed"); status=1
  fi
  step_end "test sources alone"
fi

if await_build asan; then
  run_tests asan
else
  summary+=("asan: build failed"); status=1
fi

# ThreadSanitizer: the tests labelled "threads" (service code that runs on several threads).
if await_build tsan; then
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} run_tests tsan -L threads
else
  summary+=("tsan: build failed"); status=1
fi

# libFuzzer: every fuzz target of the ASan+UBSan build (clang, warnings as errors; the
# libraries carry the coverage the search needs), run once over its corpus (-runs=0), then fuzzed for FUZZ_SECONDS (1) more from it, so that a fault a change
# brings is found where it is made. New inputs go to a scratch folder of the build (the
# first folder given), never into the repository; a fault's input is kept as
# build/asan/fuzz/artifacts/<target>-crash-... (the log gives the seed). These runs are the
# corpora's replay in CI: the release build's plain replays are left out.
# The targets run $jobs at a time (each fuzzes on one core for its seconds); each writes its
# own log, joined into runs.log in target order when all have ended.
fuzz_target() {
  local target=$1 area=${1##*/fuzz_} seconds=$2 scratch=$3 artifacts=$4 log=$5
  mkdir -p "$scratch/$area"
  # libFuzzer's link puts the C++ library before the shared sanitizer runtime; neither
  # defines an allocator, so the runtime's interceptors still come first.
  local ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
  export ASAN_OPTIONS
  if "$target" -runs=0 "fuzz/corpus/$area" > "$log" 2>&1 &&
     "$target" -max_total_time="$seconds" -timeout=25 -artifact_prefix="$artifacts/$area-" \
       "$scratch/$area" "fuzz/corpus/$area" >> "$log" 2>&1; then
    echo ok > "$log.status"
  else
    echo bad > "$log.status"
  fi
}
run_fuzz() {
  local start=$SECONDS seconds=${FUZZ_SECONDS:-1}
  echo "=== fuzz corpus runs and ${seconds} s of fuzzing per target"
  local ok=0 bad=0 log=build/asan/fuzz/runs.log scratch=build/asan/fuzz/scratch artifacts=build/asan/fuzz/artifacts
  local logs=build/asan/fuzz/logs target area running=0
  : > "$log"
  rm -rf "$scratch" "$logs"
  mkdir -p "$artifacts" "$logs"
  # In a subshell of its own: its waits see the targets only, not the background builds.
  (
    for target in build/asan/fuzz/fuzz_*; do
      [ -x "$target" ] || continue
      if [ $running -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
      fi
      fuzz_target "$target" "$seconds" "$scratch" "$artifacts" "$logs/${target##*/fuzz_}.log" &
      running=$((running + 1))
    done
    wait
  )
  for target in build/asan/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    area=${target##*/fuzz_}
    cat "$logs/$area.log" >> "$log" 2>/dev/null
    if [ "$(cat "$logs/$area.log.status" 2>/dev/null)" = ok ]; then
      ok=$((ok + 1))
    else
      bad=$((bad + 1)); echo "fuzz_$area: failed over its corpus or in its ${seconds} s (see $log, $artifacts)"
    fi
  done
  summary+=("fuzz: $ok targets ran over their corpus and ${seconds} s beyond, $bad failed ($((SECONDS - start)) s)")
  [ $bad -eq 0 ] && [ $ok -gt 0 ] || status=1
}
if [ -f build/asan.done ] && [ "$(cut -d' ' -f1 build/asan.done)" = 0 ]; then
  step_start
  run_fuzz
  step_end "fuzz corpus runs"
else
  summary+=("fuzz: no targets (the ASan build failed)"); status=1
fi

# arm64: the decoder's core and toolkit tests, cross-built and run under qemu-user.
if await_build arm64; then
  echo "=== arm64 tests (qemu)"
  step_start
  if bash scripts/cross-arm64.sh; then
    summary+=("arm64: $(grep -E 'tests passed' build/arm64/ctest.log | tail -1)")
  else
    summary+=("arm64: tests failed"); status=1
  fi
  step_end "arm64 tests"
else
  summary+=("arm64: build failed"); status=1
fi
wait "$builder"

# 32-bit ARM: the message link library and a client program, against this host's server.
echo "=== armhf cross build and link round trips (qemu)"
step_start
if bash scripts/cross-armhf.sh; then
  summary+=("armhf: $(tail -1 build/armhf/client.log)")
else
  summary+=("armhf: build or round trips failed"); status=1
fi
step_end "armhf"

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "=== times (wall, CPU user + system)"
printf '%s\n' "${timing[@]}"
echo "total: $SECONDS s, CPU $(cpu_now) s"
exit $status
