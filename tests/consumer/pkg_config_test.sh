#!/usr/bin/env bash
# Builds the examples against an installed orvane through pkg-config alone, and runs them.
# Usage: pkg_config_test.sh PREFIX SOURCE_DIR WORK_DIR [extra compiler flags...]
set -euo pipefail
prefix=$1 source=$2 work=$3
shift 3
command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name orvane.pc | head -1)")"
mkdir -p "$work"
cxx=${CXX:-c++}
# shellcheck disable=SC2046
$cxx "$@" -o "$work/build_document" "$source/examples/build_document.cpp" $(pkg-config --cflags --libs orvane)
# shellcheck disable=SC2046
$cxx "$@" -o "$work/load_file" "$source/examples/load_file.cpp" $(pkg-config --cflags --libs orvane-load)
grep -q '^As JSON text:' <<<"$("$work/build_document")" # read whole: no broken pipe
"$work/load_file" "$source/examples/example.json"
test "$(pkg-config --modversion orvane)" = "$(sed -n 's/^#define ORVANE_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/orvane/version.h")"
