#!/usr/bin/env bash
# Repairs the bundled damaged archive and shows that the result tests clean.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
out="$(mktemp -d)/repaired.zip"
echo "\$ unzip -t examples/damaged.zip"
unzip -t examples/damaged.zip || true
echo
echo "\$ tovik-cli examples/damaged.zip $out"
build/src/cli/tovik-cli examples/damaged.zip "$out"
echo
echo "\$ unzip -t $out"
unzip -t "$out"
