#!/usr/bin/env bash
# check-install.sh [BUILD_DIR]: installs BUILD_DIR (default build/release) into a scratch
# prefix, moves the build folder away (back when the check ends, however it ends) and
# checks a copy of the prefix elsewhere, so that nothing can lean on the build or on the
# paths it was installed to: every deliverable under its file name, every needed library
# of every installed program and library resolved, no path of the source or build tree in
# any installed file, the public headers each compiling alone as C and as C++, the example
# built through pkg-config and through find_package reading a QR Code and a Code 128
# image, and the installed decode-image, scan and i2cpeek running (scan with its terminal
# folder in the temporary folder). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build/release}" && pwd)
scratch=$(mktemp -d)
away="$build.away-$$"
cleanup() {
  if [ -d "$away" ]; then mv "$away" "$build"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/installed" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# Nothing installed may need the build: it is out of reach until the check ends.
mv "$build" "$away"
# The prefix is relocatable: it is checked in a copy where it was never installed.
cp -a "$scratch/installed" "$scratch/prefix"
rm -rf "$scratch/installed"
prefix=$scratch/prefix
libdir=$(dirname "$(find "$prefix" -name libvexo3.so)")

# Every deliverable under the file name the runtime, the service and Java load.
expect=(bin/decode-image bin/scan bin/i2cpeek include/vexo3.h share/barcode-stack/scan.jar
        share/barcode-stack/config/ZPTConfig.xml share/barcode-stack/config/engine.xml)
for lib in vexo3 stackplatform framecam zptlog hwports zptutils readercore framesource zptcamera_client spotfind lumactl \
           cardslot; do
  expect+=("${libdir#"$prefix"/}/lib$lib.so")
done
for lib in zpt-scanner.default zpt-psam.default zpt-rfid.default; do expect+=("${libdir#"$prefix"/}/jni/lib$lib.so"); done
for lib in PL7230 TQ63 RV21 GT8841LD ZPT-PL512 PL512 GT5170 HB22X; do
  expect+=("${libdir#"$prefix"/}/barcode-stack/lib$lib.so")
done
for header in scanner_service engine_record readercore xmlcfg hwports zptlog zptutils framesource zptcamera_client spotfind cardslot; do
  expect+=("include/barcode-stack/$header.h")
done
for f in "${expect[@]}"; do [ -f "$prefix/$f" ] || fail "missing $f"; done
[ "$(readelf -d "$libdir/libvexo3.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libvexo3.so ] ||
  fail "libvexo3.so does not carry the SONAME libvexo3.so"

# Every needed library resolves, and no installed file names the source or build tree (the
# build lies in the source tree, or beside it).
mapfile -t elves < <(find "$prefix" -type f \( -name '*.so' -o -path '*/bin/*' \) | sort)
for f in "${elves[@]}"; do
  if missing=$(env -u LD_LIBRARY_PATH ldd "$f" | grep 'not found'); then fail "$f: $missing"; fi
  runpath=$(readelf -d "$f" | grep -E 'R(UN)?PATH' || true)
  if [[ "$runpath" == *"$build"* ]]; then fail "$f: RUNPATH into the build tree"; fi
  for tree in "$source_dir" "$build"; do
    found=$(strings -a "$f" | grep -F "$tree" | head -1 || true)
    if [ -n "$found" ]; then fail "$f names $tree: $found"; fi
  done
done
while IFS= read -r f; do
  for tree in "$source_dir" "$build"; do
    if grep -qF "$tree" "$f"; then fail "$f names $tree"; fi
  done
done < <(find "$prefix" -type f ! \( -name '*.so' -o -path '*/bin/*' \) | sort)

# Each public header compiles alone, as C and as C++.
while IFS= read -r header; do
  echo "#include \"$header\"" > "$scratch/alone.c"
  cc -std=c11 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$scratch/alone.c" || fail "$header as C"
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ "$scratch/alone.c" || fail "$header as C++"
done < <(find "$prefix/include" -name '*.h' | sort)

# Two symbols as a camera would see them: libzint, a light ground and a quiet zone.
cat > "$scratch/render.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <zint.h>
/* render QR|C128 TEXT OUT.pgm: the symbol at 4 pixels a module on a light ground. */
int main(int argc, char **argv) {
    if (argc != 4) return 2;
    struct zint_symbol *s = ZBarcode_Create();
    s->symbology = strcmp(argv[1], "QR") == 0 ? BARCODE_QRCODE : BARCODE_CODE128;
    s->scale = 2.0f;
    s->output_options |= BARCODE_QUIET_ZONES;
    if (ZBarcode_Encode_and_Buffer(s, (const unsigned char *)argv[2], (int)strlen(argv[2]), 0) >= ZINT_ERROR) return 1;
    const int border = 24, w = s->bitmap_width + 2 * border, h = s->bitmap_height + 2 * border;
    FILE *out = fopen(argv[3], "wb");
    if (out == NULL) return 1;
    fprintf(out, "P5\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x - border, by = y - border;
            const int dark = bx >= 0 && by >= 0 && bx < s->bitmap_width && by < s->bitmap_height &&
                             s->bitmap[3 * (by * s->bitmap_width + bx)] < 128;
            fputc(dark ? 40 : 215, out);
        }
    ZBarcode_Delete(s);
    return fclose(out) == 0 ? 0 : 1;
}
EOF
cc -std=c99 -Wall -Wextra -Werror "$scratch/render.c" -lzint -o "$scratch/render"
"$scratch/render" QR "Hello from an installed vexo3" "$scratch/qr.pgm"
"$scratch/render" C128 "VEXO3-128" "$scratch/code128.pgm"

# The example through pkg-config and through find_package.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion vexo3)" = "$version" ] || fail "vexo3.pc reports $(pkg-config --modversion vexo3), not $version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$source_dir/examples/read_symbol.c" $(pkg-config --cflags --libs vexo3) \
  -Wl,-rpath,"$(pkg-config --variable=libdir vexo3)" -o "$scratch/read_symbol_pc"
cmake -S "$source_dir/examples" -B "$scratch/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$scratch/example.log" ||
  { cat "$scratch/example.log"; fail "the example does not configure with find_package"; }
grep -q -- "-- vexo3 $version\$" "$scratch/example.log" || fail "find_package(vexo3) does not report $version"
cmake --build "$scratch/example" > /dev/null || fail "the example does not build with find_package"
for program in "$scratch/read_symbol_pc" "$scratch/example/read_symbol"; do
  [ "$("$program" "$scratch/qr.pgm")" = "QR Code: Hello from an installed vexo3" ] || fail "$program misread the QR Code"
  [ "$("$program" "$scratch/code128.pgm")" = "Code 128: VEXO3-128" ] || fail "$program misread the Code 128"
done

# The installed tools: decode-image loads the installed library by itself; scan runs its
# JVM on the prefix's classes and libraries, its terminal in the temporary folder.
# Each output is read whole before it is searched: grep -q leaves at the first match, and a
# writer still writing would end on SIGPIPE, which pipefail takes for a failure.
usage=$("$prefix/bin/decode-image" --help) && grep -q '^usage: decode-image' <<< "$usage" || fail "decode-image --help"
"$prefix/bin/decode-image" > /dev/null || fail "decode-image does not read its samples"
decoded=$("$prefix/bin/decode-image" "$scratch/qr.pgm") && grep -q 'QR Code' <<< "$decoded" || fail "decode-image misread the QR Code"
mkdir "$scratch/tmp"
scanned=$(cd "$scratch" && env -u LD_LIBRARY_PATH TMPDIR="$scratch/tmp" "$prefix/bin/scan" --timeout 30 qr.pgm code128.pgm) ||
  fail "scan did not run: $scanned"
[ "$scanned" = "$(printf 'qr.pgm: QR Code (57) Hello from an installed vexo3\ncode128.pgm: Code 128 (7) VEXO3-128')" ] ||
  fail "scan misread the samples: $scanned"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "scan left its terminal folder: $(ls -A "$scratch/tmp")"
usage=$("$prefix/bin/i2cpeek") && grep -q 'i2cpeek /dev/i2c-x start_addr reg_addr' <<< "$usage" || fail "i2cpeek usage"

echo "install check: ${#expect[@]} files in place, ${#elves[@]} programs and libraries resolved and free of" \
  "tree paths, headers alone as C and C++, the example read both symbols through pkg-config and find_package," \
  "decode-image and scan read from a copy of the prefix with the build away (vexo3 $version)"
