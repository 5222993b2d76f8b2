#!/usr/bin/python3
"""One Decode call per frame beside zxing-cpp 1.4, per frame class, and the ratios the cost work
is judged by (bench/frame_classes_bench.cpp).

  scripts/bench-ratios.py [-b BUILD] [-c CORE] [-r RUNS] [-s SAMPLE] [-o DIR] [-i N]
  scripts/bench-ratios.py -t DIR [-i N]   # the tables again from the runs kept in DIR

Runs the benchmark RUNS times (5) pinned to one core (taskset -c CORE), each run every frame
with both decoders in turn; a frame's time is its minimum over the runs. Prints per class the
frames, this decoder's and zxing-cpp's median, p95, p99 and max (ms, nearest rank), the ratios
(this / zxing-cpp, each figure over the same frames) and the checks:
  frames with a symbol (kit and s11): median <= 0.3, p95 and p99 <= 0.6
  frames without a symbol (empty752, empty1280): median <= 0.4
  falsepositives-1: median <= 1.0
  corpus images holding a symbol: p95 <= 1.0
  no frame dearer than zxing-cpp's dearest frame
Classes "read" and "failed" split kit and s11 by this decoder's one call (read: the truth's text;
failed: no text, a part of the symbol alone, or another text); "failed: no text" is the part of
"failed" where the call gave nothing. DIR/frames.tsv keeps every frame's two minima.
The seed-11 frames come from STACK_SYNTH_DIR/s11 (default /work/synth when it holds them).
SAMPLE > 1 keeps every SAMPLE-th frame of kit, s11 and corpus (the other classes stay whole).
-i N also counts instructions (callgrind, the decode call alone) of the N dearest frames of
each reader, both readers on each: the dearest-frame check without the machine's load.
Exits 1 when a check fails. Build first: bash scripts/build.sh release frame_classes_bench.
"""
import argparse
import collections
import glob
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIX = '/iterations:1/manual_time'


def quantile(values, q):
    """Nearest rank: the smallest value with at least q of the values at or below it."""
    v = sorted(values)
    if not v:
        return float('nan')
    return v[max(0, min(len(v) - 1, math.ceil(q * len(v)) - 1))]


def median(values):
    v = sorted(values)
    n = len(v)
    if n == 0:
        return float('nan')
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def load_runs(out):
    """Per frame (class, id): the minimum time of each reader over the runs, and this decoder's
    verdict (right / read)."""
    best = {}
    verdict = {}
    errors = {}
    runs = sorted(glob.glob(os.path.join(out, 'run-*.json')))
    for path in runs:
        with open(path) as f:
            data = json.load(f)
        for b in data['benchmarks']:
            name = b['name']
            if name.endswith(SUFFIX):
                name = name[:-len(SUFFIX)]
            _, cls, rest = name.split('/', 2)
            frame, who = rest.rsplit('/', 1)
            if b.get('error_occurred'):
                errors[(cls, frame)] = '%s: %s' % (who, b.get('error_message', 'error'))
                continue
            key = (cls, frame, who)
            best[key] = min(best.get(key, float('inf')), b['real_time'])
            if who == 'this':
                verdict[(cls, frame)] = ('read' if b.get('right', 0) > 0 else 'partial' if b.get('partial', 0) > 0
                                         else 'other text' if b.get('read', 0) > 0 else 'no text')
    return runs, best, verdict, errors


def classes(best, verdict, errors):
    """class name -> list of (frame, this ms, zxing ms, verdict)."""
    out = collections.OrderedDict()
    order = ['kit read', 'kit failed', 'kit failed: no text', 's11 read', 's11 failed', 's11 failed: no text',
             'kit + s11 (with a symbol)', 'empty752', 'empty1280', 'fp1', 'corpus']
    for name in order:
        out[name] = []
    for (cls, frame), v in sorted(verdict.items()):
        if (cls, frame) in errors:
            continue
        t = best.get((cls, frame, 'this'))
        z = best.get((cls, frame, 'zxing'))
        if t is None or z is None:
            continue
        row = (cls + '/' + frame, t, z, v)
        if cls in ('kit', 's11'):
            out[cls + (' read' if v == 'read' else ' failed')].append(row)
            if v == 'no text':
                out[cls + ' failed: no text'].append(row)
            out['kit + s11 (with a symbol)'].append(row)
        elif cls in out:
            out[cls].append(row)
    return out


