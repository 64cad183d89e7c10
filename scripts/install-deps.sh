#!/usr/bin/env bash
# Installs everything kelmotra needs to build, run and test on Debian.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  librrd-dev rrdtool
  libmd4c-dev libmd4c-html0-dev
  libzip-dev zlib1g-dev libdeflate-dev
  libcairo2-dev libpango1.0-dev libqpdf-dev qpdf
  libtomlplusplus-dev
  fonts-wqy-microhei
  poppler-utils
  zip unzip
  util-linux
  file  # cpack -G DEB reads the program's type with it
  man-db
  auditd
  python3
  collectd-core
  libatasmart4 libsensors5  # collectd-core's smart and sensors plugins (the shipped snippet loads them)
  libmnl0  # collectd-core's processes plugin (only its Recommends bring it)
  rrdcached
  chromium  # the browser test (tests/browser) opens REPORT.html in it
)

# Installed where the release has them, left out where it does not:
# wkhtmltopdf (the optional PDF converter) is gone from Debian 13; wtmpdb brings
# `last` from Debian 13 on, where util-linux no longer ships it.
optional=(wkhtmltopdf wtmpdb)

# The formatting check (scripts/lint.sh) is clang-format 14's, Debian 12's own;
# other releases' versions lay the code out otherwise and skip it.
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  packages+=(clang-format)
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get needs it)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The install scripts of collectd-core and rrdcached would start system daemons
# that write into /var/lib; the tests run daemons of their own, so these are
# installed separately with service starts refused (unless such a policy exists).
daemons=()
rest=()
for p in "${missing[@]}"; do
  case "$p" in
    collectd-core|rrdcached) daemons+=("$p") ;;
    *) rest+=("$p") ;;
  esac
done

export DEBIAN_FRONTEND=noninteractive
optional_missing=()
for p in "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    optional_missing+=("$p")
  fi
done
if [ $((${#missing[@]} + ${#optional_missing[@]})) -gt 0 ]; then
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
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${daemons[@]}"
fi
