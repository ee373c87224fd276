#!/usr/bin/env bash
# Derives a synthetic city file of MILLIONS million towns (default 1),
# cities<MILLIONS>m.txt, from cities500.txt in the data folder, for scaling
# benchmarks. Each real line appears in as many copies as it takes: the
# first as it is, the others with a new id and a mark put into the name at a
# position that depends on the copy and the line (never inside a UTF-8
# character), so the windows stay like real names. Copies 1 to 26 are
# marked with one letter (a, b, ... z), later ones with two (aa, ab, ...).
# Usage: scripts/make-million.sh [DATA_DIR] [MILLIONS]
#        (default: data beside scripts/, and 1)
set -euo pipefail

# Like the fetch, it never replaces a file already there.
data=${1:-"$(cd "$(dirname "$0")/.." && pwd)/data"}
millions=${2:-1}
[[ $millions =~ ^[1-9][0-9]*$ ]] ||
  { echo "make-million: MILLIONS must be a whole number above 0" >&2; exit 2; }
made="$data/cities${millions}m.txt"
"$(dirname "$0")/fetch-data.sh" "$data" cities500.txt
[ -e "$made" ] && exit 0
part=$(mktemp "$data/.cities${millions}m.XXXXXX")
trap 'rm -f "$part"' EXIT

LC_ALL=C awk -F'\t' -v OFS='\t' -v want=$((millions * 1000000)) '
  function mark(copy) {
    if (copy <= 26) return sprintf("%c", 96 + copy)
    return sprintf("%c%c", 96 + int((copy - 1) / 26), 97 + (copy - 1) % 26)
  }
  { line[NR] = $0 }
  END {
    made = 0
    for (copy = 0; made < want; ++copy) {
      for (n = 1; n <= NR && made < want; ++n) {
        $0 = line[n]
        if (copy > 0) {
          at = 1 + (copy * 7 + n) % (length($2) + 1)
          # never inside a UTF-8 character: step past continuation bytes
          while (at <= length($2) && substr($2, at, 1) >= "\200" &&
                 substr($2, at, 1) <= "\277") ++at
          $2 = substr($2, 1, at - 1) mark(copy) substr($2, at)
          $1 = $1 "0" copy
        }
        print
        ++made
      }
    }
  }' "$data/cities500.txt" > "$part"
chmod 644 "$part"
ln "$part" "$made"
echo "made $(wc -l < "$made") towns in $made"
