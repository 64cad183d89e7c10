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

# collectd-core's install script would start a system collectd that writes into
# /var/lib/collectd; the tests run a daemon of their own, so it is installed
# separately with service starts refused (unless such a policy exists already).
install_collectd=0
rest=()
for p in "${missing[@]}"; do
  if [ "$p" = collectd-core ]; then install_collectd=1; else rest+=("$p"); fi
done

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
fi
if [ ${#rest[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${rest[@]}"
fi
if [ "$install_collectd" = 1 ]; then
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends collectd-core
fi
