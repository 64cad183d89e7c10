#!/usr/bin/env bash
# End-to-end run on metrics that the real collectd daemon records.
#
# Usage: run_real_collectd_test.sh PATH_TO_kelmotra_run
#
# Starts collectd with tests/collectd/collectd.conf.in, everything it writes kept
# in a temporary folder (never /var/lib/collectd), lets it record for
# KELMOTRA_COLLECTD_SECONDS (60 by default), stops it by its PID, runs
# "kelmotra_run 1h" on the recorded data with a temporary settings file, and has
# check_real_run.py judge what the run left.
#
# Exit status: 0 passed, 1 failed, 77 skipped because collectd is not installed
# or cannot start here (scripts/install-deps.sh installs it).
set -uo pipefail

SKIP=77
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kelmotra_run="${1:?usage: $0 PATH_TO_kelmotra_run}"
seconds="${KELMOTRA_COLLECTD_SECONDS:-60}"
[ "$seconds" -ge 10 ] 2>/dev/null || seconds=10

skip() {
  echo "############################################################" >&2
  echo "SKIPPED: the real-collectd test did not run: $*" >&2
  echo "Install collectd-core (scripts/install-deps.sh) to run it."  >&2
  echo "############################################################" >&2
  exit "$SKIP"
}

collectd_bin="$(command -v collectd || true)"
[ -z "$collectd_bin" ] && [ -x /usr/sbin/collectd ] && collectd_bin=/usr/sbin/collectd
[ -n "$collectd_bin" ] || skip "no collectd program found"
plugin_dir=/usr/lib/collectd
types_db=/usr/share/collectd/types.db
for f in "$plugin_dir/rrdtool.so" "$plugin_dir/cpu.so" "$plugin_dir/processes.so" "$types_db"; do
  [ -e "$f" ] || skip "collectd is incomplete: $f is missing"
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/kelmotra-collectd-XXXXXX")"
collectd_pid=""
cleanup() {
  if [ -n "$collectd_pid" ] && kill -0 "$collectd_pid" 2>/dev/null; then
    kill -TERM "$collectd_pid" 2>/dev/null
    wait "$collectd_pid" 2>/dev/null
  fi
  if [ "${KELMOTRA_KEEP_TEST_DIR:-0}" = 1 ]; then
    echo "kept $tmp" >&2
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT

data="$tmp/data"
mkdir -p "$data" "$tmp/base"
sed -e "s|@BASEDIR@|$tmp/base|" -e "s|@PIDFILE@|$tmp/collectd.pid|" \
    -e "s|@PLUGINDIR@|$plugin_dir|" -e "s|@TYPESDB@|$types_db|" \
    -e "s|@LOGFILE@|$tmp/collectd.log|" -e "s|@DATADIR@|$data|" \
    "$here/collectd.conf.in" > "$tmp/collectd.conf"

"$collectd_bin" -t -C "$tmp/collectd.conf" > "$tmp/collectd-check.log" 2>&1 ||
  { cat "$tmp/collectd-check.log" >&2; skip "collectd rejects the test configuration here"; }

"$collectd_bin" -C "$tmp/collectd.conf" -f > "$tmp/collectd.out" 2>&1 &
collectd_pid=$!
sleep 3
if ! kill -0 "$collectd_pid" 2>/dev/null; then
  cat "$tmp/collectd.out" "$tmp/collectd.log" >&2 2>/dev/null
  collectd_pid=""
  skip "collectd could not be started"
fi
echo "collectd (pid $collectd_pid) records into $data for $seconds s"
# The "sleep" process is one of the processes that the configuration watches.
sleep $((seconds - 3))
if ! kill -0 "$collectd_pid" 2>/dev/null; then
  echo "FAIL: collectd stopped by itself while recording" >&2
  cat "$tmp/collectd.log" >&2
  exit 1
fi
kill -TERM "$collectd_pid"
for _ in $(seq 1 100); do
  kill -0 "$collectd_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$collectd_pid" 2>/dev/null; then
  echo "collectd did not stop within 10 s; killing it" >&2
  kill -KILL "$collectd_pid"
fi
wait "$collectd_pid" 2>/dev/null
collectd_pid=""
echo "collectd wrote $(find "$data" -name '*.rrd' | wc -l) RRD files"

# A distinctive password: ten random digits, looked for later in every output.
password="7$(od -An -N4 -tu4 /dev/urandom | tr -dc '0-9' | cut -c1-9)"
printf '%s\n' "$password" > "$tmp/password"
work="$tmp/work"
cat > "$tmp/kelmotra.toml" <<EOF
zip_password = "$password"
work_path = "$work"
data_directory = "$data"

[company_info]
name = "测试公司"
address = "Test Street 1"
contact = "+00 000 0000"
email = "ops@example.com"
EOF
chmod 600 "$tmp/kelmotra.toml" "$tmp/password"

echo "running $kelmotra_run 1h"
start=$(date +%s.%N)
KELMOTRA_CONFIG="$tmp/kelmotra.toml" "$kelmotra_run" 1h > "$tmp/stdout" 2> "$tmp/stderr"
status=$?
echo "kelmotra_run exited with $status after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

python3 "$here/check_real_run.py" "$work" "$data" "$tmp/stdout" "$tmp/stderr" \
  "$tmp/password" "$status"
result=$?
if [ "$result" != 0 ]; then
  echo "---- standard output of kelmotra_run ----"; cat "$tmp/stdout"
  echo "---- standard error of kelmotra_run ----"; cat "$tmp/stderr"
  echo "---- collectd's log (last lines) ----"; tail -20 "$tmp/collectd.log"
fi
exit "$result"
