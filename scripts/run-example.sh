#!/usr/bin/env bash
# Runs the main job on an example file: the newest program there is.
set -euo pipefail
build=$1
file=$2
if [ -x "$build/viewer/qt/kavelo" ]; then
  exec "$build/viewer/qt/kavelo" "$file"
elif [ -x "$build/tools/orvane" ]; then
  exec "$build/tools/orvane" "$file"
else
  exec "$build/examples/build_document"
fi
