#!/usr/bin/env bash
# Installs everything, builds, and runs the whole test suite twice: as shipped
# and under AddressSanitizer with UndefinedBehaviorSanitizer; then the threaded
# tests under ThreadSanitizer; clang-tidy and the package test besides. Run as
# root. Each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_started=$SECONDS
# Prints the time of the stage that just ended and starts the next one.
stage() {
  [ -z "${stage_name:-}" ] || echo "== $stage_name: $((SECONDS - stage_started)) s"
  stage_name=$1
  stage_started=$SECONDS
  echo "== $stage_name"
}

# Many tests wait on daemons, child processes and deadlines rather than compute,
# and none depends on an idle machine: twice as many at once as processors keeps
# the processors busy.
test_jobs=$(($(nproc) * 2))

stage "dependencies"
bash scripts/install-deps.sh

stage "build (RelWithDebInfo, warnings as errors)"
bash scripts/build.sh build -DKELMOTRA_WERROR=ON

# clang-tidy reads the sources and the build's compile commands only, so it runs
# beside the tests and uses the time they spend waiting.
stage "test, with clang-tidy beside it"
bash scripts/lint.sh build >build/lint.out 2>&1 &
lint=$!
tests_status=0
ctest --test-dir build --output-on-failure -j "$test_jobs" || tests_status=$?
lint_status=0
wait "$lint" || lint_status=$?
cat build/lint.out
[ "$tests_status" -eq 0 ] || { echo "== the tests failed" >&2; exit "$tests_status"; }
[ "$lint_status" -eq 0 ] || { echo "== lint failed" >&2; exit "$lint_status"; }

stage "build under AddressSanitizer and UBSan"
bash scripts/build.sh build-asan -DKELMOTRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKELMOTRA_BUILD_BENCH=OFF

stage "test under AddressSanitizer and UBSan"
# Allocation stacks come from the slow (DWARF) unwinder: C libraries built
# without frame pointers (glibc's printf family among them) end the fast
# unwinder's walk, so a leak inside librrd would show no librrd frame for
# tests/lsan.supp to match (glibc 2.41 names not even the libc function). Eight
# frames reach past libc into librrd and keep the cost at about 1.6 times.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=8 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

stage "build and test the threaded tests under ThreadSanitizer"
# Only the tests whose code starts threads are built and run here (see
# KELMOTRA_THREADED_TESTS in tests/CMakeLists.txt). Reports go to files, not to
# a standard error that a test may be capturing: any report fails this stage,
# even one in a program whose exit status (66) a test does not look at.
bash scripts/build.sh build-tsan -DKELMOTRA_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKELMOTRA_BUILD_BENCH=OFF
rm -f build-tsan/tsan-report.*
tsan_status=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$(pwd)/build-tsan/tsan-report:suppressions=$(pwd)/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" || tsan_status=$?
if compgen -G "build-tsan/tsan-report.*" >/dev/null; then
  cat build-tsan/tsan-report.*
  tsan_status=1
fi
if [ "$tsan_status" -ne 0 ]; then
  echo "ThreadSanitizer stage failed" >&2
  exit 1
fi

stage "Debian package: build, install, check, run, purge"
bash scripts/package-test.sh

stage "done"
echo "== the whole test command: $((SECONDS - started)) s on $(nproc) processors"
