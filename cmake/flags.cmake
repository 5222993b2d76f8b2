# With -shared-libsan the programs must find clang's sanitizer runtime at run time.
macro(stack_clang_runtime_rpath)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE _asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_asan_rt_dir "${_asan_rt}" DIRECTORY)
  add_link_options(-Wl,-rpath,${_asan_rt_dir})
endmacro()

# Flags shared by every target, and the stricter set for deliverables.
add_compile_options(-Wall -Wextra -Werror)

if(STACK_SANITIZE STREQUAL "asan-ubsan")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++'s "undefined" leaves this one out.
    list(APPEND _san -fsanitize=float-cast-overflow)
  else()
    list(APPEND _san -fsanitize=float-cast-overflow -fno-sanitize=function)
  endif()
  add_compile_options(${_san} -g1)
  add_link_options(${_san})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_link_options(-shared-libsan)
    stack_clang_runtime_rpath()
  endif()
  # The test code is compiled without AddressSanitizer (see stack_add_test_binary): it asks
  # this, not the compiler, whether the process runs under it.
  add_compile_definitions(STACK_SANITIZED=1 STACK_SANITIZE_ADDRESS=1)
elseif(STACK_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -g1)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(STACK_SANITIZED=1)
elseif(NOT STACK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "unknown STACK_SANITIZE '${STACK_SANITIZE}'")
endif()

if(STACK_FUZZ)
  # The library code is instrumented for coverage too, not only the fuzz targets.
  if(STACK_SANITIZE STREQUAL "asan-ubsan")
    # The ASan+UBSan build that also runs the tests (the sanitizers are set above: CMake drops
    # a repeated -fno-sanitize=function, and a second -fsanitize=undefined would turn the
    # function check back on). Edge coverage only: the comparison tracing that
    # -fsanitize=fuzzer-no-link adds made the tests half again slower; the fuzz build keeps it.
    set(STACK_FUZZ_COVERAGE -fsanitize-coverage=inline-8bit-counters,pc-table)
    set(STACK_FUZZ_NO_COVERAGE -fno-sanitize-coverage=inline-8bit-counters,pc-table)
  else()
    set(STACK_FUZZ_COVERAGE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function)
    set(STACK_FUZZ_NO_COVERAGE -fno-sanitize=fuzzer-no-link)
  endif()
  add_compile_options(${STACK_FUZZ_COVERAGE})
endif()

# Deliverables: no exceptions, no RTTI, only named exports.
set(STACK_DELIVERABLE_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden)
# The decoder must compute the same numbers on arm64: no implicit fused multiply-add.
# It never reads errno, so a square root is the instruction alone, without the call that
# would set errno for a negative argument (the same value either way).
set(STACK_DECODER_FLAGS ${STACK_DELIVERABLE_FLAGS} -ffp-contract=off -fno-math-errno)
# On x86-64 the decoder takes what Android's x86_64 ABI guarantees (SSE4.2 and POPCNT, the
# x86-64-v2 level): the same results in fewer instructions. Other targets keep their defaults.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(STACK_DECODER_ISA -march=x86-64-v2)
  list(APPEND STACK_DECODER_FLAGS ${STACK_DECODER_ISA})
endif()

# The decoder's shared library (what ships) and the frame benchmarks are built with link-time
# optimisation in a GCC release build: the finders, scans and samplers sit in separate files
# and call each other on every line and point; inlined across files a Decode call costs 2-4 %
# fewer instructions, with the same results. The test programs link the decoder compiled as
# ever (its LTO objects are compiled apart, so no test link runs the LTO step).
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT STACK_SANITIZE
   AND NOT STACK_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  set(_lto_default ON)
else()
  set(_lto_default OFF)
endif()
option(STACK_DECODER_LTO "Build the decoder library and frame benchmarks with LTO (GCC release)" ${_lto_default})
if(STACK_DECODER_LTO)
  # The decoder's own code generation options again at the link, where LTO generates its code.
  set(STACK_DECODER_LTO_LINK -flto=auto -ffp-contract=off -fno-math-errno ${STACK_DECODER_ISA})
endif()
