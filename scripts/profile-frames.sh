#!/usr/bin/env bash
# Where one Decode call spends its instructions, stage by stage (callgrind, Ir counted inside
# Dec_DecodeImage only). Used for docs/decoder-cost.md.
#
#   scripts/profile-frames.sh [-o DIR] [-j JOBS] [-b BUILD] FRAME...
#   scripts/profile-frames.sh -t DIR        # the tables of the profiles kept in DIR (Markdown)
#
# FRAME is an image file (read as the library reads a frame: grey, as given, every symbology
# on, one Decode call from the state after Init), IMAGE@WxH (the image resized to W x H
# first), or bench:FILTER (decoder_bench run once under callgrind with that filter; its
# Decode calls are averaged). Each profile goes to DIR/NAME.cg, its stage shares to
# DIR/NAME.json. bench-frame:WxHxSCENE is the frame of decoder_bench's BM_DecodeNothingFound
# (scene 0 flat, 1 patches, 2 bars) read with every symbology on. Needs valgrind and
# /usr/bin/python3 with PIL. CLASS=FRAME puts the frame in a class of the tables (default
# "frames"), e.g. failed=/work/synth/s11/ean13_L2_00.pgm.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/profile-frames
jobs=2
build=build/release
table=
while getopts "o:j:b:t:" opt; do
  case $opt in
    o) out=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    t) table=$OPTARG ;;
    *) sed -n 2,15p "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/decode_once.py" <<'PY'
import ctypes, re, sys
from PIL import Image
import os
lib_path, header, images = sys.argv[1], sys.argv[2], sys.argv[3:]
calls = int(os.environ.get('DECODE_CALLS', '1'))
text = open(header).read()
ids = dict((m.group(1), int(m.group(2), 16)) for m in re.finditer(r'#define (VEXO_\w+) (0x[0-9A-Fa-f]+)u', text))
block = text[text.index('#define VEXO_SYMBOLOGY_GROUPS(X)'):]
block = block[:block.index('\n\n')]
groups = re.findall(r'X\((VEXO_GROUP_\w+),', block)

def mt19937(seed):
    # the standard 32-bit Mersenne Twister, seeded as std::mt19937(seed)
    mt = [0] * 624
    mt[0] = seed
    for i in range(1, 624):
        mt[i] = (1812433253 * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i) & 0xFFFFFFFF
    i = 624
    while True:
        if i >= 624:
            for k in range(624):
                y = (mt[k] & 0x80000000) | (mt[(k + 1) % 624] & 0x7FFFFFFF)
                mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            i = 0
        y = mt[i]; i += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        yield y

def bench_frame(w, h, scene, seed=11):
    # the frames of decoder_bench's BM_DecodeNothingFound (0 flat, 1 patches, 2 bars)
    rng = mt19937(seed)
    f = bytearray(110 + next(rng) % 9 for _ in range(w * h))
    if scene == 1:
        for i in range(6):
            size = 90 + next(rng) % 60
            x0 = next(rng) % (w - size); y0 = next(rng) % (h - size)
            cell = 3 + i % 2
            for y in range(y0, y0 + size, cell):
                for x in range(x0, x0 + size, cell):
                    v = 35 if next(rng) & 1 else 215
                    for dy in range(cell):
                        if y + dy >= h: break
                        for dx in range(cell):
                            if x + dx < w: f[(y + dy) * w + x + dx] = v
    if scene == 2:
        x0, y0, y1 = 2 * w // 5, 5 * h // 12, 7 * h // 12
        for k in range(30):
            for x in range(x0 + 7 * k, min(x0 + 7 * k + 3, w)):
                for y in range(y0, y1): f[y * w + x] = 40
    return Image.frombytes('L', (w, h), bytes(f))

