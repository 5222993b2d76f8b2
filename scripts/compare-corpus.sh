#!/usr/bin/env bash
# compare-corpus.sh [--detail] [CORPUS]: the read-rate table of README.md, in Markdown: per
# symbology, the images read right of the sample corpus and of a second renderer's camera
# frames, beside Debian's zxing-cpp 1.4 and zxing-cpp 3.1 (its reads taken from the peer tables:
# the corpus's peer-reads.tsv, the renderer's peer-reads-synth-s11.tsv); --detail adds a
# table per corpus folder and per frame kind.
# 1. The sample-image corpus (../shared/corpus beside the source tree by default): decode-image
#    (its defaults) and Debian's zxing-cpp 1.4 on the same grey pixels, per folder the images
#    each reads right (the text beside the image) and reads wrongly; each reader's images per
#    second over the whole corpus (the programs run per folder: loading the images included),
#    and from bench/still_read_bench the whole still read per image in one process beside
#    zxing-cpp's read of the same pixels (median, 95th and 99th percentile of the ratio, for
#    the images decode-image reads and those without a symbol apart; images per second).
# 2. Rendered camera frames: the second renderer's frames at seed 11 (../shared/tools/
#    gen_synth.py, 10 frames per symbology and level, rendered once into build/synth-s11, about
#    ten minutes), decode-image's right reads per symbology beside what the open decoders read
#    on the very same frames (../shared/tools/peer-reads-synth-s11.tsv).
# Builds what it runs in build/release (libzxing-dev, python3-numpy, python3-pil, zint:
# scripts/setup.sh compare).
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
detail=0
if [ "${1:-}" = --detail ]; then detail=1; shift; fi
corpus="$(cd "${1:-$src/../shared/corpus}" && pwd)"
tools="$(cd "$corpus/../tools" 2>/dev/null && pwd || true)"
bash "$src/scripts/setup.sh" compare >&2
bash "$src/scripts/build.sh" release decode-image zxing_read still_read_bench >&2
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
      # zxing-cpp 1.4 aborts on an assertion on some images: those after it are read one by one.
      for image in "${images[@]}"; do
        grep -qF "\"file\":\"$image\"" "$out/$reader.$folder" ||
          "$bin/bench/zxing_read" "$image" >> "$out/$reader.$folder" 2>/dev/null || true
      done
    fi
  done
  end=$(date +%s.%N)
  echo "$start $end" > "$out/$reader.time"
done
STACK_CORPUS_DIR="$corpus" "$bin/bench/still_read_bench" --per-image "$out/still.tsv" \
  --benchmark_filter=StillRead/all >/dev/null 2>&1 || true
frames=""
if [ -n "$tools" ] && [ -f "$tools/gen_synth.py" ]; then
  frames="$src/build/synth-s11"
  if [ ! -f "$frames/truth.tsv" ]; then
    echo "compare-corpus: rendering the seed-11 frames into $frames" >&2
    /usr/bin/python3 "$tools/gen_synth.py" "$frames.part" --seed 11 --per-level 10 --jobs "$(nproc)" >&2
    rm -rf "$frames" && mv "$frames.part" "$frames"
  fi
  # The composite frames are read with composite mode on (EAN/UPC carriers are searched for a
  # component only then), the add-on frames with UPC-E's add-ons admitted too (decode-image
  # admits the others'); every other frame with decode-image's defaults.
  (cd "$frames" && find . -name '*.pgm' ! -name 'composite_*' ! -name '*_addon_*' | sort |
     xargs "$bin/tools/decode-image/decode-image" --json
   find . -name 'composite_*.pgm' | sort | xargs "$bin/tools/decode-image/decode-image" --json --set 0x11C01=0x10001
   find . -name '*_addon_*.pgm' | sort |
     xargs "$bin/tools/decode-image/decode-image" --json --set 0x10802=0x10001 --set 0x10803=0x10001) \
    > "$out/frames.json" 2>/dev/null || true
fi
python3 - "$corpus" "$out" "$frames" "$tools" "$detail" <<'PY'
import json, os, sys
corpus, out, frames, tools = sys.argv[1:5]
detail = sys.argv[5] == '1'
lines = []
def emit(text=''):
    if detail:
        print(text)
def expected(image):
    stem = os.path.splitext(image)[0]
    for ext in ('.txt', '.bin'):
        if os.path.exists(stem + ext):
            data = open(stem + ext, 'rb').read()
            return data.decode('utf-8', 'replace') if ext == '.txt' else data.decode('latin-1')
    return None
