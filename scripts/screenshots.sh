#!/usr/bin/env bash
# Renders every page of tovik's window to PNG files, offscreen: idle, during
# a repair of a large damaged archive, and after it; the Batch Repair page
# during and after a batch that holds that archive; the results view after
# a repair of an archive whose entries fare differently (results-view*.png);
# the Advanced Options page with a rescue folder (advanced-rescue.png) and
# the log of a repair that rescued into it (rescue-log.png);
# the Batch Repair page after a batch with long paths, at the default size
# and enlarged; then wrenlet's windows.
#
#     bash scripts/screenshots.sh [FOLDER]      (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build/screenshots}"
bash scripts/setup.sh >/dev/null
cmake --build build --target tovik_screenshots wrenlet_screenshots >/dev/null
mkdir -p "$folder"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The example's entries, then long enough a stretch of nothing that the
# picture during the repair is taken while the pass is still scanning.
cp examples/damaged.zip "$work/large.zip"
truncate -s 16G "$work/large.zip"
python3 tests/repairui/mixed_archive.py "$work/mixed.zip"
QT_QPA_PLATFORM=offscreen build/tests/repairui/tovik_screenshots "$folder" "$work/large.zip" "$work/mixed.zip"
QT_QPA_PLATFORM=offscreen build/tests/sfxui/wrenlet_screenshots "$folder"
ls "$folder"/*.png
