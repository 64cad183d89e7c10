#!/usr/bin/env bash
# Lints the system's code, using the compile commands of an existing build folder
# ($1, default build): clang-tidy (checks in .clang-tidy) over every source file and
# every header of the layer folders, then clang-format (.clang-format) over every
# C++ file of the repository. The folders are the layers ARCHITECTURE.md lists.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
top=$(pwd)
layers=$(python3 scripts/layers.py list | paste -sd '|')

# Headers are linted where a source file includes them: clang-tidy names them by
# their absolute path, so the filter is anchored at this checkout.
header_filter="^$top/($layers)/"
# qpdf 11.3's JSON.hh destroys a std::vector<JSON> inside JSON itself, which clang
# refuses in C++20 (GCC builds it): the one file that includes qpdf is checked as C++17.
qpdf_user="$top/pdf/pdf_assembly.cpp"
{
  run-clang-tidy -p "$dir" -quiet -header-filter="$header_filter" \
    "$top/($layers)/(?!pdf_assembly\.cpp)" &&
    clang-tidy -p "$dir" --quiet --header-filter="$header_filter" --extra-arg=-std=c++17 "$qpdf_user"
} > "$dir/clang-tidy.log" 2>&1 || {
  grep -E 'error:|warning:' "$dir/clang-tidy.log" | grep -v 'warnings generated' | sort -u | head -50
  echo "clang-tidy found problems (full log: $dir/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean"

# Versions of clang-format lay out the same code differently: the formatting is
# the one clang-format 14 (Debian 12) gives, and only that version checks it.
pinned=14
version=$( (clang-format --version 2>/dev/null || true) | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$pinned" ]; then
  echo "clang-format: skipped (version ${version:-none} here; the formatting is clang-format $pinned's)"
  exit 0
fi
unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "clang-format: these files differ from .clang-format (fix: clang-format -i FILE)" >&2
  exit 1
fi
echo "clang-format: clean"
