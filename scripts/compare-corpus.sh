#!/usr/bin/env bash
# compare-corpus.sh [CORPUS]: the read-rate tables of README.md, in Markdown.
# 1. The sample-image corpus (../shared/corpus beside the source tree by default): decode-image
#    (its defaults) and Debian's zxing-cpp 1.4 on the same grey pixels, per folder the images
#    each reads right (the text beside the image) and reads wrongly; each reader's images per
#    second over the whole corpus.
# 2. Rendered camera frames: the second renderer's frames at seed 11 (../shared/tools/
#    gen_synth.py, 10 frames per symbology and level, rendered once into build/synth-s11, about
#    ten minutes), decode-image's right reads per symbology beside what the open decoders read
#    on the very same frames (../shared/tools/peer-reads-synth-s11.tsv).
# Builds what it runs in build/release (libzxing-dev, python3-numpy, python3-pil, zint:
# scripts/setup.sh compare).
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$(cd "${1:-$src/../shared/corpus}" && pwd)"
tools="$(cd "$corpus/../tools" 2>/dev/null && pwd || true)"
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
frames=""
if [ -n "$tools" ] && [ -f "$tools/gen_synth.py" ]; then
  frames="$src/build/synth-s11"
  if [ ! -f "$frames/truth.tsv" ]; then
    echo "compare-corpus: rendering the seed-11 frames into $frames" >&2
    /usr/bin/python3 "$tools/gen_synth.py" "$frames.part" --seed 11 --per-level 10 --jobs "$(nproc)" >&2
    rm -rf "$frames" && mv "$frames.part" "$frames"
  fi
  (cd "$frames" && find . -name '*.pgm' | sort | xargs "$bin/tools/decode-image/decode-image" --json) \
    > "$out/frames.json" 2>/dev/null || true
fi
python3 - "$corpus" "$out" "$frames" "$tools" <<'PY'
import json, os, sys
corpus, out, frames, tools = sys.argv[1:5]
def expected(image):
    stem = os.path.splitext(image)[0]
    for ext in ('.txt', '.bin'):
        if os.path.exists(stem + ext):
            data = open(stem + ext, 'rb').read()
            return data.decode('utf-8', 'replace') if ext == '.txt' else data.decode('latin-1')
    return None
def tally(reader, folder):
    right = wrong = 0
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
        if r.get('text') == expected(r['file']):
            right += 1
        else:
            wrong += 1
    return right, wrong
def cell(right, wrong):
    return f"{right}" + (f" ({wrong} wrong)" if wrong else "")
folders = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
total = {'images': 0, 'decode-image': [0, 0], 'zxing': [0, 0]}
print("Sample images (../shared/corpus): images read right, per folder\n")
print("| folder | images | decode-image | zxing-cpp 1.4 |")
print("|---|---:|---:|---:|")
for folder in folders:
    n = len([f for f in os.listdir(os.path.join(corpus, folder)) if f.endswith('.png')])
    if n == 0:
        continue
    a, b = tally('decode-image', folder), tally('zxing', folder)
    total['images'] += n
    for k, v in (('decode-image', a), ('zxing', b)):
        total[k][0] += v[0]; total[k][1] += v[1]
    print(f"| {folder} | {n} | {cell(*a)} | {cell(*b)} |")
print(f"| all | {total['images']} | {cell(*total['decode-image'])} | {cell(*total['zxing'])} |")
print()
for reader, name in (('decode-image', 'decode-image'), ('zxing', 'zxing-cpp 1.4')):
    start, end = map(float, open(os.path.join(out, reader + '.time')).read().split())
    print(f"{name}: {total['images'] / (end - start):.1f} images per second")
if not frames:
    sys.exit(0)
# Rendered frames: right when the bytes are the expected ones or one of their other forms.
truth = {}
for line in open(os.path.join(frames, 'truth.tsv'), encoding='utf-8'):
    if line.startswith('#') or line.startswith('file\t'):
        continue
    f = line.rstrip('\n').split('\t')
    truth[f[0]] = (f[1], [f[3].lower()] + [a.lower() for a in f[5].split(',') if a])
ours = {}
for line in open(os.path.join(out, 'frames.json'), encoding='utf-8', errors='replace'):
    try:
        r = json.loads(line)
    except ValueError:
        continue
    ours[os.path.basename(r['file'])] = r
peers, names = {}, []
for line in open(os.path.join(tools, 'peer-reads-synth-s11.tsv'), encoding='utf-8'):
    if line.startswith('#'):
        continue
    f = line.rstrip('\n').split('\t')
    if f[0] == 'file':
        names = f[3:]
        continue
    peers[f[0]] = f[3:]
rows = {}
for file, (symbology, forms) in truth.items():
    row = rows.setdefault(symbology, {'frames': 0, 'ours': [0, 0], 'peers': [[0, False] for _ in names]})
    row['frames'] += 1
    r = ours.get(file, {})
    if r.get('decoded'):
        if symbology != 'none' and r.get('bytes', '').lower() in forms:
            row['ours'][0] += 1
        else:
            row['ours'][1] += 1
    for i, v in enumerate(peers.get(file, [])):
        if v == '-':
            continue
        row['peers'][i][1] = True
        if (v == '1') if symbology != 'none' else (v == 'x'):
            row['peers'][i][0] += 1
print("\nRendered camera frames (gen_synth.py, seed 11, levels 0-3): frames read right\n")
print("| symbology | frames | decode-image | " + " | ".join(names) + " |")
print("|---|---:|---:|" + "---:|" * len(names))
for symbology in sorted(rows):
    row = rows[symbology]
    if symbology == 'none':
        continue
    peer = [str(p[0]) if p[1] else '-' for p in row['peers']]
    print(f"| {symbology} | {row['frames']} | {cell(*row['ours'])} | " + " | ".join(peer) + " |")
if 'none' in rows:
    row = rows['none']
    peer = [str(p[0]) if p[1] else '-' for p in row['peers']]
    print(f"| no symbol: frames with a read | {row['frames']} | {row['ours'][1]} | " + " | ".join(peer) + " |")
PY
