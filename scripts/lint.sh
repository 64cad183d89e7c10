#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the system's code, using the
# compile commands of an existing build folder ($1, default build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
# qpdf 11.3's JSON.hh destroys a std::vector<JSON> inside JSON itself, which clang
# refuses in C++20 (GCC builds it): the one file that includes qpdf is checked as C++17.
qpdf_user="$(pwd)/pdf/pdf_assembly.cpp"
{
  run-clang-tidy -p "$dir" -quiet "$(pwd)/(app|report|findings|workfolder|archive|workers|pdf|graphs|sections|rrd|records|collectd|settings|base)/(?!pdf_assembly\.cpp)" &&
    clang-tidy -p "$dir" --quiet --extra-arg=-std=c++17 "$qpdf_user"
} > "$dir/clang-tidy.log" 2>&1 || {
  grep -E 'error:|warning:' "$dir/clang-tidy.log" | grep -v 'warnings generated' | head -50
  echo "clang-tidy found problems (full log: $dir/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean"