def upce_to_upca(d):
    # UPC-E's 8 digits (number system, six digits, check) as the UPC-A digits they stand for.
    if len(d) != 8 or not d.isdigit():
        return None
    ns, x, c = d[0], d[1:7], d[7]
    last = x[5]
    if last in '012':
        body = x[0:2] + last + '0000' + x[2:5]
    elif last == '3':
        body = x[0:3] + '00000' + x[3:5]
    elif last == '4':
        body = x[0:4] + '00000' + x[4]
    else:
        body = x[0:5] + '0000' + last
    return ns + body + c
def same(want, got):
    # The corpus's texts and each reader's output may write one symbol in another accepted form:
    # GS1 element strings with or without brackets, DataBar with or without its "01", UPC-A as
    # 12 or 13 digits, UPC-E as its 8 digits or expanded, Codabar with or without start and
    # stop, an add-on after a space or not. Both readers are judged by the same forms.
    if want is None:
        return False
    if got == want:
        return True
    forms = {got, got.replace(' ', '')}
    if '(' not in want:
        forms |= {f.replace('(', '').replace(')', '') for f in list(forms)}
    for f in list(forms):
        forms.add('01' + f)
        forms.add('0' + f)
        for head in (f[:8], '0' + f[:7]):
            e = upce_to_upca(head)
            if e:
                forms.add('0' + e + f[len(head) if head == f[:8] else 7:])
    if len(want) >= 3 and want[0] in 'ABCDTNE*' and want[-1] in 'ABCDTNE*':
        forms |= {want[0] + f + want[-1] for f in list(forms)}
    # GS1 text with brackets has no GS after a variable-length field.
    bracketed = {f.replace('(', '').replace(')', '') for f in forms if '(' in f}
    return want in forms or want.replace('\x1d', '') in bracketed
def unescape(text):
    # truth.tsv's text: \\ \t \n \r and \xNN escaped.
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'x' and i + 3 < len(text):
                out.append(chr(int(text[i + 2:i + 4], 16))); i += 4; continue
            out.append({'t': '\t', 'n': '\n', 'r': '\r'}.get(n, n)); i += 2; continue
        out.append(c); i += 1
    return ''.join(out)
def expected_bytes(image):
    stem = os.path.splitext(image)[0]
    for ext in ('.txt', '.bin'):
        if os.path.exists(stem + ext):
            return open(stem + ext, 'rb').read()
    return None
def set_text(image):
    # A structured-append part BASE-N.png without an expected text of its own: the set's text.
    base, dash, n = os.path.splitext(image)[0].rpartition('-')
    return expected(base + '.png') if dash and n.isdigit() else None
def drop_eci(data):
    # ECI designators (a backslash and six digits; a backslash of the data doubled) taken out.
    out, i, any_eci = bytearray(), 0, False
    while i < len(data):
        if data[i] == 0x5c and data[i + 1:i + 7].isdigit() and len(data[i + 1:i + 7]) == 6:
            i += 7; any_eci = True; continue
        if data[i] == 0x5c and data[i + 1:i + 2] == b'\\':
            i += 1
        out.append(data[i]); i += 1
    return bytes(out) if any_eci else None
CODE32 = '0123456789BCDFGHJKLMNPQRSTUVWXYZ'
def code32_as_code39(want):
    # Code 32 ("A" and nine digits) as the six Code 39 characters it is printed in.
    if not want or len(want) != 10 or want[0] != 'A' or not want[1:].isdigit():
        return None
    v, s = int(want[1:]), ''
    for _ in range(6):
        s, v = CODE32[v % 32] + s, v // 32
    return s
def tally(reader, folder):
    # As the wrong-read sweep (tests/wrong_reads) judges: a structured-append part read alone is
    # right when its text is a piece of the set's; a read whose bytes without ECI designators
    # are the expected bytes is right; Code 32 read as its plain Code 39, like an EAN/UPC
    # without its add-on, is partial: neither right nor wrong.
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
        want, got = expected(r['file']), r.get('text', '')
        raw = bytes.fromhex(r['bytes']) if r.get('bytes') else None
        whole = set_text(r['file']) if want is None else None
        if same(want, got) or (whole and got and got in whole):
            right += 1
        elif want and raw and drop_eci(raw) == expected_bytes(r['file']):
            right += 1
        elif got.strip('*') == code32_as_code39(want):
            pass
        elif not (want and len(got) >= 8 and want.startswith(got) and len(want) - len(got) in (2, 5)):
            wrong += 1  # an EAN/UPC without its add-on is a partial read, neither right nor wrong
    return right, wrong
