#!/usr/bin/env bash
# check-exports.sh [--no-heap] [--symbolic] LIB EXPECTED: the library defines exactly the
# listed dynamic symbols; --no-heap: it imports no heap allocator (the decoder);
# --symbolic: it binds its own definitions first, -Bsymbolic (the service libraries).
set -euo pipefail
no_heap=0 symbolic=0
while [ $# -gt 0 ]; do
  case $1 in
    --no-heap) no_heap=1; shift ;;
    --symbolic) symbolic=1; shift ;;
    --) shift; break ;;
    -*) echo "usage: check-exports.sh [--no-heap] [--symbolic] LIB EXPECTED" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "usage: check-exports.sh [--no-heap] [--symbolic] LIB EXPECTED" >&2
  exit 2
fi
lib=$1 expected=$2
# AddressSanitizer adds an __odr_asan marker beside every exported variable. A build with
# fuzzing coverage (clang; it imports __sanitizer_cov_*) adds the linker's bounds of the
# coverage sections, and keeps out-of-line copies of standard templates that it would
# otherwise inline: weak, and visible by the standard namespace's own attribute.
covered=0
nm -D --undefined-only "$lib" | grep ' __sanitizer_cov_' >/dev/null && covered=1
actual=$(nm -D --defined-only "$lib" |
         awk -v covered=$covered '$2 ~ /^[TWDBRVi]$/ && $3 !~ /^__odr_asan/ &&
              !(covered && ($3 ~ /^__(start|stop)___sancov_/ || ($2 == "W" && $3 ~ /^_ZN?St/))) {print $3}' |
         sed 's/@.*//' | sort -u)
# An empty list is a library that exports nothing.
if ! diff -u <(sed '/^$/d' "$expected" | sort -u) <(printf '%s\n' "$actual" | sed '/^$/d'); then
  echo "exports of $lib differ from $expected" >&2
  exit 1
fi
notes=""
if [ $no_heap -eq 1 ]; then
  heap=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' |
         grep -E '^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|_Znw.*|_Zna.*)$' || true)
  if [ -n "$heap" ]; then
    echo "$lib imports heap allocators:" >&2
    echo "$heap" >&2
    exit 1
  fi
  notes="$notes; no heap allocator imported"
fi
if [ $symbolic -eq 1 ]; then
  dynamic=$(readelf -d "$lib")
  if ! grep -Eq '\(FLAGS\).*SYMBOLIC|\(SYMBOLIC\)' <<< "$dynamic"; then
    echo "$lib is not linked with -Bsymbolic" >&2
    exit 1
  fi
  notes="$notes; linked -Bsymbolic"
fi
echo "exports of $(basename "$lib") match$notes"
