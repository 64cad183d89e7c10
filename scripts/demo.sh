#!/usr/bin/env bash
# Installs everything, builds kelmotra, writes a demo collectd host and runs one
# whole report over it with demo settings, all below ./demo. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/install-deps.sh
bash scripts/build.sh build -DKELMOTRA_BUILD_BENCH=OFF -DKELMOTRA_BUILD_TEST_HOST=ON

demo="$top/demo"
rm -rf "$demo/data"
mkdir -p "$demo/data"
echo "== writing a demo collectd host below $demo/data"
./build/make_test_host --root "$demo/data" --days 2

cat > "$demo/kelmotra.toml" <<TOML
# Demo settings: nothing here is a real secret.
zip_password = "2468"
work_path = "$demo/work"
data_directory = "$demo/data"
# The demo host has no collectd of its own: read no collectd.conf, flush nothing.
collectd_config = "$demo/collectd.conf"
findings = true

[company_info]
name = "示例科技有限公司"
address = "示例市示例路 1 号"
contact = "+86 000 0000 0000"
email = "ops@example.com"
TOML
chmod 600 "$demo/kelmotra.toml"

echo "== running: kelmotra_run 1d"
KELMOTRA_CONFIG="$demo/kelmotra.toml" ./build/kelmotra_run 1d

echo "== the work folder now holds:"
find "$demo/work" | sort
if [ -f "$demo/work/kelmotra.zip" ]; then
  echo "== archive members:"
  unzip -l "$demo/work/kelmotra.zip"
  # The password is typed at unzip's prompt, never put on a command line.
  echo "Extract with: unzip $demo/work/kelmotra.zip -d /tmp/kelmotra-demo"
  echo "(unzip asks for the password: zip_password in $demo/kelmotra.toml)"
fi
