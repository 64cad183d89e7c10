#!/usr/bin/env bash
# Installs what building kelmotra and packing its Debian package need on Debian:
# the compiler, CMake and Ninja, the libraries' development packages, and what
# cpack -G DEB runs (dpkg-shlibdeps, file). No daemons, no test tools: those are
# scripts/install-deps.sh's, which runs this first. Idempotent: packages already
# present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  librrd-dev
  libmd4c-dev libmd4c-html0-dev
  libzip-dev zlib1g-dev libdeflate-dev
  libcairo2-dev libpango1.0-dev libqpdf-dev
  libtomlplusplus-dev
  dpkg-dev  # cpack -G DEB names the libraries through dpkg-shlibdeps
  file      # cpack -G DEB reads the program's type with it
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-build-deps: run as root (apt-get needs it)" >&2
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
