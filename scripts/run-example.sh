#!/usr/bin/env bash
# Runs the main job on an example file: the newest program there is.
set -euo pipefail
build=$1
file=$2
if [ -x "$build/viewer/qt/kavelo" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/viewer/qt/kavelo" "$file"
elif [ -x "$build/viewer/qt/kavelo" ] && [ -x "$build/viewer/cli/kavelo-tree" ]; then
  echo "No display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset): the window's tree as text." >&2
  exec "$build/viewer/cli/kavelo-tree" "$file"
elif [ -x "$build/tools/orvane" ]; then
  exec "$build/tools/orvane" "$file"
else
  exec "$build/examples/build_document"
fi
