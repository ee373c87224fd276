#!/usr/bin/env bash
# Static analysis of src/, every finding an error: clang-tidy with the checks
# that .clang-tidy names, on the compile commands of a build folder, and
# cppcheck's warning, style, performance and portability checks. A finding
# is silenced only where it stands, by a comment that says why: NOLINT for
# clang-tidy, cppcheck-suppress for cppcheck. About 20 seconds on two idle
# cores. Prints nothing but the findings, and "static analysis: clean" when
# there are none.
# Usage: scripts/static-analysis.sh BUILD_DIR   (configured with
#        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON, as the test command's plain
#        build is)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
report=$(mktemp)
trap 'rm -f "$report"' EXIT

# clang-tidy counts the warnings it hides in system headers on standard
# error; only its findings, on standard output, are kept.
if ! printf '%s\0' "$root"/src/*.cpp |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet \
      > "$report" 2> /dev/null; then
  cat "$report"
  echo "static analysis: clang-tidy found the points above" >&2
  exit 1
fi
# cppcheck 2.17 counts its note that it limited its analysis of branches
# (normalCheckLevelMaxBranches) as a finding; the note is no point in the
# code.
if ! cppcheck --enable=warning,style,performance,portability --std=c++17 \
    --language=c++ --inline-suppr --suppress=normalCheckLevelMaxBranches \
    --error-exitcode=1 --quiet "$root/src" 2> "$report"; then
  cat "$report"
  echo "static analysis: cppcheck found the points above" >&2
  exit 1
fi
echo "static analysis: clean"
