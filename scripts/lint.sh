#!/usr/bin/env bash
# Lints the repository, using the compile commands of an existing build folder
# ($1, default build): shellcheck over every shell script, pyflakes over every
# Python script, clang-tidy (checks in .clang-tidy, findings/.clang-tidy) over
# every source file and header of the layer folders (the layers ARCHITECTURE.md
# lists), the tests and the benchmark, then clang-format (.clang-format) over
# every C++ file. Each tool prints the seconds it took.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
top=$(pwd)
layers=$(python3 scripts/layers.py list | paste -sd '|')
folders="$layers|tests|bench"

# The repository's files matching the patterns given (all without any): those
# git knows, or, in a copy without git (the Debian 13 root), every file but the
# build folders, the demo's output and git's own.
repo_files() {
  if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files "$@"
    return
  fi
  local names=()
  for pattern in "$@"; do names+=(-o -name "$pattern"); done
  if [ ${#names[@]} -gt 0 ]; then names=("(" "${names[@]:1}" ")"); fi
  find . \( -path ./.git -o -path './build*' -o -path ./demo \) -prune -o -type f "${names[@]}" -print |
    sed 's|^\./||' | sort
}

# Every file of the repository that git knows whose first line runs a shell:
# the scripts, CI's entry, the benchmark's driver, the test scripts and the
# package's maintainer scripts.
started=$SECONDS
shell_scripts=()
while IFS= read -r file; do
  if head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh$'; then shell_scripts+=("$file"); fi
done < <(repo_files)
shellcheck "${shell_scripts[@]}" || {
  echo "shellcheck found problems" >&2
  exit 1
}
echo "shellcheck: clean (${#shell_scripts[@]} scripts, $((SECONDS - started)) s)"

started=$SECONDS
mapfile -t python_scripts < <(repo_files '*.py')
pyflakes3 "${python_scripts[@]}" || {
  echo "pyflakes found problems" >&2
  exit 1
}
echo "pyflakes: clean (${#python_scripts[@]} scripts, $((SECONDS - started)) s)"

# Headers are linted where a source file includes them: clang-tidy names them by
# their absolute path, so the filter is anchored at this checkout.
header_filter="^$top/($folders)/"
# qpdf 11.3's JSON.hh destroys a std::vector<JSON> inside JSON itself, which clang
# refuses in C++20 (GCC builds it): the files that include it are checked as
# C++17 (none includes a header of ours that needs C++20).
mapfile -t qpdf_users < <(repo_files '*.cpp' | xargs grep -l '#include <qpdf/JSON.hh>')
qpdf_names=$(printf '%s\n' "${qpdf_users[@]}" | sed 's/[.]/\\./g' | paste -sd '|')
started=$SECONDS
{
  run-clang-tidy -p "$dir" -quiet -header-filter="$header_filter" \
    "^(?!$top/($qpdf_names)\$)$top/($folders)/" &&
    run-clang-tidy -p "$dir" -quiet -header-filter="$header_filter" -extra-arg=-std=c++17 \
      "^$top/($qpdf_names)\$"
} > "$dir/clang-tidy.log" 2>&1 || {
  grep -E 'error:|warning:' "$dir/clang-tidy.log" | grep -v 'warnings generated' | sort -u | head -50
  echo "clang-tidy found problems (full log: $dir/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean ($((SECONDS - started)) s)"

# Versions of clang-format lay out the same code differently: the formatting is
# the one clang-format 14 (Debian 12) gives, and only that version checks it.
pinned=14
version=$( (clang-format --version 2>/dev/null || true) | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$pinned" ]; then
  echo "clang-format: skipped (version ${version:-none} here; the formatting is clang-format $pinned's)"
  exit 0
fi
unformatted=$(repo_files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "clang-format: these files differ from .clang-format (fix: clang-format -i FILE)" >&2
  exit 1
fi
echo "clang-format: clean"
