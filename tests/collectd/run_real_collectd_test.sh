#!/usr/bin/env bash
# End-to-end runs on metrics that the real collectd daemon records.
#
# Usage: run_real_collectd_test.sh PATH_TO_kelmotra_run PATH_TO_kelmotra_tests
#
# Three collectd daemons record at once, everything they write kept in a
# temporary folder (never /var/lib/collectd), for KELMOTRA_COLLECTD_SECONDS (20
# by default), one value a second:
#   test   tests/collectd/collectd.conf.in, every plugin set by hand; the run's
#          settings name the data folder (data_directory);
#   stock  the example collectd.conf that collectd-core ships, as shipped but
#          for its data, base and include folders, PID file and interval; the
#          run's settings name only collectd_config (and the shipped disk rule),
#          so the run must find the data as collectd names it;
#   full   the same with packaging/collectd-kelmotra.conf in the include
#          folder: every section must draw but those for hardware this machine
#          lacks, and only those may warn.
# "kelmotra_run 1h" runs on what each recorded, and check_real_run.py judges what
# the run left; test and stock are stopped first, full records on through its run,
# which must flush collectd's cache through the snippet's unixsock socket.
#
# Exit status: 0 passed, 1 failed, 77 skipped because collectd is not installed
# or cannot start here (scripts/install-deps.sh installs it).
set -uo pipefail

SKIP=77
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
kelmotra_run="${1:?usage: $0 PATH_TO_kelmotra_run PATH_TO_kelmotra_tests}"
# The test binary prints the section table the checks read (--print-sections).
kelmotra_tests="${2:?usage: $0 PATH_TO_kelmotra_run PATH_TO_kelmotra_tests}"
seconds="${KELMOTRA_COLLECTD_SECONDS:-20}"
[ "$seconds" -ge 10 ] 2>/dev/null || seconds=10
stock_example=/usr/share/doc/collectd-core/examples/collectd.conf

# skip REASON [HINT]: the hint says what to install; by default collectd-core.
skip() {
  echo "############################################################" >&2
  echo "SKIPPED: the real-collectd test did not run: $1" >&2
  echo "${2:-Install collectd-core (scripts/install-deps.sh) to run it.}" >&2
  echo "############################################################" >&2
  exit "$SKIP"
}