# The classes that make up every frame once.
WHOLE = ('kit read', 'kit failed', 's11 read', 's11 failed', 'empty752', 'empty1280', 'fp1', 'corpus')

CHECKS = {
    'kit + s11 (with a symbol)': [('median', 0.3), ('p95', 0.6), ('p99', 0.6)],
    'empty752': [('median', 0.4)],
    'empty1280': [('median', 0.4)],
    'fp1': [('median', 1.0)],
    'corpus': [('p95', 1.0)],
}


def stats(values):
    return {'median': median(values), 'p95': quantile(values, 0.95), 'p99': quantile(values, 0.99), 'max': max(values)}


def report(out):
    runs, best, verdict, errors = load_runs(out)
    if not runs:
        sys.exit('bench-ratios: no runs in ' + out)
    cls = classes(best, verdict, errors)
    print('%d runs, per-frame minimum; ms (nearest rank); ratio = this decoder / zxing-cpp 1.4\n' % len(runs))
    print('| class | frames | this: median | p95 | p99 | max | zxing-cpp: median | p95 | p99 | max '
          '| ratio median | p95 | p99 | max |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')
    failures = []
    verdicts = []
    for name, rows in cls.items():
        if not rows:
            continue
        t = stats([r[1] for r in rows])
        z = stats([r[2] for r in rows])
        ratio = {k: t[k] / z[k] if z[k] > 0 else float('inf') for k in t}
        cells = ['%.2f' % t[k] for k in ('median', 'p95', 'p99', 'max')] + \
                ['%.2f' % z[k] for k in ('median', 'p95', 'p99', 'max')] + \
                ['%.2f' % ratio[k] for k in ('median', 'p95', 'p99', 'max')]
        print('| %s | %d | %s |' % (name, len(rows), ' | '.join(cells)))
        for stat, limit in CHECKS.get(name, []):
            ok = ratio[stat] <= limit
            verdicts.append('%-4s %s %s %.2f (at most %.1f)' % ('ok' if ok else 'FAIL', name, stat, ratio[stat], limit))
            if not ok:
                failures.append(name + ' ' + stat)
    everything = [r for name in WHOLE for r in cls[name]]
    with open(os.path.join(out, 'frames.tsv'), 'w') as f:
        f.write('frame\tthis decoder\tthis ms\tzxing-cpp ms\n')
        for r in everything:
            f.write('%s\t%s\t%.3f\t%.3f\n' % (r[0], r[3], r[1], r[2]))
    dearest_this = max(everything, key=lambda r: r[1])
    dearest_zx = max(everything, key=lambda r: r[2])
    ok = dearest_this[1] <= dearest_zx[2]
    verdicts.append('%-4s dearest frame: this %.2f ms (%s) against zxing-cpp %.2f ms (%s)' %
                    ('ok' if ok else 'FAIL', dearest_this[1], dearest_this[0], dearest_zx[2], dearest_zx[0]))
    if not ok:
        failures.append('dearest frame')
    print()
    for v in verdicts:
        print(v)
    if errors:
        print('\nLeft out (in any run): %d frames: %s' % (len(errors), ', '.join(
            '%s/%s (%s)' % (c, f, e) for (c, f), e in sorted(errors.items()))))
    print('\nPer frame: ' + os.path.join(out, 'frames.tsv'))
    print('\nThis decoder\'s dearest frames:')
    for r in sorted(everything, key=lambda r: -r[1])[:8]:
        print('  %7.2f ms (zxing-cpp %6.2f)  %s' % (r[1], r[2], r[0]))
    return (1 if failures else 0), cls


READER_FUNCTION = {
    'this': 'ZPT_SE_VexoDec_Decode',
    'zxing': 'ZXing::ReadBarcode(ZXing::ImageView const&, ZXing::DecodeHints const&)',
}


def ere_escape(text):
    return re.sub(r'([.\[\]{}()*+?^$|\\])', r'\\\1', text)


