#!/usr/bin/env bash
# Stands in for an external program that kelmotra starts (linked under that
# program's name in a folder put first on PATH by run_bench.sh): runs the real
# program under /usr/bin/time and appends "name seconds max_rss_kb" to
# $KELMOTRA_BENCH_CHILD_LOG.
name=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)
rest=
IFS=: read -ra parts <<< "$PATH"
for p in "${parts[@]}"; do
  [ "$p" = "$here" ] || rest="${rest:+$rest:}$p"
done
real=$(PATH=$rest command -v "$name") || { echo "$name: not found" >&2; exit 127; }
exec /usr/bin/time -f "$name %e %M" -a -o "$KELMOTRA_BENCH_CHILD_LOG" "$real" "$@"
