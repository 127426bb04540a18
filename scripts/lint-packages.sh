#!/usr/bin/env bash
# Runs lintian over the Debian packages in a folder and fails on any tag that says a program was
# built without Debian's hardening (fortified functions, immediate binding, read-only relocations,
# position-independent executables). Prints every tag lintian gives.
# Usage: scripts/lint-packages.sh PACKAGE_DIR
set -euo pipefail
dir=$1
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/install-deps.sh package)"; exit 77; }
shopt -s nullglob
debs=("$dir"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "no packages in $dir"; exit 1; }
report=$(lintian --display-info --tag-display-limit 0 "${debs[@]}" 2>&1 || true)
printf '%s\n' "$report"
if grep -E 'hardening-no-(fortify-functions|bindnow|relro|pie)' <<<"$report" >/dev/null; then
  echo "the packages above were built without Debian's hardening flags"
  exit 1
fi
echo "lintian: no hardening tags in ${#debs[@]} packages"
