#!/usr/bin/env bash
# Benchmark of one kelmotra run: where its time and memory go and how they grow
# with the number of graphs. Not part of the test suite. Run as root from the
# repository (the run's records call the audit tools).
#
#   bash bench/run_bench.sh [--processes "0 50 200"] [--windows "1d 1y"]
#                           [--results bench/RESULTS.md] [--build DIR] [--no-asan] [--keep]
#                           [--graph-jobs "1 2 4 8"] [--graph-jobs-processes 200]
#                           [--only-graph-jobs]
#
# For every number P of monitored processes it writes a test host (8 processors,
# 2 SATA and 1 NVMe SMART folders, 2 huge-page folders, the other groups, P
# processes, a year of data) and for every report window runs:
#   1. bench/kelmotra_bench, the program's own run with a timing graph renderer,
#      a timed processor sample and the archive stage timed; the PDF converter is
#      timed by bench/kelmotra_timed_child, linked as wkhtmltopdf first on PATH;
#      the activity records (their shell commands) by the timestamps of their
#      first and last log lines;
#   2. the real kelmotra_run over the same host, for the whole wall time;
#   3. the recorded graph argument lists again, in-process through librrd, and
#      those PNGs checked as their drawer and the PDF's main process check them;
#   4. the same lists with one `rrdtool graph` process per graph;
#   5. for the first window, the real kelmotra_run once per PDF converter (native
#      and wkhtmltopdf), measured from outside by bench/converter_run.py: wall time,
#      the stage after the last graph, peak memory of the whole process tree and of
#      the program alone, PDF size against its PNGs.
# Then the graph workers side by side (see graph_jobs_cases below). With
# --only-graph-jobs, only those, and only their section of the results file is
# replaced. bench/summarise.py turns the figures into the results file. Then,
# unless --no-asan (or with --only-graph-jobs), a small run of an
# AddressSanitizer build with the leak check on.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
processes="0 50 200"
windows="1d 1y"
results="$top/bench/RESULTS.md"
build="$top/build-bench"
asan=1
keep=0
graph_jobs="1 2 4 8"
graph_jobs_processes=200
only_graph_jobs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --processes) processes=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-asan) asan=0; shift ;;
    --keep) keep=1; shift ;;
    --graph-jobs) graph_jobs=$2; shift 2 ;;
    --graph-jobs-processes) graph_jobs_processes=$2; shift 2 ;;
    --only-graph-jobs) only_graph_jobs=1; asan=0; processes=""; shift ;;
    *) echo "usage: $0 [--processes LIST] [--windows LIST] [--results FILE] [--build DIR] [--no-asan] [--keep]" \
            "[--graph-jobs LIST] [--graph-jobs-processes P] [--only-graph-jobs]" >&2
       exit 2 ;;
  esac
done
command_line="bash bench/run_bench.sh $*"

