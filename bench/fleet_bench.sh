#!/usr/bin/env bash
# The fleet run at scale: one generated host (10 monitored processes, a day of
# data) hard-linked under N names, reported by one `kelmotra_run 1d` with
# hosts = ["*"]. Prints, for each N: the fleet's wall time; the bound read from
# the run's own log, 1.5 x (sum of the hosts' graph processor time / graph_jobs
# + sum of each host's outputs and archive wall time); and the main process's
# peak resident memory (VmHWM, read from /proc while it runs).
#
# Usage: bash bench/fleet_bench.sh BUILD_DIR SCRATCH N [N ...]   (e.g. build /tmp/fleet 10 100)
set -euo pipefail
build=$(realpath "$1"); scratch=$2; shift 2
jobs=${GRAPH_JOBS:-4}
mkdir -p "$scratch"; scratch=$(realpath "$scratch")
template=$scratch/template
if [ ! -d "$template/host" ]; then
  "$build/make_test_host" --root "$template" --host host --days 1 --processes 10 \
    --interfaces 2 >/dev/null
fi
for n in "$@"; do
  root=$scratch/n$n
  rm -rf "$root"; mkdir -p "$root/data"
  for i in $(seq 1 "$n"); do cp -al "$template/host" "$root/data/host-$i"; done
  cat >"$root/settings.toml" <<TOML
zip_password = "987654321"
work_path = "$root/work"
data_directory = "$root/data"
collectd_config = "$root/collectd.conf"
logo_path = "/nonexistent/logo.png"
graph_jobs = $jobs
graph_timeout = 600
findings = true
hosts = ["*"]
[company_info]
name = "Bench"
address = "1 Road"
contact = "+00"
email = "bench@example.test"
TOML
  chmod 600 "$root/settings.toml"
  start=$(date +%s.%N)
  KELMOTRA_CONFIG=$root/settings.toml "$build/kelmotra_run" 1d >"$root/out.txt" 2>"$root/log.txt" &
  pid=$!
  peak=0
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.2
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  python3 - "$root/log.txt" "$start" "$end" "$jobs" "$peak" "$n" <<'PY'
import re, sys
log, start, end, jobs, peak, n = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
line = re.compile(r"report made in ([\d.]+) s \(graphs' processor time ([\d.]+) s, outputs ([\d.]+) s, archive ([\d.]+) s\)")
hosts = cpu = outputs = archive = 0.0
for text in open(log, encoding="utf-8", errors="replace"):
    m = line.search(text)
    if m:
        hosts += 1; cpu += float(m.group(2)); outputs += float(m.group(3)); archive += float(m.group(4))
wall = end - start
bound = 1.5 * (cpu / jobs + outputs + archive)
print(f"| {n} | {int(hosts)} | {wall:.1f} | {cpu:.1f} | {outputs:.1f} | {archive:.1f} | {bound:.1f} | {wall / bound if bound else 0:.2f} | {peak / 1024:.1f} |")
PY
done
