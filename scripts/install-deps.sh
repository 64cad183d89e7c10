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

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
