#!/usr/bin/env bash
# Installs everything kelmotra needs to build, run and test on Debian.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  librrd-dev rrdtool
  libmd4c-dev libmd4c-html0-dev
  libzip-dev
  libcairo2-dev libpango1.0-dev libqpdf-dev qpdf
  libtomlplusplus-dev
  wkhtmltopdf
  fonts-wqy-microhei
  poppler-utils
  zip unzip
  util-linux
  man-db
  auditd
  python3
  collectd-core
  libatasmart4 libsensors5  # collectd-core's smart and sensors plugins (the shipped snippet loads them)
  rrdcached
)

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
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
fi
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
