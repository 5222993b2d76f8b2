#!/usr/bin/env bash
# compare-corpus.sh [CORPUS]: decode-image (its defaults) and Debian's zxing-cpp 1.4 over every
# folder of the sample-image corpus (../shared/corpus beside the source tree by default), on
# the same grey pixels: per folder the images, the images each read right (the text beside
# the image) and read at all; then each reader's images per second over the whole corpus.
# Builds what it runs in build/release (libzxing-dev: scripts/setup.sh compare).
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$(cd "${1:-$src/../shared/corpus}" && pwd)"
bash "$src/scripts/setup.sh" compare >&2
bash "$src/scripts/build.sh" release decode-image zxing_read >&2
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bin="$src/build/release"
for reader in decode-image zxing; do
  start=$(date +%s.%N)
  for dir in "$corpus"/*/; do
    folder=$(basename "$dir")
    images=("$dir"*.png)
    [ -e "${images[0]}" ] || continue
    if [ "$reader" = decode-image ]; then
      "$bin/tools/decode-image/decode-image" --json "${images[@]}" > "$out/$reader.$folder" 2>/dev/null || true
    else
      "$bin/bench/zxing_read" "${images[@]}" > "$out/$reader.$folder" 2>/dev/null || true
    fi
  done
  end=$(date +%s.%N)
  echo "$start $end" > "$out/$reader.time"
done
python3 - "$corpus" "$out" <<'PY'
import json, os, sys
corpus, out = sys.argv[1], sys.argv[2]
def expected(image):
    stem = os.path.splitext(image)[0]
    for ext, mode in (('.txt', 'r'), ('.bin', 'rb')):
        if os.path.exists(stem + ext):
            data = open(stem + ext, 'rb').read()
            return data.decode('utf-8', 'replace') if ext == '.txt' else data.decode('latin-1')
    return None
def tally(reader, folder):
    right = reads = 0
    path = os.path.join(out, reader + '.' + folder)
    if not os.path.exists(path):
        return 0, 0
    for line in open(path, encoding='utf-8', errors='replace'):
        try:
            r = json.loads(line)
        except ValueError:
            continue
        if not r.get('decoded'):
            continue
        reads += 1
        if r.get('text') == expected(r['file']):
            right += 1
    return right, reads
folders = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
total = {'images': 0, 'decode-image': [0, 0], 'zxing': [0, 0]}
print(f"{'folder':24} {'images':>6}  {'decode-image right/read':>24}  {'zxing-cpp 1.4 right/read':>24}")
for folder in folders:
    n = len([f for f in os.listdir(os.path.join(corpus, folder)) if f.endswith('.png')])
    if n == 0:
        continue
    a, b = tally('decode-image', folder), tally('zxing', folder)
    total['images'] += n
    for k, v in (('decode-image', a), ('zxing', b)):
        total[k][0] += v[0]; total[k][1] += v[1]
    print(f"{folder:24} {n:6}  {a[0]:>18} / {a[1]:<3}  {b[0]:>18} / {b[1]:<3}")
print(f"{'all':24} {total['images']:6}  {total['decode-image'][0]:>18} / {total['decode-image'][1]:<3}  {total['zxing'][0]:>18} / {total['zxing'][1]:<3}")
for reader, name in (('decode-image', 'decode-image'), ('zxing', 'zxing-cpp 1.4')):
    start, end = map(float, open(os.path.join(out, reader + '.time')).read().split())
    print(f"{name}: {total['images'] / (end - start):.1f} images per second")
PY
