#!/usr/bin/env python3
"""The module-size sweep's tables from bench/module_sizes_peers output.

usage: module_sizes_peers | module_sizes_table.py [--peers INC] [--misses INC] [--bands]
  --peers   write the peers' reads (P lines) as tests/decoder/sizes/sizes_peer_reads.inc
  --misses  write this decoder's misses (O lines) as sizes_named_misses.inc, each line with
            its cause (CAUSES below, by symbology and band, else the cell's class)
  --bands   print, per symbology and frame, the module sizes read clean and upright
            (ink 0 on 255) by this decoder and by the peers, and the cells a peer reads
            that this decoder misses
"""
import argparse
import sys

KINDS = ["Code 128", "GS1-128", "EAN-13", "EAN-8", "UPC-A", "UPC-E", "Code 39", "Code 93", "Codabar",
         "Interleaved 2 of 5", "ITF-14", "IATA 2 of 5", "Matrix 2 of 5", "Industrial 2 of 5", "Code 11", "MSI",
         "Plessey", "DataBar", "DataBar Limited", "DataBar Expanded", "PDF417", "MicroPDF417", "QR Code",
         "Micro QR", "Aztec", "Data Matrix", "MaxiCode", "Han Xin"]
FRAMES = ["752x480", "1280x960"]
ANGLES = [0, 15, 30, 45]


def variant(v):
    """(angle index, ink, camera, invert) of a variant index."""
    return v // 8, (v // 4) % 2, (v // 2) % 2, v % 2


def load(lines):
    peers, ours = {}, {}
    for line in lines:
        f = line.split()
        if len(f) != 5 or f[0] not in "PO":
            continue
        key = (int(f[1]), int(f[2]), int(f[3]))
        (peers if f[0] == "P" else ours)[key] = f[4]
    return peers, ours


def band(sizes):
    """'2-12, 16' from a sorted list of module sizes (twice the size, as in the tables)."""
    if not sizes:
        return "none"
    out, start, prev = [], sizes[0], sizes[0]
    ladder_gap = 1
    for s in sizes[1:] + [None]:
        if s is not None and s == prev + ladder_gap:
            prev = s
            continue
        out.append((start, prev))
        if s is not None:
            start = prev = s
    return ", ".join("%g" % (a / 2) if a == b else "%g-%g" % (a / 2, b / 2) for a, b in out)


def clean_upright(table, kind, frame):
    keys = sorted(k for k in table if k[0] == kind and k[1] == frame and table[k][0] != "-")
    return [k[2] for k in keys], [k[2] for k in keys if table[k][0] == "1"]


def cell_class(kind, frame, m2, missed, ours):
    """The class of a line's misses: where the clean upright frame misses, its place against
    the band read; else what the missed frames have in common."""
    _, read = clean_upright(ours, kind, frame)
    if 0 in missed:
        if read and m2 < min(read):
            return "below the band read"
        if read and m2 > max(read):
            return "above the band read"
        return "a gap in the band read" if read else "no size read"
    factors = [set() for _ in range(4)]
    for v in missed:
        for i, x in enumerate(variant(v)):
            factors[i].add(x)
    parts = []
    if factors[3] == {1}:
        parts.append("light on dark")
    if 0 not in factors[0]:
        parts.append("turned")
    if factors[2] == {1}:
        parts.append("camera blur and noise")
    if factors[1] == {1}:
        parts.append("ink 20 on 235")
    return ", ".join(parts) if parts else "some angles, inks and camera frames"


# Traced causes, by symbology and size: (kind, min module2, max module2, cause).
CAUSES = []


def cause_of(kind, frame, m2, missed, ours):
    for k, lo, hi, text in CAUSES:
        if k == kind and lo <= m2 <= hi:
            return text
    return cell_class(kind, frame, m2, missed, ours)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peers")
    ap.add_argument("--misses")
    ap.add_argument("--bands", action="store_true")
    a = ap.parse_args()
    peers, ours = load(sys.stdin)
    if a.peers:
        with open(a.peers, "w") as f:
            f.write("// Debian zxing-cpp 1.4, zbar and libdmtx on the sweep's frames (bench/module_sizes_peers.cpp,\n"
                    "// scripts/module_sizes_table.py --peers): symbology (index into kKinds), frame, twice the\n"
                    "// module size, one character per variant (VariantIndex order): 1 a peer reads it, 0 none\n"
                    "// does, - no such frame.\n")
            for k in sorted(peers):
                f.write('{%d, %d, %d, "%s"},\n' % (k[0], k[1], k[2], peers[k]))
    if a.misses:
        with open(a.misses, "w") as f:
            f.write("// Named misses of the module-size sweep: symbology, frame, twice the module size, x for each\n"
                    "// variant (VariantIndex order) that is not read, the cause (a traced stage, else the cell's\n"
                    "// class). Open work where a peer reads the cell or it is clean and upright.\n")
            for k in sorted(ours):
                bits = ours[k]
                missed = [v for v, c in enumerate(bits) if c == "0"]
                if not missed:
                    continue
                mask = "".join("x" if c == "0" else "." for c in bits)
                f.write('{%d, %d, %d, "%s", "%s"},  // %s %s %g px\n'
                        % (k[0], k[1], k[2], mask, cause_of(k[0], k[1], k[2], missed, ours), KINDS[k[0]],
                           FRAMES[k[1]], k[2] / 2))
    if a.bands:
        total = {"cells": 0, "ours": 0, "peers": 0, "peer_only": 0}
        for kind in range(len(KINDS)):
            for frame in range(2):
                sizes, read = clean_upright(ours, kind, frame)
                if not sizes:
                    continue
                _, peer_read = clean_upright(peers, kind, frame)
                peer_only = 0
                for k in ours:
                    if k[0] != kind or k[1] != frame:
                        continue
                    p = peers.get(k, "")
                    for v, c in enumerate(ours[k]):
                        if c == "-":
                            continue
                        total["cells"] += 1
                        total["ours"] += c == "1"
                        pr = v < len(p) and p[v] == "1"
                        total["peers"] += pr
                        if pr and c == "0":
                            peer_only += 1
                total["peer_only"] += peer_only
                print("%-20s %-8s sizes %g-%g: read %s | peers %s | cells a peer reads and we miss: %d"
                      % (KINDS[kind], FRAMES[frame], sizes[0] / 2, sizes[-1] / 2, band_of(sizes, read),
                         band_of(sizes, peer_read) if peers else "-", peer_only))
        print("total: %(cells)d cells, read %(ours)d, peers read %(peers)d, a peer reads and we miss %(peer_only)d"
              % total)


def band_of(sizes, read):
    """Runs of consecutive ladder sizes read, as module sizes."""
    runs, cur = [], []
    for s in sizes:
        if s in read:
            cur.append(s)
        elif cur:
            runs.append(cur)
            cur = []
    if cur:
        runs.append(cur)
    if not runs:
        return "none"
    return ", ".join("%g" % (r[0] / 2) if len(r) == 1 else "%g-%g" % (r[0] / 2, r[-1] / 2) for r in runs)


if __name__ == "__main__":
    main()
