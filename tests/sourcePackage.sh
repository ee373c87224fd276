#!/usr/bin/env bash
# Builds the Debian source package from the tracked files of a working tree,
# as a clean clone holds them, and checks that its tarball holds every one
# of them but .gitignore, which dpkg-source leaves out by design: no ignore
# pattern may take a tracked file with it.
# Usage: tests/sourcePackage.sh SOURCE_DIR
set -euo pipefail

root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/farwander"
git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) |
  tar -xf - -C "$work/farwander"
(cd "$work/farwander" && dpkg-source -b . > "$work/dpkg-source.log" 2>&1) ||
  { cat "$work/dpkg-source.log"; exit 1; }
git -C "$root" ls-files | grep -vx '.gitignore' | sort > "$work/tracked"
tar -tf "$work"/farwander_*.tar.* | grep -v '/$' | sed 's|^[^/]*/||' | sort \
  > "$work/packed"
if ! diff "$work/tracked" "$work/packed" > "$work/differ"; then
  echo "the source package differs from the tracked files (< tracked, > packed):"
  cat "$work/differ"
  exit 1
fi
echo "source package: all $(wc -l < "$work/tracked") tracked files but .gitignore"
