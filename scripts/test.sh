#!/usr/bin/env bash
# Installs everything, builds, and runs the whole test suite twice: as shipped
# and under AddressSanitizer with UndefinedBehaviorSanitizer. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== build and test (RelWithDebInfo, warnings as errors)"
bash scripts/build.sh build -DKELMOTRA_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== clang-tidy"
bash scripts/lint.sh build

echo "== build and test under AddressSanitizer and UBSan"
bash scripts/build.sh build-asan -DKELMOTRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKELMOTRA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

echo "== Debian package: build, install, check, run, purge"
bash scripts/package-test.sh
