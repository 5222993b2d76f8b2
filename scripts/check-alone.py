#!/usr/bin/env python3
"""check-alone.py BUILD_DIR [JOBS]: every test source of a build whose tests are compiled in
unity batches (STACK_TEST_UNITY) compiled on its own, syntax only, with the flags of its
batch: a declaration that a source finds only through a source before it in its batch
fails here. The first source of a batch has none before it: the build compiled it alone. clang++ with GoogleTest precompiled, one header per set of flags that matter to
it (a syntax check of a test file is otherwise mostly the parse of GoogleTest); the
compiler of the build without it when clang++ is missing. Warnings are the build's
business: only errors count. Exits non-zero when a source does not compile alone."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

GTEST = "gtest/gtest.h"


def batch_sources(unity_file):
    with open(unity_file, encoding="utf-8") as f:
        return re.findall(r'^#include "(.*)"$', f.read(), re.M)


def plain_args(command):
    """The batch's compile command without its output, dependency and input arguments."""
    args, out, skip = shlex.split(command), [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ", "-c"):
            skip = True
        elif a not in ("-MD", "-MMD"):
            out.append(a)
    return out


def include_dirs(args):
    dirs = []
    for i, a in enumerate(args):
        if a.startswith("-I") and len(a) > 2:
            dirs.append(a[2:])
        elif a in ("-I", "-isystem") and i + 1 < len(args):
            dirs.append(args[i + 1])
    return dirs


def uses_gtest(path, dirs, seen, memo):
    """True when the source or a quoted header it includes (of the project) includes GoogleTest."""
    if path in memo:
        return memo[path]
    if path in seen:
        return False
    seen.add(path)
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        memo[path] = False
        return False
    found = GTEST in text
    for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
        if found:
            break
        for d in [os.path.dirname(path)] + dirs:
            candidate = os.path.normpath(os.path.join(d, name))
            if os.path.isfile(candidate):
                found = uses_gtest(candidate, dirs, seen, memo)
                break
    memo[path] = found
    return found


def pch_flags(args):
    """The flags a precompiled GoogleTest must share with a source: all but include folders
    and the project's own macro definitions."""
    keep, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in ("-I", "-isystem"):
            skip = True
        elif a.startswith("-I") or (a.startswith("-D") and not a.startswith(("-DNDEBUG", "-DGTEST_"))):
            continue
        elif a.startswith("-W") or a == "-w":
            continue
        else:
            keep.append(a)
    return tuple(keep)


def run(cmd, cwd):
    started = time.monotonic()
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr, time.monotonic() - started


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        db = json.load(f)
    clang = shutil.which("clang++")
    work, memo, batches = [], {}, 0
    for entry in db:
        if "/Unity/unity_" not in entry["file"]:
            continue
        batches += 1
        args = plain_args(entry["command"])
        dirs = include_dirs(args)
        for source in batch_sources(entry["file"])[1:]:
            work.append((entry["directory"], args, source, uses_gtest(source, dirs, set(), memo)))
    if batches == 0:
        print(f"check-alone: no unity batches in {build} (configure it with STACK_TEST_UNITY=ON)", file=sys.stderr)
        return 1

    scratch = tempfile.mkdtemp(prefix="check-alone-")
    try:
        pchs = {}
        if clang:
            header = os.path.join(scratch, "gtest_pch.h")
            with open(header, "w", encoding="utf-8") as f:
                f.write(f"#include <{GTEST}>\n")
            for key in sorted({pch_flags(args) for _, args, _, gtest in work if gtest}):
                pch = os.path.join(scratch, f"gtest{len(pchs)}.pch")
                code, text, _ = run([clang, *key, "-w", "-x", "c++-header", header, "-o", pch], scratch)
                if code != 0:
                    print(f"check-alone: GoogleTest does not precompile with {' '.join(key)}:\n{text}", file=sys.stderr)
                    return 1
                pchs[key] = pch

        def check(item):
            directory, args, source, gtest = item
            cmd = ([clang] + args[1:] + ["-w"]) if clang else list(args)
            if clang and gtest:
                cmd += ["-include-pch", pchs[pch_flags(args)]]
            return (source,) + run(cmd + ["-fsyntax-only", source], directory)

        started = time.monotonic()
        with ThreadPoolExecutor(max(1, jobs)) as pool:
            results = list(pool.map(check, work))
        failed = [r for r in results if r[1] != 0]
        for source, _, text, _ in failed:
            print(f"check-alone: {os.path.relpath(source)} does not compile alone:\n{text}", file=sys.stderr)
        compiler = "clang++ with GoogleTest precompiled" if clang else os.path.basename(work[0][1][0])
        print(f"check-alone: {len(results) - len(failed)} of {len(results)} test sources after the first of "
              f"their batch ({batches} batches) compile alone ({compiler}; {time.monotonic() - started:.0f} s)")
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