def cell(right, wrong):
    return f"{right}" + (f" ({wrong} wrong)" if wrong else "")
folders = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
# zxing-cpp 3.1 is not installed here: its reads come from the corpus's own peer-reads.tsv
# (1 right, x wrong; on a folder without a symbol an x is a read of nothing).
z31_folder = {}
z31_path = os.path.join(corpus, 'peer-reads.tsv')
if os.path.exists(z31_path):
    z31_col = -1
    for line in open(z31_path, encoding='utf-8'):
        if line.startswith('#'):
            continue
        f = line.rstrip('\n').split('\t')
        if f[0] == 'folder':
            z31_col = f.index('zxing-cpp 3.1') if 'zxing-cpp 3.1' in f else -1
            continue
        if z31_col < 0 or len(f) <= z31_col:
            continue
        t = z31_folder.setdefault(f[0], [0, 0])
        if f[z31_col] == '1':
            t[0] += 1
        elif f[z31_col] == 'x':
            t[1] += 1
def z31_cell(folders_of):
    known = [f for f in folders_of if f in z31_folder]
    if not known:
        return '-'
    return cell(sum(z31_folder[f][0] for f in known), sum(z31_folder[f][1] for f in known))
total = {'images': 0, 'decode-image': [0, 0], 'zxing': [0, 0]}
by_folder = {}
emit("Sample images (../shared/corpus): images read right, per folder (zxing-cpp 3.1: from the corpus's peer-reads.tsv)\n")
emit("| folder | images | decode-image | zxing-cpp 1.4 | zxing-cpp 3.1 |")
emit("|---|---:|---:|---:|---:|")
for folder in folders:
    n = len([f for f in os.listdir(os.path.join(corpus, folder)) if f.endswith('.png')])
    if n == 0:
        continue
    a, b = tally('decode-image', folder), tally('zxing', folder)
    by_folder[folder] = (n, a, b)
    total['images'] += n
    for k, v in (('decode-image', a), ('zxing', b)):
        total[k][0] += v[0]; total[k][1] += v[1]
    emit(f"| {folder} | {n} | {cell(*a)} | {cell(*b)} | {z31_cell([folder])} |")
emit(f"| all | {total['images']} | {cell(*total['decode-image'])} | {cell(*total['zxing'])} | {z31_cell(list(by_folder))} |")
emit()
speeds = []
for reader, name in (('decode-image', 'decode-image'), ('zxing', 'zxing-cpp 1.4')):
    start, end = map(float, open(os.path.join(out, reader + '.time')).read().split())
    speeds.append(f"{name}: {total['images'] / (end - start):.1f} images per second")
