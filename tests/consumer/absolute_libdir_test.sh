#!/usr/bin/env bash
# Builds and installs the library alone with an absolute library folder outside the prefix's
# usual place, then builds the examples against it through pkg-config.
# Usage: absolute_libdir_test.sh SOURCE_DIR WORK_DIR GENERATOR [extra compiler flags...]
set -euo pipefail
source=$1 work=$2 generator=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
log=$work/configure-build-install.log
prefix=$work/prefix
cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DKAVELO_BUILD_TESTS=OFF -DKAVELO_BUILD_BENCH=OFF -DKAVELO_BUILD_VIEWER=OFF -DKAVELO_BUILD_WINDOW=OFF \
      -DKAVELO_BUILD_TOOLS=OFF -DKAVELO_BUILD_EXAMPLES=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/arch/lib" >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
cmake --build "$work/build" -j 4 >>"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --install "$work/build" >>"$log" 2>&1 || { cat "$log"; exit 1; }
grep '^prefix=' "$prefix/arch/lib/pkgconfig/orvane.pc"
exec "$(dirname "$0")/pkg_config_test.sh" "$prefix" "$source" "$work/pkg_config" "$@"