collectd_bin="$(command -v collectd || true)"
[ -z "$collectd_bin" ] && [ -x /usr/sbin/collectd ] && collectd_bin=/usr/sbin/collectd
[ -n "$collectd_bin" ] || skip "no collectd program found"
plugin_dir=/usr/lib/collectd
types_db=/usr/share/collectd/types.db
for f in "$plugin_dir/rrdtool.so" "$plugin_dir/cpu.so" "$plugin_dir/processes.so" "$types_db" \
         "$stock_example"; do
  [ -e "$f" ] || skip "collectd is incomplete: $f is missing"
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/kelmotra-collectd-XXXXXX")"
names=(test stock full)
declare -A pids=()
# shellcheck disable=SC2317,SC2329  # run by the trap (0.9 and 0.11 name it differently)
cleanup() {
  local name pid
  for name in "${!pids[@]}"; do
    pid="${pids[$name]}"
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  if [ "${KELMOTRA_KEEP_TEST_DIR:-0}" = 1 ]; then
    echo "kept $tmp" >&2
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
"$kelmotra_tests" --print-sections > "$tmp/sections" || { echo "cannot print the section table" >&2; exit 1; }

# test: the hand-written configuration.
mkdir -p "$tmp/test/data" "$tmp/test/base"
sed -e "s|@BASEDIR@|$tmp/test/base|" -e "s|@PIDFILE@|$tmp/test/collectd.pid|" \
    -e "s|@PLUGINDIR@|$plugin_dir|" -e "s|@TYPESDB@|$types_db|" \
    -e "s|@LOGFILE@|$tmp/test/collectd.log|" -e "s|@DATADIR@|$tmp/test/data|" \
    "$here/collectd.conf.in" > "$tmp/test/collectd.conf"

# stock and full: Debian's example with private folders and a one-second
# interval written first (the example sets none of them), its data and include
# folders moved; FQDNLookup stays as shipped.
if ! grep -q '^[[:space:]]*DataDir "/var/lib/collectd/rrd"' "$stock_example" ||
  ! grep -q '^<Include "/etc/collectd/collectd.conf.d">' "$stock_example"; then
  echo "FAIL: $stock_example lacks the DataDir or Include line this test moves" >&2
  exit 1
fi
for name in stock full; do
  dir="$tmp/$name"
  mkdir -p "$dir/rrd" "$dir/base" "$dir/conf.d"
  {
    printf 'BaseDir "%s"\nPIDFile "%s"\nInterval 1\n' "$dir/base" "$dir/collectd.pid"
    printf 'LoadPlugin logfile\n<Plugin logfile>\n  File "%s"\n  Timestamp true\n</Plugin>\n' \
      "$dir/collectd.log"
    sed -e "s|\"/var/lib/collectd/rrd\"|\"$dir/rrd\"|" \
        -e "s|<Include \"/etc/collectd/collectd.conf.d\">|<Include \"$dir/conf.d\">|" \
        "$stock_example"
  } > "$dir/collectd.conf"
done
sed -e "s|\"/run/collectd-unixsock\"|\"$tmp/full/unixsock\"|" \
    "$source_dir/packaging/collectd-kelmotra.conf" > "$tmp/full/conf.d/collectd-kelmotra.conf"

for name in "${names[@]}"; do
  "$collectd_bin" -t -C "$tmp/$name/collectd.conf" > "$tmp/$name/collectd-check.log" 2>&1 || {
    cat "$tmp/$name/collectd-check.log" >&2
    skip "collectd rejects the $name configuration here" \
      "collectd-core is installed; a plugin's library may be missing (collectd-core only recommends them: libmnl0 for processes, libatasmart4 for smart, libsensors5 for sensors; scripts/install-deps.sh installs them)."
  }
done

for name in "${names[@]}"; do
  "$collectd_bin" -C "$tmp/$name/collectd.conf" -f > "$tmp/$name/collectd.out" 2>&1 &
  pids[$name]=$!
done
# Each daemon has started once it has written its first RRD file; one that ends
# before is a collectd that cannot run here. A busy machine may take a while:
# up to two minutes.
data_of() { case $1 in test) echo "$tmp/test/data" ;; *) echo "$tmp/$1/rrd" ;; esac; }
waited=0
for name in "${names[@]}"; do
  until [ -n "$(find "$(data_of "$name")" -name '*.rrd' -print -quit)" ]; do
    if ! kill -0 "${pids[$name]}" 2>/dev/null; then
      cat "$tmp/$name/collectd.out" "$tmp/$name/collectd.log" >&2 2>/dev/null
      unset "pids[$name]"
      skip "collectd could not be started with the $name configuration"
    fi
    if [ "$waited" -ge 1200 ]; then
      echo "FAIL: collectd ($name) wrote no RRD file within two minutes" >&2
      cat "$tmp/$name/collectd.log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
done
echo "collectd records for $seconds s: ${names[*]} (pids ${pids[*]})"
# Stops collectd $1 by its PID, killing it if it does not end within two minutes.
stop_collectd() {
  local name=$1 pid="${pids[$1]}" tries=0
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "collectd ($name) did not stop within two minutes; killing it" >&2
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null
  unset "pids[$name]"
}

# The recording: $seconds from the first file on. The "sleep" process is one of
# the processes that the test configuration watches.
sleep "$seconds"
for name in "${names[@]}"; do
  if ! kill -0 "${pids[$name]}" 2>/dev/null; then
    echo "FAIL: collectd ($name) stopped by itself while recording" >&2
    cat "$tmp/$name/collectd.log" >&2
    exit 1
  fi
done
# The snippet's socket group is one that Debian has.
if grep -s "No such group" "$tmp/full/collectd.log" "$tmp/full/collectd.out" >&2; then
  echo "FAIL: collectd (full) does not know the snippet's SocketGroup" >&2
  exit 1
fi
# "full" records on through its run, whose flush goes through collectd's socket.
stop_collectd test
stop_collectd stock

# A distinctive password: ten random digits, looked for later in every output.
password="7$(od -An -N4 -tu4 /dev/urandom | tr -dc '0-9' | cut -c1-9)"
printf '%s\n' "$password" > "$tmp/password"
chmod 600 "$tmp/password"
# The shipped settings' disk rule, as a TOML literal string holds it.
shipped_disks="$(sed -n 's/^disk_name_pattern = "\(.*\)"$/\1/p' \
  "$source_dir/packaging/kelmotra.toml.example")"
case "$shipped_disks" in
  ""|*\\*|*\'*) echo "FAIL: the example settings' disk_name_pattern is missing or escaped" >&2
                exit 1 ;;
esac

# A logo for the report, so the only warnings are the sections' own.
python3 - "$tmp/logo.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\x00" + b"\x20\x60\xa0" * 20 for _ in range(10))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20, 10, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY

# Runs kelmotra_run 1h on recording $1 with the settings lines $2, then the
# check on data root $3 with the extra arguments that follow.
run_and_check() {
  local name=$1 lines=$2 data=$3
  shift 3
  local dir="$tmp/$name" work="$tmp/$name/work" start status result
  {
    # An hour per graph: under the sanitizers on a busy machine one graph may
    # take longer than the 30 s a host allows by default.
    printf 'zip_password = "%s"\nwork_path = "%s"\nlogo_path = "%s"\ngraph_timeout = 3600\n%s\n' \
      "$password" "$work" "$tmp/logo.png" "$lines"
    printf '[company_info]\nname = "测试公司"\naddress = "Test Street 1"\n'
    printf 'contact = "+00 000 0000"\nemail = "ops@example.com"\n'
  } > "$dir/kelmotra.toml"
  chmod 600 "$dir/kelmotra.toml"
  echo "== $name: collectd wrote $(find "$data" -name '*.rrd' | wc -l) RRD files; running $kelmotra_run 1h"
  # What was recorded when the run began: a daemon still recording may add files
  # while the run goes on, which it may then have read either way.
  find "$data" -name '*.rrd' > "$dir/rrd-files-before"
  start=$(date +%s.%N)
  KELMOTRA_CONFIG="$dir/kelmotra.toml" "$kelmotra_run" 1h > "$dir/stdout" 2> "$dir/stderr"
  status=$?
  echo "kelmotra_run exited with $status after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

  python3 "$here/check_real_run.py" "$work" "$data" "$dir/stdout" "$dir/stderr" \
    "$tmp/password" "$status" --files-before "$dir/rrd-files-before" \
    --sections "$tmp/sections" "$@"
  result=$?
  if [ "$result" != 0 ]; then
    echo "---- standard output of kelmotra_run ($name) ----"; cat "$dir/stdout"
    echo "---- standard error of kelmotra_run ($name) ----"; cat "$dir/stderr"
    echo "---- collectd's log ($name, last lines) ----"; tail -20 "$dir/collectd.log"
  fi
  return "$result"
}

# The three runs and their checks go on at once, each one's output kept in
# "$tmp/{name}/check.out" and shown when all are done.
declare -A checks=()
check_in_background() {
  local name=$1
  run_and_check "$@" > "$tmp/$name/check.out" 2>&1 &
  checks[$name]=$!
}

check_in_background test "data_directory = \"$tmp/test/data\"
collectd_config = \"$tmp/test/absent.conf\"" "$tmp/test/data"

# A stock configuration: the sections it records, and whatever disks it finds.
check_in_background stock "collectd_config = \"$tmp/stock/collectd.conf\"
disk_name_pattern = '$shipped_disks'" "$tmp/stock/rrd" --disk-pattern "$shipped_disks" \
  --must-draw cpu,load,memory,interface,df,disk

# With the snippet: every section but those this machine has no source for.
must=(cpu load disk memory interface ipc fhcount processes)
lacking=(temperature smart)
if grep -q "^Node 0, zone *Normal" /proc/buddyinfo 2>/dev/null; then must+=(buddyinfo); else lacking+=(buddyinfo); fi
if [ -e /proc/sys/net/netfilter/nf_conntrack_count ]; then must+=(conntrack); else lacking+=(conntrack); fi
if [ -d /sys/kernel/mm/hugepages ]; then must+=(hugepages); else lacking+=(hugepages); fi
# A host without a /boot file system draws only the root one, and says so.
must+=(df)
mountpoint -q /boot 2>/dev/null || lacking+=(df)
echo "this machine has no source for: ${lacking[*]}"
# wtmpdb's `last` on a host where nobody has logged in since libpam-wtmpdb came
# (or that lacks it) has no database to read: the run warns about it once.
login=()
if ! last </dev/null >/dev/null 2>&1; then
  echo "this machine's last cannot read its login history: its warning is expected"
  login=(--login-history-unreadable)
fi
check_in_background full "collectd_config = \"$tmp/full/collectd.conf\"
disk_name_pattern = '$shipped_disks'" "$tmp/full/rrd" --disk-pattern "$shipped_disks" \
  --must-draw "$(IFS=,; echo "${must[*]}")" --warn-only "$(IFS=,; echo "${lacking[*]}")" \
  "${login[@]}"

failed=0
for name in "${names[@]}"; do
  wait "${checks[$name]}" || failed=1
  cat "$tmp/$name/check.out"
done
stop_collectd full
if ! grep -q ' - collectd_flush.flush - INFO - flushed collectd' "$tmp/full/stderr"; then
  echo "FAIL: the full run did not flush collectd through its socket:" >&2
  grep ' - collectd_flush' "$tmp/full/stderr" >&2
  failed=1
fi
exit "$failed"