rows, names = {}, []
if frames:
    # Rendered frames: right when the bytes are the expected ones or one of their other forms.
    truth = {}
    for line in open(os.path.join(frames, 'truth.tsv'), encoding='utf-8'):
        if line.startswith('#') or line.startswith('file\t'):
            continue
        f = line.rstrip('\n').split('\t')
        forms = [f[3].lower()] + [a.lower() for a in f[5].split(',') if a]
        # A Code 39 check character of value 38 is a space; the renderer's text beside the
        # symbol shows it as "_", and the read transmits the space.
        if f[1].startswith('code39') and 'content=check' in f[7]:
            forms += [a[:-2] + '20' for a in forms if a.endswith('5f')]
        truth[f[0]] = (f[1], forms, [a.lower() for a in f[6].split(',') if a], unescape(f[4]))
    ours = {}
    for line in open(os.path.join(out, 'frames.json'), encoding='utf-8', errors='replace'):
        try:
            r = json.loads(line)
        except ValueError:
            continue
        ours[os.path.basename(r['file'])] = r
    peers, levels = {}, {}
    for line in open(os.path.join(tools, 'peer-reads-synth-s11.tsv'), encoding='utf-8'):
        if line.startswith('#'):
            continue
        f = line.rstrip('\n').split('\t')
        if f[0] == 'file':
            names = f[3:]
            continue
        peers[f[0]] = f[3:]
    for file, (symbology, forms, partial, text) in truth.items():
        row = rows.setdefault(symbology, {'frames': 0, 'ours': [0, 0], 'peers': [[0, False] for _ in names]})
        row['frames'] += 1
        level = file.split('_L')[-1][0]
        per_level = levels.setdefault((symbology, level), [0, [0] * len(names)])
        r = ours.get(file, {})
        if r.get('decoded'):
            got = r.get('bytes', '').lower()
            as_text = r.get('text', '')
            if symbology != 'none' and (got in forms or as_text.encode('utf-8').hex() in forms or same(text, as_text)):
                row['ours'][0] += 1
                per_level[0] += 1
            elif symbology == 'none' or not (got in partial or as_text.encode('utf-8').hex() in partial or
                                             any(same(bytes.fromhex(p).decode('latin-1'), as_text) for p in partial)):
                row['ours'][1] += 1  # a partial read (linear part alone, symbol without its add-on) is neither
        for k, v in enumerate(peers.get(file, [])):
            if v == '-':
                continue
            row['peers'][k][1] = True
            if (v == '1') if symbology != 'none' else (v == 'x'):
                row['peers'][k][0] += 1
                per_level[1][k] += 1
    emit("\nRendered camera frames (gen_synth.py, seed 11, levels 0-3): frames read right\n")
    emit("| kind | frames | decode-image | " + " | ".join(names) + " |")
    emit("|---|---:|---:|" + "---:|" * len(names))
    for symbology in sorted(rows):
        row = rows[symbology]
        peer = [str(p[0]) if p[1] else '-' for p in row['peers']]
        what = 'no symbol: frames with a read' if symbology == 'none' else symbology
        ours_cell = str(row['ours'][1]) if symbology == 'none' else cell(*row['ours'])
        emit(f"| {what} | {row['frames']} | {ours_cell} | " + " | ".join(peer) + " |")
    emit()
    # Per level, the frames read right by this decoder and by each peer; "<" marks a level
    # where a peer reads more.
    emit("Per level (10 frames each): decode-image / " + " / ".join(names) + "\n")
    for symbology in sorted(rows):
        if symbology == 'none':
            continue
        cells = []
        for level in '0123':
            mine, theirs = levels.get((symbology, level), [0, [0] * len(names)])
            supported = [str(t) if rows[symbology]['peers'][k][1] else '-' for k, t in enumerate(theirs)]
            behind = any(rows[symbology]['peers'][k][1] and t > mine for k, t in enumerate(theirs))
            cells.append(f"L{level} {mine}{'<' if behind else ''} ({'/'.join(supported)})")
        emit(f"- {symbology}: " + ", ".join(cells))
    emit()

# The README's table: per symbology, the corpus folders and frame kinds that hold it.
SYMBOLOGIES = [
    ('QR Code', ['qrcode-'], ['qr']),
    ('Micro QR', ['microqrcode-'], ['microqr']),
    ('Data Matrix', ['datamatrix-'], ['datamatrix']),
    ('Aztec', ['aztec-'], ['aztec']),
    ('MaxiCode', ['maxicode-'], ['maxicode']),
    ('Han Xin Code', [], ['hanxin']),
    ('PDF417', ['pdf417-'], ['pdf417']),
    ('MicroPDF417', ['micropdf417-'], ['micropdf417']),
    ('GS1 Composite (CC-A, CC-B, CC-C)', [], ['composite_cca', 'composite_ccb', 'composite_ccc']),
    ('Code 128', ['code128-'], ['code128']),
    ('GS1-128', [], ['gs1_128']),
    ('ISBT 128', [], ['isbt128']),
    ('EAN-13, ISBN, ISSN', ['ean13-1', 'ean13-3'], ['ean13', 'isbn', 'issn']),
    ('EAN-8', ['ean8-'], ['ean8']),
    ('UPC-A', ['upca-1', 'upca-3', 'upca-5'], ['upca']),
    ('UPC-E', ['upce-'], ['upce']),
    ('EAN/UPC with add-on', ['ean13-extension', 'upca-extension'], ['ean13_addon', 'upca_addon', 'upce_addon']),
    ('Code 39, full ASCII, Code 32', ['code39-'], ['code39', 'code39_ext', 'code32']),
    ('Code 93', ['code93-'], ['code93']),
    ('Codabar', ['codabar-'], ['codabar']),
    ('Interleaved 2 of 5, ITF-14', ['itf-'], ['itf', 'itf14']),
    ('Matrix, Industrial, IATA 2 of 5', [], ['matrix2of5', 'industrial2of5', 'iata2of5']),
    ('2 of 5 variant A', [], ['datalogic2of5']),
    ('Code 11', [], ['code11']),
    ('MSI', [], ['msi']),
    ('Plessey', [], ['plessey']),
    ('GS1 DataBar, truncated', ['rss14-'], ['databar', 'databar_trunc']),
    ('GS1 DataBar Limited', ['databarltd-'], ['databar_ltd']),
    ('GS1 DataBar Stacked, Stacked Omnidirectional', [], ['databar_stk', 'databar_stk_omni']),
    ('GS1 DataBar Expanded', ['rssexpanded-'], ['databar_exp']),
    ('GS1 DataBar Expanded Stacked', ['rssexpandedstacked-'], ['databar_exp_stk']),
    ('Code 16K', [], ['code16k']),
    ('Code 49', [], ['code49']),
]
def peer_index(name):
    return names.index(name) if name in names else -1