lib = ctypes.CDLL(lib_path)
lib.ZPT_SE_VexoDec_Set.argtypes = [ctypes.c_uint32, ctypes.c_uint64]
lib.ZPT_SE_VexoDec_Get.argtypes = [ctypes.c_uint32, ctypes.c_void_p]
for image in images:
    path, _, size = image.partition('@')
    if path.startswith('bench-frame:'):
        img = bench_frame(*(int(v) for v in path.split(':')[1].split('x')))
    else:
        img = Image.open(path).convert('L')
    if size:
        img = img.resize(tuple(int(v) for v in size.split('x')), Image.BILINEAR)
    w, h = img.size
    buf = ctypes.create_string_buffer(img.tobytes(), w * h)
    lib.ZPT_SE_VexoDec_Init()
    for g in groups:
        lib.ZPT_SE_VexoDec_Set(ids[g], ids['VEXO_ON'])
    lib.ZPT_SE_VexoDec_Set(ids['VEXO_ID_DATAMATRIX_SQUARE_ONLY'], ids['VEXO_OFF'])
    lib.ZPT_SE_VexoDec_Set(ids['VEXO_ID_AIM_PREFIX'], ids['VEXO_ON'])
    lib.ZPT_SE_VexoDec_Set(ids['VEXO_ID_IMAGE_WIDTH'], w)
    lib.ZPT_SE_VexoDec_Set(ids['VEXO_ID_IMAGE_HEIGHT'], h)
    lib.ZPT_SE_VexoDec_Set(ids['VEXO_ID_IMAGE_PIXELS'], ctypes.addressof(buf))
    for _ in range(calls):
        ok = lib.ZPT_SE_VexoDec_Decode()
    if ok == 1:
        class TD(ctypes.Structure):
            _fields_ = [('size', ctypes.c_uint32), ('capacity', ctypes.c_uint32), ('length', ctypes.c_uint32),
                        ('reserved', ctypes.c_uint32), ('buffer', ctypes.c_char_p)]
        out = ctypes.create_string_buffer(1 << 16)
        d = TD(24, 1 << 16, 0, 0, ctypes.cast(out, ctypes.c_char_p))
        lib.ZPT_SE_VexoDec_Get(ids['VEXO_ID_RESULT_TEXT'], ctypes.byref(d))
        print('%s\tread\t%s' % (image, out.raw[:d.length].decode('latin-1').encode('unicode_escape').decode()))
    else:
        print('%s\tno read\t' % image)
PY

cat > "$tmp/stages.py" <<'PY'
# Stage shares of one callgrind profile of the decoder (contexts split 7 callers deep).
import re, sys, collections

def base(name):
    # vexo::Foo(args) [clone .part.0] -> Foo
    n = re.sub(r'\(anonymous namespace\)::', '', name)
    n = re.sub(r'^(int |void |unsigned int )', '', n)
    m = re.match(r'(?:vexo::)?([\w:<>~]+)', n)
    return m.group(1) if m else n

def split_chain(ctx):
    # a context name is callee'caller1'caller2...; the ' never occurs inside a demangled name here
    return [base(p) for p in ctx.split("'")]

def load(path):
    names = {}
    incoming = collections.Counter()   # callee context -> inclusive cost of the calls into it
    calls = collections.Counter()
    selfcost = collections.Counter()
    fn = None; cfn = None; pending = None
    def name_of(v):
        m = re.match(r'\((\d+)\)(?: (.*))?$', v.strip())
        if not m: return v.strip()
        if m.group(2) is not None: names[m.group(1)] = m.group(2)
        return names.get(m.group(1), m.group(1))
    for line in open(path, errors='replace'):
        line = line.rstrip('\n')
        if not line: continue
        if line.startswith('fn='): fn = name_of(line[3:]); continue
        if line.startswith('cfn='): cfn = name_of(line[4:]); continue
        if line.startswith('calls='): pending = int(line[6:].split()[0]); continue
        c0 = line[0]
        if c0.isdigit() or c0 in '+-*':
            toks = line.split()
            if len(toks) < 2: continue
            cost = int(toks[-1])
            if pending is not None:
                incoming[cfn] += cost; calls[cfn] += pending; pending = None
            else:
                selfcost[fn] += cost
            continue
        if line.startswith(('cob=', 'cfi=', 'cfl=', 'ob=', 'fl=', 'fi=', 'fe=')):
            k, v = line.split('=', 1)
            if k in ('ob', 'cob', 'fl', 'fi', 'fe', 'cfi', 'cfl'): name_of(v) if v.strip().startswith('(') else None
    return incoming, calls, selfcost

