#!/usr/bin/env bash
# Installs everything kelmotra needs to build, run and test on Debian: what the
# build needs (scripts/install-build-deps.sh), then the test and lint tools and
# the daemons the tests run. Idempotent: packages already present are left as
# they are.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  clang-tidy
  shellcheck pyflakes3  # scripts/lint.sh: the shell and Python scripts
  libgtest-dev libgmock-dev libbenchmark-dev
  rrdtool
  qpdf
  fonts-wqy-microhei
  poppler-utils
  zip unzip
  util-linux
  man-db
  python3
  libatasmart4 libsensors5  # collectd-core's smart and sensors plugins (the shipped snippet loads them)
  libmnl0  # collectd-core's processes plugin (only its Recommends bring it)
  chromium  # the browser test (tests/browser) opens REPORT.html in it
)

# The daemons: the tests start their own, on private sockets and folders (a
# test of the audit records reads the audit tools' output, never a running
# auditd). Their install scripts would start the system's daemons and enable
# them at boot; where this script installs them, they are neither started nor
# enabled (the unit each package brings, by package).
declare -A daemon_units=([auditd]=auditd [collectd-core]=collectd [rrdcached]=rrdcached)

# Installed where the release has them, left out where it does not:
# wkhtmltopdf (the optional PDF converter) is gone from Debian 13; wtmpdb brings
# `last` from Debian 13 on, where util-linux no longer ships it.
optional=(wkhtmltopdf wtmpdb)

# The formatting check (scripts/lint.sh) is clang-format 14's, Debian 12's own;
# other releases' versions lay the code out otherwise and skip it.
# shellcheck source=/dev/null
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  packages+=(clang-format)
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get needs it)" >&2
  exit 1
fi

bash scripts/install-build-deps.sh

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

rest=()
for p in "${packages[@]}"; do installed "$p" || rest+=("$p"); done
daemons=()
for p in "${!daemon_units[@]}"; do installed "$p" || daemons+=("$p"); done
optional_missing=()
for p in "${optional[@]}"; do installed "$p" || optional_missing+=("$p"); done

export DEBIAN_FRONTEND=noninteractive
if [ $((${#rest[@]} + ${#daemons[@]} + ${#optional_missing[@]})) -gt 0 ]; then
  apt-get update -qq
fi
for p in "${optional_missing[@]}"; do
  candidate="$(apt-cache policy "$p" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')"
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
    rest+=("$p")
  else
    echo "install-deps: $p has no installation candidate on this release; left out"
  fi
done
if [ ${#rest[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${rest[@]}"
fi
if [ ${#daemons[@]} -gt 0 ]; then
  # Service starts refused while they install (unless such a policy exists).
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${daemons[@]}"
  # The packages enable their units whatever the policy says.
  if command -v systemctl >/dev/null; then
    for p in "${daemons[@]}"; do
      systemctl disable --quiet "${daemon_units[$p]}.service" 2>/dev/null ||
        echo "install-deps: could not disable ${daemon_units[$p]}.service; left as it is"
    done
  fi
fi
