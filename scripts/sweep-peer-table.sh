#!/usr/bin/env bash
# The table of a sweep's frames the other reader reads, from a peers program's output
# (tests/support/peer_hook.h): the keys of the frames of SWEEP whose line ends in 1, one per
# line, for the sweep's *_peer_reads.inc. The frame count goes to standard error.
#
# usage: build/release/tests/decoder/<module>/<binary>_peers --gtest_filter=<sweep test> \
#          | scripts/sweep-peer-table.sh SWEEP > tests/decoder/<module>/<sweep>_peer_reads.inc
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: sweep-peer-table.sh SWEEP < peers-output > table.inc" >&2
  exit 2
fi
awk -v sweep="$1" '
  $1 == "peer:" && $2 == sweep { frames++; if ($4 == 1) { reads++; print $3 "," } }
  END { printf "%s: %d frames, %d read by the peer\n", sweep, frames, reads > "/dev/stderr" }'