z14, z31 = peer_index('zxing-cpp 1.4'), peer_index('zxing-cpp 3.1')
print("| symbology | sample images | decode-image | zxing-cpp 1.4 | zxing-cpp 3.1 | frames | decode-image | zxing-cpp 1.4 | zxing-cpp 3.1 |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
def frame_sum(kinds, k):
    present = [rows[x]['peers'][k] for x in kinds if x in rows]
    if k < 0 or not present or not any(p[1] for p in present):
        return '-'
    return str(sum(p[0] for p in present if p[1]))
for name, prefixes, kinds in SYMBOLOGIES:
    folders = [f for f in by_folder if any(f.startswith(p) for p in prefixes)]
    n = sum(by_folder[f][0] for f in folders)
    ours_c = [sum(by_folder[f][1][i] for f in folders) for i in (0, 1)]
    zx_c = [sum(by_folder[f][2][i] for f in folders) for i in (0, 1)]
    corpus_cells = [str(n), cell(*ours_c), cell(*zx_c), z31_cell(folders)] if n else ['-'] * 4
    present = [x for x in kinds if x in rows]
    nf = sum(rows[x]['frames'] for x in present)
    ours_f = [sum(rows[x]['ours'][i] for x in present) for i in (0, 1)]
    frame_cells = [str(nf), cell(*ours_f), frame_sum(kinds, z14), frame_sum(kinds, z31)] if nf else ['-'] * 4
    print(f"| {name} | " + " | ".join(corpus_cells + frame_cells) + " |")
fp = [f for f in by_folder if f.startswith('falsepositives')]
if fp or 'none' in rows:
    nfp = sum(by_folder[f][0] for f in fp)
    ours_fp = sum(by_folder[f][1][1] for f in fp)
    zx_fp = sum(by_folder[f][2][1] for f in fp)
    z31_fp = str(sum(z31_folder[f][1] for f in fp if f in z31_folder)) if any(f in z31_folder for f in fp) else '-'
    none = rows.get('none')
    fcells = [str(none['frames']), str(none['ours'][1]), frame_sum(['none'], z14), frame_sum(['none'], z31)] if none else ['-'] * 4
    print(f"| no symbol: images with a read | {nfp} | {ours_fp} | {zx_fp} | {z31_fp} | " + " | ".join(fcells) + " |")
print()
for line in speeds:
    print(line)
# The whole still read per image, in one process (bench/still_read_bench): the fastest of
# three reads of each image by each reader.
still = os.path.join(out, 'still.tsv')
if os.path.exists(still):
    import math
    rows = [l.rstrip('\n').split('\t') for l in open(still)][1:]
    def pct(v, p):
        v = sorted(v)
        return v[min(len(v) - 1, max(0, math.ceil(p / 100 * len(v)) - 1))] if v else 0
    for name, keep in (('images read', lambda r: r[1] == '1'), ('images without a symbol', lambda r: r[2] == '1')):
        group = [r for r in rows if keep(r)]
        ratio = [float(r[4]) / max(float(r[6]), 1e-3) for r in group if float(r[6]) >= 0]
        ms = [float(r[4]) for r in group]
        calls = [int(r[3]) for r in group]
        print(f"decode-image's whole read, {name} ({len(group)}): median {pct(ms, 50):.2f} ms, "
              f"{pct(ratio, 50):.1f} / {pct(ratio, 95):.1f} / {pct(ratio, 99):.1f} times zxing-cpp 1.4's "
              f"(median / p95 / p99); Decode calls median {pct(calls, 50)}, p95 {pct(calls, 95)}, most {max(calls, default=0)}")
    both = [r for r in rows if float(r[6]) >= 0]
    ours, theirs = sum(float(r[4]) for r in both), sum(float(r[6]) for r in both)
    if ours > 0 and theirs > 0:
        print(f"in one process: decode-image {1000 * len(both) / ours:.1f} images per second, "
              f"zxing-cpp 1.4 {1000 * len(both) / theirs:.1f}")
PY
