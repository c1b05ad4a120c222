#!/usr/bin/env bash
# Makes examples/damaged.zip: a small archive from Info-ZIP zip with junk in
# front of its first entry and its central directory destroyed, so that
# unzip gives up on it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir docs
printf 'Kelvane repairs damaged ZIP archives.\n' > README.txt
seq -f 'line %g of a longer text file that compresses well' 1 400 > docs/notes.txt
printf '%s\n' 'name,size' 'alpha,1' 'beta,22' 'gamma,333' > docs/table.csv
touch -d '2026-01-02 03:04:05' README.txt docs/notes.txt docs/table.csv
zip -q -X original.zip README.txt docs/notes.txt docs/table.csv
# Junk in front, then everything up to the central directory; the directory
# and the end record are overwritten with zeros.
cd_start=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(d.index(b"PK\x01\x02"))' original.zip)
size=$(stat -c %s original.zip)
{
  printf 'This is not where the archive starts.\n'
  head -c "$cd_start" original.zip
  head -c $((size - cd_start)) /dev/zero
} > "$here/damaged.zip"