echo "== building into $build"
cmake -S "$top" -B "$build" -G Ninja -DKELMOTRA_BUILD_TESTS=OFF -DKELMOTRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kelmotra_run kelmotra_bench kelmotra_timed_child make_test_host >/dev/null
kelmotra_run="$build/kelmotra_run"
kelmotra_bench="$build/bench/kelmotra_bench"
make_test_host="$build/make_test_host"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelmotra-bench-XXXXXX")
cleanup() { if [ "$keep" = 1 ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi; }
trap cleanup EXIT

# A timed stand-in for the PDF converter.
mkdir -p "$tmp/bin"
ln -s "$build/bench/kelmotra_timed_child" "$tmp/bin/wkhtmltopdf"

# Test host with P processes below $1/data-P.
write_host() {
  local count=$1 root=$2
  mkdir -p "$root"
  "$make_test_host" --root "$root" --days 366 --cpus 8 --disks 2 --nvme 1 \
    --hugepages 2 --processes "$count" > "$tmp/make_test_host-$count.log" 2>&1 || {
    cat "$tmp/make_test_host-$count.log" >&2
    exit 1
  }
}

settings() {  # settings file $1 for work folder $2 and data root $3 [, extra line $4]
  cat > "$1" <<EOF
zip_password = "$password"
work_path = "$2"
data_directory = "$3"
${4:-}

[company_info]
name = "基准测试公司"
address = "Bench Street 1"
contact = "+00 000 0000"
email = "bench@example.com"
EOF
  chmod 600 "$1"
}

# 5. Both PDF converters side by side on the host $2 with P=$1: the real program
#    once per converter, each in its own work folder below $3; figures on stdout.
compare_converters() {
  local count=$1 data=$2 dir=$3 window=$4 converter
  for converter in native wkhtmltopdf; do
    settings "$dir/$converter.base.toml" "$dir/$converter-work" "$data"
    { echo "pdf_converter = \"$converter\""; cat "$dir/$converter.base.toml"; } > "$dir/$converter.toml"
    chmod 600 "$dir/$converter.toml"
    python3 "$top/bench/converter_run.py" "$converter" "$kelmotra_run" "$window" \
      "$dir/$converter.toml" "$dir/$converter-work" "$password" || exit 1
    rm -rf "$dir/$converter-work"
  done
}

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

password="5$(od -An -N4 -tu4 /dev/urandom | tr -dc '0-9' | cut -c1-8)"
mkdir -p "$tmp/cases"

for count in $processes; do
  data="$tmp/data-$count"
  echo "== writing a test host with $count processes"
  start=$(now)
  write_host "$count" "$data"
  echo "   written in $(elapsed "$start" "$(now)") s, $(du -sh "$data" | cut -f1)"
  for window in $windows; do
    case_name="p$count-$window"
    dir="$tmp/$case_name"
    mkdir -p "$dir"
    figures="$tmp/cases/$case_name.txt"
    echo "== case P=$count window=$window"

    # 1. The run, phase by phase. (With the native PDF renderer no timed child may run.)
    settings "$dir/bench.toml" "$dir/work" "$data"
    : > "$dir/children.log"
    start=$(now)
    PATH="$tmp/bin:$PATH" KELMOTRA_BENCH_BIN="$tmp/bin" KELMOTRA_BENCH_CHILD_LOG="$dir/children.log" \
      KELMOTRA_CONFIG="$dir/bench.toml" \
      "$kelmotra_bench" run "$window" "$dir/run.txt" "$dir/args.bin" > "$dir/stdout" 2> "$dir/stderr" || {
      echo "kelmotra_bench failed:" >&2; tail -20 "$dir/stderr" >&2; exit 1; }
    bench_wall=$(elapsed "$start" "$(now)")

    # 2. The real program, whole.
    settings "$dir/program.toml" "$dir/program-work" "$data"
    start=$(now)
    KELMOTRA_CONFIG="$dir/program.toml" "$kelmotra_run" "$window" > "$dir/program.stdout" 2> "$dir/program.stderr" || {
      echo "kelmotra_run failed:" >&2; tail -20 "$dir/program.stderr" >&2; exit 1; }
    program_wall=$(elapsed "$start" "$(now)")

    # 3. The same graphs in-process, nothing else.
    mkdir -p "$dir/replay-inprocess"
    "$kelmotra_bench" replay "$dir/args.bin" "$dir/replay-inprocess" "$dir/replay.txt"
    # 3a. Those graphs' PNG checks: the drawer's share and the main process's.
    "$kelmotra_bench" pngs "$dir/replay-inprocess" "$dir/pngs.txt"

    # 4. The same graphs, one rrdtool process each.
    mkdir -p "$dir/replay-rrdtool"
    graphs=0
    start=$(now)
    args=()
    while IFS= read -r -d '' arg; do
      if [ -z "$arg" ]; then
        args[0]="$dir/replay-rrdtool/$(basename "${args[0]}")"
        rrdtool graph "${args[@]}" > /dev/null
        graphs=$((graphs + 1))
        args=()
      else
        args+=("$arg")
      fi
    done < "$dir/args.bin"
    rrdtool_seconds=$(elapsed "$start" "$(now)")

    {
      echo "processes=$count"
      echo "window=$window"
      cat "$dir/run.txt" "$dir/replay.txt" "$dir/pngs.txt"
      echo "bench_wall_seconds=$bench_wall"
      echo "program_wall_seconds=$program_wall"
      echo "replay_rrdtool_graphs=$graphs"
      echo "replay_rrdtool_seconds=$rrdtool_seconds"
      awk 'NF == 3 { n[$1] += 1; s[$1] += $2; if ($3 > m[$1]) m[$1] = $3 }
           END { for (k in n) printf "child_%s_count=%d\nchild_%s_seconds=%.3f\nchild_%s_max_rss_kb=%d\n", k, n[k], k, s[k], k, m[k] }' \
        "$dir/children.log"
      # The records: from the collector's first log line to its last.
      python3 - "$dir/stderr" <<'PY'
import datetime, sys
stamps = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if " - generate_external_device_record.ExternalDeviceRecord - " in line:
        stamps.append(datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f"))
print("records_seconds=%.3f" % ((stamps[-1] - stamps[0]).total_seconds() if stamps else 0))
PY
      python3 - "$dir/work/kelmotra.zip" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
pdf = sum(i.file_size for i in z.infolist() if i.filename.endswith("REPORT.md.pdf"))
png = [i.file_size for i in z.infolist() if i.filename.endswith(".png")]
print("pdf_bytes=%d" % pdf)
print("png_files=%d" % len(png))
print("png_bytes=%d" % sum(png))
PY
      echo "images_left=$(find "$dir/work" -type f -not -name kelmotra.zip -not -name .kelmotra-work-folder | wc -l)"
      python3 "$top/bench/converter_run.py" --pdf-seconds "$dir/stderr"  # step 1's native PDF
      if [ "$window" = "${windows%% *}" ]; then compare_converters "$count" "$data" "$dir" "$window"; fi
    } > "$figures"
    sed 's/^/   /' "$figures"
  done
  [ "$keep" = 1 ] || rm -rf "$data"
done

# ---- Graph workers: graph_jobs side by side -------------------------------
# For each JOBS in --graph-jobs, on one host with --graph-jobs-processes
# processes and the 1d window: the graph phase alone (kelmotra_bench graphs:
# the fourteen sections drawn by JOBS workers) and the real kelmotra_run with
# graph_jobs = JOBS, each under bench/tree_pss.py for the peak memory of the
# whole process tree (sum of PSS). Figures go to $tmp/graph-jobs/JOBS.txt.
graph_jobs_cases() {
  local count=$graph_jobs_processes data="$tmp/data-jobs" jobs dir figures
  mkdir -p "$tmp/graph-jobs"
  echo "== graph workers: writing a test host with $count processes"
  write_host "$count" "$data"
  for jobs in $graph_jobs; do
    dir="$tmp/jobs-$jobs"
    figures="$tmp/graph-jobs/$jobs.txt"
    mkdir -p "$dir"
    echo "== graph workers: graph_jobs = $jobs"
    settings "$dir/graphs.toml" "$dir/graphs-work" "$data" "graph_jobs = $jobs"
    settings "$dir/program.toml" "$dir/program-work" "$data" "graph_jobs = $jobs"
    echo "processes=$count" > "$figures"
    echo "load_average=$(cut -d' ' -f1 /proc/loadavg)" >> "$figures"
    KELMOTRA_CONFIG="$dir/graphs.toml" python3 "$top/bench/tree_pss.py" "$figures" graphs -- \
      "$kelmotra_bench" graphs "$jobs" 1d "$dir/graphs.txt" > "$dir/graphs.stdout" 2> "$dir/graphs.stderr" || {
      echo "kelmotra_bench graphs failed:" >&2; tail -20 "$dir/graphs.stderr" >&2; exit 1; }
    cat "$dir/graphs.txt" >> "$figures"
    KELMOTRA_CONFIG="$dir/program.toml" python3 "$top/bench/tree_pss.py" "$figures" program -- \
      "$kelmotra_run" 1d > "$dir/program.stdout" 2> "$dir/program.stderr" || {
      echo "kelmotra_run failed:" >&2; tail -20 "$dir/program.stderr" >&2; exit 1; }
    sed 's/^/   /' "$figures"
    rm -rf "$dir/graphs-work" "$dir/program-work"
  done
  [ "$keep" = 1 ] || rm -rf "$data"
}
[ -z "$graph_jobs" ] || graph_jobs_cases

if [ "$only_graph_jobs" = 1 ]; then
  python3 "$top/bench/summarise.py" --command "$command_line" --leak-check "not run" \
    --graph-jobs "$tmp/graph-jobs"/*.txt --splice "$results" > "$tmp/results-all.md"
  mv "$tmp/results-all.md" "$results"
  echo "== graph workers section written to $results"
  exit 0
fi
# ---- end of graph workers ---------------------------------------------------

leak_line="not run (--no-asan)"
if [ "$asan" = 1 ]; then
  echo "== leak check: a small run of an AddressSanitizer build"
  asan_build="$build-asan"
  cmake -S "$top" -B "$asan_build" -G Ninja -DKELMOTRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DKELMOTRA_BUILD_TESTS=OFF -DKELMOTRA_BUILD_BENCH=OFF -DKELMOTRA_BUILD_TEST_HOST=ON >/dev/null
  cmake --build "$asan_build" --target kelmotra_run make_test_host >/dev/null
  data="$tmp/data-asan"
  mkdir -p "$data"
  "$asan_build/make_test_host" --root "$data" --days 2 --processes 2 > /dev/null 2>&1 ||
    "$make_test_host" --root "$data" --days 2 --processes 2 > /dev/null
  settings "$tmp/asan.toml" "$tmp/asan-work" "$data"
  status=0
  # tests/lsan.supp holds the graph and font libraries' own leaks, as in the test suite.
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
    KELMOTRA_CONFIG="$tmp/asan.toml" \
    "$asan_build/kelmotra_run" 1d > "$tmp/asan.stdout" 2> "$tmp/asan.stderr" || status=$?
  if [ "$status" = 0 ] && ! grep -q 'Sanitizer' "$tmp/asan.stderr"; then
    leak_line="clean: kelmotra_run 1d (AddressSanitizer + LeakSanitizer, 2 processes), exit 0, no LeakSanitizer report"
  else
    leak_line="FAILED: exit $status; $(grep -m1 'Sanitizer' "$tmp/asan.stderr" || true)"
    grep -A30 'Sanitizer' "$tmp/asan.stderr" | head -40 >&2 || true
  fi
  echo "   $leak_line"
fi

# The figures are written anew; notes below the marker line of an earlier
# results file are kept.
marker='<!-- Notes below this line are kept when the benchmark is run again. -->'
jobs_files=()
[ -z "$graph_jobs" ] || jobs_files=(--graph-jobs "$tmp/graph-jobs"/*.txt)
python3 "$top/bench/summarise.py" --command "$command_line" --leak-check "$leak_line" \
  "${jobs_files[@]}" -- "$tmp/cases"/*.txt > "$tmp/results.md"
{
  cat "$tmp/results.md"
  echo "$marker"
  if [ -f "$results" ] && grep -qxF "$marker" "$results"; then
    sed -n "/^$marker\$/,\$p" "$results" | tail -n +2
  fi
} > "$tmp/results-all.md"
mv "$tmp/results-all.md" "$results"
echo "== results written to $results"