def main(path):
    incoming, calls, selfcost = load(path)
    ctx = [(split_chain(k), v, calls[k]) for k, v in incoming.items()]
    total = sum(v for ch, v, n in ctx if ch[0] == 'Dec_DecodeImage')
    def cost(*pattern, where=None):
        s = 0; n = 0
        for ch, v, c in ctx:
            if len(ch) < len(pattern): continue
            if all(re.fullmatch(p, ch[i]) for i, p in enumerate(pattern)) and (where is None or where(ch)):
                s += v; n += c
        return s, n
    out = collections.OrderedDict()
    out['total'] = total
    rs = 'RunStages'
    for pass_name, parent in (('frame', 'Dec_DecodeImage'), ('copy', 'RunStagesReduced')):
        p = lambda *pat: cost(*pat, rs, parent)[0]
        pre = pass_name + '.'
        out[pre + 'linear.projection'] = p('Loc_ProjectionThresholds') + p('Loc_DifferenceHistograms') + p('Dec_RunLinearStage') - cost('Dec_TryLinearModule', 'TryLinearOnQuads|Dec_RunLinearStage', rs, parent)[0] - cost('Dec_TryLinearModule', 'TryLinearOnQuads', 'Dec_RunLinearStage', rs, parent)[0]
        out[pre + 'linear.module'] = cost('Dec_TryLinearModule', 'TryLinearOnQuads|Dec_RunLinearStage', rs, parent)[0] + cost('Dec_TryLinearModule', 'TryLinearOnQuads', 'Dec_RunLinearStage', rs, parent)[0]
        # linked whole, the linear module's call is inlined into TryLinearOnQuads
        inl = cost('Sym_Decode<7>', 'TryLinearOnQuads', 'Dec_RunLinearStage', rs, parent)[0]
        out[pre + 'linear.module'] += inl
        out[pre + 'linear.projection'] -= inl
        out[pre + 'regions.select'] = p('Dec_SelectRegions') + p('Loc_SelectRegions') + p('__memset\w*|RowSums|Loc_(FindBlockRegions|HalveWindow|MarkTexturedBlocks|FilterBlockMap|CollectBlockRegions)')
        out[pre + 'fastpdf'] = p('Dec_RunFastPdfStage')
        out[pre + 'regions.prepare'] = p('Dec_PrepareRegions') + p('Loc_LoadRegions')
        reg = p('Dec_RunRegionStage')
        q = lambda *pat: cost(*pat, 'Dec_RunRegionStage', rs, parent)[0]
        finders = q('Loc_RunFinders')
        thr = q('Loc_QuadMidlineThresholds') + q('Loc_ResetFinders')
        fr = lambda *pat: cost(*pat, 'RunPass', 'Loc_RunFinders', 'Dec_RunRegionStage', rs, parent)[0]
        edges = fr('Prof_RowEdges|Prof_ColumnEdges')
        per = collections.OrderedDict()
        for key, rx in (('qr', 'QR_Finder\w+'), ('dm', 'DM_Finder\w+'), ('aztec', 'Azt_Finder\w+'), ('maxi', 'Maxi_Finder\w+'), ('hanxin', 'CSCN_Finder\w+')):
            per[key] = fr(rx) + cost(rx, 'Loc_RunFinders', 'Dec_RunRegionStage', rs, parent)[0]
        # The shipped library is linked whole: the region stage and its matrix walk are inlined
        # into RunStages, and the finder framework's pass, the finders' resets and the
        # linear-look test sit right under it (a plain build's names above give 0 there).
        lto = lambda *pat: cost(*pat, 'RunPass', rs, parent)[0]
        if finders == 0:
            finders = p('RunPass') + p(r'\w+_Finder\w+') + p('Loc_(RunFinders|ResetFinders|QuadMidlineThresholds|EstimateEdgeThresholds|RegionLooksLinear|ParallelLinesMatch)')
            edges = lto(r'(WalkTransitions|ScanEdgeList|EdgeListsBoth|Prof_RowEdges|Prof_ColumnEdges).*')
            for key, rx in (('qr', r'QR_Finder\w+'), ('dm', r'DM_Finder\w+'), ('aztec', r'Azt_Finder\w+'), ('maxi', r'Maxi_Finder\w+'), ('hanxin', r'CSCN_Finder\w+')):
                per[key] = lto(rx) + p(rx)
        out[pre + 'finders.edges'] = edges
        for k, v in per.items(): out[pre + 'finders.' + k] = v
        out[pre + 'finders.other'] = finders - edges - sum(per.values())
        mw = lambda n: cost('Sym_Decode<%d>' % n, 'Dec_WalkMatrixModules', '.*', rs, parent, where=None)[0]
        # the matrix walk sits under DecodeRegion (inlined) in Dec_RunRegionStage
        mods = collections.OrderedDict()
        for key, n in (('qr', 0), ('dm', 1), ('aztec', 2), ('maxi', 3), ('hanxin', 4), ('micropdf', 5)):
            mods[key] = cost('Sym_Decode<%d>' % n, 'Dec_WalkMatrixModules', 'Dec_RunRegionStage', rs, parent)[0] + cost('Sym_Decode<%d>' % n, 'Dec_WalkMatrixModules', 'DecodeRegion', 'Dec_RunRegionStage', rs, parent)[0]
        walk = q('Dec_WalkMatrixModules') + q('DecodeRegion')
        if reg == 0:
            for key, n in (('qr', 0), ('dm', 1), ('aztec', 2), ('maxi', 3), ('hanxin', 4), ('micropdf', 5)):
                mods[key] = p('Sym_Decode<%d>' % n)
            reg = finders + sum(mods.values())
        for k, v in mods.items(): out[pre + 'modules.' + k] = v
        out[pre + 'region.other'] = reg - finders - sum(mods.values())
        out[pre + 'walk.pdf'] = cost('Sym_Decode<6>', 'Dec_WalkStackedModules', rs, parent)[0]
        out[pre + 'walk.region'] = cost('Sym_Decode<7>', 'Dec_WalkStackedModules', rs, parent)[0]
        out[pre + 'walk.other'] = p('Dec_WalkStackedModules') - out[pre + 'walk.pdf'] - out[pre + 'walk.region']
        out[pre + 'external+postal'] = p('Dec_RunExternalDecoder') + p('Dec_RunOcrPostal')
        out[pre + 'all'] = cost(rs, parent)[0]
    out['copy.gate'] = cost('FrameElementRun|LineElementRun', 'Dec_DecodeImage|RunStagesOnReducedCopies')[0] + cost('LineElementRun', 'FrameElementRun', 'Dec_DecodeImage|RunStagesOnReducedCopies')[0]
    red, nred = cost('RunStagesReduced', 'Dec_DecodeImage|RunStagesOnReducedCopies')
    out['copy.passes'] = nred
    out['copy.make'] = red - out['copy.all']
    out['held'] = cost('Sym_Composite1DDecodeHeld', 'Dec_DecodeImage')[0]
    # parts looked at for repeated work (not counted again in the total)
    def incl(name, under=None):
        s = 0; n = 0
        for ch, v, c in ctx:
            if ch[0] == name and name not in ch[1:] and (under is None or under in ch[1:]):
                s += v; n += c
        return s, n
    extra = collections.OrderedDict()
    extra['walk.region.search'] = incl('LineImg_FindRegions', 'Dec_WalkStackedModules')[0]
    extra['walk.region.widened'] = incl('LineImg_FindQuadsWidened', 'Dec_WalkStackedModules')[0]
    extra['walk.region.decode'] = incl('LineImg_DecodeRegion', 'Dec_WalkStackedModules')[0] + incl('LineImg_DecodeRegionWide', 'Dec_WalkStackedModules')[0]
    extra['finders.looks_linear'] = incl('Loc_RegionLooksLinear')[0]
    extra['finders.maxi_verify'] = incl('Maxi_VerifyHit')[0]
    extra['modules.dm.l_search'] = incl('DM_FetchLCandidates', 'Dec_WalkMatrixModules')[0]
    extra['modules.dm.candidates'], extra['modules.dm.candidate_count'] = incl('DecodeCandidateOnce', 'Dec_WalkMatrixModules')
    extra['fastpdf.hits'] = incl('Dec_TryPdfModule')[1]
    extra['regions'] = incl('Loc_RunFinders')[1]
    out['extra'] = extra
    # self cost by function, all contexts summed
    agg = collections.Counter()
    for k, v in selfcost.items():
        n = k.split("'")[0].replace('vexo::', '').replace('(anonymous namespace)::', '')
        n = re.sub(r' \[clone [^]]*\]', '', n)
        n = re.sub(r'^(int|void|unsigned int|bool) ', '', n)
        agg[n.split('(')[0]] += v
    # call counts of work that may repeat
    cnt = collections.Counter()
    for k, v in calls.items(): cnt[split_chain(k)[0]] += v
    return out, agg, cnt