def instructions(exe, env, frame, who, tmp):
    """Instructions of one reader's decode call on one frame (callgrind, nothing else counted)."""
    out = os.path.join(tmp, '%s.%s.cg' % (re.sub(r'[^\w.-]', '_', frame), who))
    cmd = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out, '--collect-atstart=no',
           '--toggle-collect=' + READER_FUNCTION[who], exe, '--no-warm-up',
           '--benchmark_filter=^frame/%s/%s/' % (ere_escape(frame), who)]
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith(('totals:', 'summary:')):
                return int(line.split()[1])
    return None


def count_dearest(exe, env, cls, n):
    everything = [r for name in WHOLE for r in cls[name]]
    frames = []
    for col in (1, 2):
        for r in sorted(everything, key=lambda r: -r[col])[:n]:
            if r[0] not in frames:
                frames.append(r[0])
    jobs = [(f, who) for f in frames for who in ('this', 'zxing')]
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(2) as pool:
        counts = dict(zip(jobs, pool.map(lambda j: instructions(exe, env, j[0], j[1], tmp), jobs)))
    print('\nInstructions of the decode call (callgrind), the %d dearest frames of each reader:\n' % n)
    print('| frame | this decoder, M Ir | zxing-cpp, M Ir | ratio |')
    print('|---|---:|---:|---:|')
    for f in frames:
        t, z = counts[(f, 'this')], counts[(f, 'zxing')]
        print('| %s | %.1f | %.1f | %.2f |' % (f, t / 1e6, z / 1e6, t / z if z else float('inf')))
    dt = max(frames, key=lambda f: counts[(f, 'this')])
    dz = max(frames, key=lambda f: counts[(f, 'zxing')])
    ok = counts[(dt, 'this')] <= counts[(dz, 'zxing')]
    print('\n%-4s dearest frame by instructions: this %.1f M (%s) against zxing-cpp %.1f M (%s)' %
          ('ok' if ok else 'FAIL', counts[(dt, 'this')] / 1e6, dt, counts[(dz, 'zxing')] / 1e6, dz))


def synth_env():
    env = dict(os.environ)
    if not env.get('STACK_SYNTH_DIR') and os.path.exists('/work/synth/s11/truth.tsv'):
        env['STACK_SYNTH_DIR'] = '/work/synth'
    return env


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('-b', '--build', default=os.path.join(ROOT, 'build', 'release'))
    ap.add_argument('-c', '--core', default=None, help='the core to pin to (default: the last one allowed)')
    ap.add_argument('-r', '--runs', type=int, default=5)
    ap.add_argument('-s', '--sample', type=int, default=1)
    ap.add_argument('-o', '--out', default=None, help='where the runs are kept (default BUILD/bench-ratios)')
    ap.add_argument('-t', '--tables', default=None, help='print the tables of the runs kept in this folder')
    ap.add_argument('-i', '--instructions', type=int, default=0,
                    help='count instructions of the N dearest frames of each reader (callgrind)')
    ap.add_argument('--filter', default=None, help='a --benchmark_filter for a partial run')
    a = ap.parse_args()
    exe = os.path.join(a.build, 'bench', 'frame_classes_bench')
    if not os.access(exe, os.X_OK):
        sys.exit('bench-ratios: %s not built (bash scripts/build.sh release frame_classes_bench)' % exe)
    env = synth_env()
    out = a.tables
    if not out:
        out = a.out or os.path.join(a.build, 'bench-ratios')
        os.makedirs(out, exist_ok=True)
        for old in glob.glob(os.path.join(out, 'run-*.json')):
            os.remove(old)
        core = a.core if a.core is not None else str(max(os.sched_getaffinity(0)))
        start = time.time()
        for k in range(a.runs):
            cmd = ['taskset', '-c', core, exe, '--sample=%d' % a.sample, '--benchmark_format=json',
                   '--benchmark_out_format=json', '--benchmark_out=' + os.path.join(out, 'run-%d.json' % k)]
            if a.filter:
                cmd.append('--benchmark_filter=' + a.filter)
            t0 = time.time()
            subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
            print('run %d of %d: %.0f s' % (k + 1, a.runs, time.time() - t0), file=sys.stderr)
        print('%d runs on core %s, sample %d: %.0f s\n' % (a.runs, core, a.sample, time.time() - start))
    status, cls = report(out)
    if a.instructions > 0:
        count_dearest(exe, env, cls, a.instructions)
    return status


if __name__ == '__main__':
    sys.exit(main())