if __name__ == '__main__':
    import json
    path, name, cls, read = sys.argv[1:5]
    out, agg, cnt = main(path)
    n = max(1, cnt['Dec_DecodeImage'])
    per = lambda v: v / n
    print(json.dumps({'name': name, 'class': cls, 'read': read, 'decodes': n,
                      'stages': {k: (v if k == 'copy.passes' else per(v)) for k, v in out.items() if k != 'extra'},
                      'extra': {k: per(v) for k, v in out['extra'].items()},
                      'top': [(k, per(v)) for k, v in agg.most_common(40)],
                      'calls': {k: per(cnt[k]) for k in ('Prof_RowEdges', 'Prof_ColumnEdges', 'RunPass', 'Loc_RunFinders',
                                                       'Sym_Decode<0>', 'Sym_Decode<1>', 'Sym_Decode<2>', 'Sym_Decode<3>',
                                                       'Sym_Decode<4>', 'Sym_Decode<5>', 'Sym_Decode<6>', 'Sym_Decode<7>',
                                                       'Dec_TryLinearModule', 'Loc_SearchPdfInQuad')}}))
PY

cat > "$tmp/table.py" <<'PY'
import collections, glob, json, os, sys
rows = [json.load(open(f)) for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.json')))]
M = 1e6
def g(r, *keys):
    return sum(r['stages'].get(k, 0) for k in keys)
F = 'frame.'
cols = [
    ('linear: projection', lambda r: g(r, F + 'linear.projection')),
    ('linear: module', lambda r: g(r, F + 'linear.module')),
    ('region select + prep.', lambda r: g(r, F + 'regions.select', F + 'regions.prepare')),
    ('fast PDF417', lambda r: g(r, F + 'fastpdf')),
    ('2D finders', lambda r: sum(g(r, F + 'finders.' + k) for k in ('edges', 'qr', 'dm', 'aztec', 'maxi', 'hanxin', 'other'))),
    ('matrix modules', lambda r: sum(g(r, F + 'modules.' + k) for k in ('qr', 'dm', 'aztec', 'maxi', 'hanxin', 'micropdf')) + g(r, F + 'region.other')),
    ('PDF417 walk', lambda r: g(r, F + 'walk.pdf')),
    ('region walk (linear image)', lambda r: g(r, F + 'walk.region', F + 'walk.other')),
    ('reduced copies', lambda r: g(r, 'copy.gate', 'copy.make', 'copy.all')),
]
def pct(v, t):
    return '%.0f' % (100 * v / t) if t else '-'
classes = collections.OrderedDict()
for r in rows: classes.setdefault(r['class'], []).append(r)
order = ['empty', 'bench empty, symbologies off', 'failed', 'falsepositives-1', 'read']
classes = collections.OrderedDict(sorted(classes.items(), key=lambda kv: (order.index(kv[0]) if kv[0] in order else len(order), kv[0])))
parts = [('finders: edge lists', 'frame.finders.edges'), ('finder QR Code', 'frame.finders.qr'), ('finder Data Matrix', 'frame.finders.dm'),
         ('finder Aztec', 'frame.finders.aztec'), ('finder MaxiCode', 'frame.finders.maxi'), ('finder Han Xin', 'frame.finders.hanxin'),
         ('module QR Code', 'frame.modules.qr'), ('module Data Matrix', 'frame.modules.dm'), ('module MicroPDF417', 'frame.modules.micropdf'),
         ('PDF417 walk', 'frame.walk.pdf'), ('region walk: its row/column search', 'x:walk.region.search'),
         ('region walk: its widened round', 'x:walk.region.widened'), ('region walk: decoding what it found', 'x:walk.region.decode')]
def part(r, key):
    return r['extra'].get(key[2:], 0) if key.startswith('x:') else r['stages'].get(key, 0)
def parts_table():
    names = list(classes)
    print('| part (share of the class total, %) | ' + ' | '.join(names) + ' |')
    print('|---|' + '---:|' * len(names))
    for label, key in parts:
        cells = []
        for c in names:
            tt = sum(r['stages']['total'] for r in classes[c])
            cells.append('%.1f' % (100 * sum(part(r, key) for r in classes[c]) / tt) if tt else '-')
        print('| %s | %s |' % (label, ' | '.join(cells)))
    for label, key in (('regions per frame', 'regions'), ('Data Matrix candidates decoded per frame', 'modules.dm.candidate_count'), ('fast PDF417 hits per frame', 'fastpdf.hits')):
        print('| %s | %s |' % (label, ' | '.join('%.1f' % (sum(r['extra'][key] for r in classes[c]) / len(classes[c])) for c in names)))
    print()
for cls, rs in classes.items():
    print('### %s\n' % cls)
    print('| frame | read | M Ir | ' + ' | '.join(c for c, _ in cols) + ' |')
    print('|---|---|---:|' + '---:|' * len(cols))
    for r in rs:
        t = r['stages']['total']
        print('| %s | %s | %.1f | ' % (r['name'], r['read'], t / M) + ' | '.join(pct(f(r), t) for _, f in cols) + ' |')
    tt = sum(r['stages']['total'] for r in rs)
    print('| **all %d** | | %.1f (mean) | ' % (len(rs), tt / len(rs) / M) + ' | '.join(pct(sum(f(r) for r in rs), tt) for _, f in cols) + ' |')
    print()
    # finer split of the class's total
    keys = [k for k in rs[0]['stages'] if k.startswith(('frame.', 'copy.')) and not k.endswith('.all') and k != 'copy.passes']
    fine = sorted(((sum(r['stages'][k] for r in rs), k) for k in keys), reverse=True)
    print('Largest parts (share of the class total): ' + ', '.join('%s %s %%' % (k, pct(v, tt)) for v, k in fine[:8] if v > 0) + '.\n')
    top = collections.Counter()
    for r in rs:
        for k, v in r['top']: top[k] += v
    print('Top functions (self): ' + ', '.join('%s %s %%' % (k, pct(v, tt)) for k, v in top.most_common(8)) + '.\n')
parts_table()
PY

if [[ -n $table ]]; then
  # the stage shares again from the kept profiles, then the table
  for j in "$table"/*.json; do
    mapfile -t meta < <("$py" -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["name"]); print(d["class"]); print(d["read"])' "$j")
    "$py" "$tmp/stages.py" "${j%.json}.cg" "${meta[0]}" "${meta[1]}" "${meta[2]}" > "$j.new" && mv "$j.new" "$j"
  done
  "$py" "$tmp/table.py" "$table"
  exit 0
fi

mkdir -p "$out"
vg=(valgrind --tool=callgrind --toggle-collect='*Dec_DecodeImage*' --separate-callers=7)
profile_one() {
  local frame_arg=$1 cls=frames
  if [[ $frame_arg == *=* ]]; then cls=${frame_arg%%=*}; frame_arg=${frame_arg#*=}; fi
  local name read
  if [[ $frame_arg == bench:* ]]; then
    name=$(printf '%s' "${frame_arg#bench:}" | tr -c 'A-Za-z0-9_.-' '_')
    "${vg[@]}" --callgrind-out-file="$out/$name.cg" "$build/bench/decoder_bench" \
      --benchmark_filter="${frame_arg#bench:}" --benchmark_min_time=0.0001 > /dev/null 2> "$out/$name.log"
    read=-
  else
    name=$(basename "${frame_arg#bench-frame:}" | tr -d "\n" | tr -c 'A-Za-z0-9_.-' '_')
    read=$("${vg[@]}" --callgrind-out-file="$out/$name.cg" "$py" "$tmp/decode_once.py" \
      "$build/decoder/libvexo3.so" decoder/include/vexo3.h "$frame_arg" 2> "$out/$name.log" | cut -f2)
  fi
  "$py" "$tmp/stages.py" "$out/$name.cg" "$name" "$cls" "$read" > "$out/$name.json"
  echo "$cls $name: $read" >&2
}
running=0
for frame_arg in "$@"; do
  profile_one "$frame_arg" &
  running=$((running + 1))
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
done
wait
"$py" "$tmp/table.py" "$out"
