#!/usr/bin/env bash
# Builds the Debian packages from a build tree, unpacks them into a temporary root with dpkg -x
# and runs the programs from there; checks that their dependencies are Debian package names.
# Also installs with --strip and checks that the programs lost their symbols.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$work"/packages/*.deb)
[ ${#debs[@]} -eq 2 ] || { echo "expected two packages, got: ${debs[*]}"; exit 1; }
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/root"
  package=$(dpkg-deb -f "$deb" Package) version=$(dpkg-deb -f "$deb" Version)
  echo "$package: $(dpkg-deb -f "$deb" Depends)"
  # Debian's rules for every package: its copyright file, and a changelog (native package) whose
  # newest entry is this version.
  doc=$work/root/usr/share/doc/$package
  [ -s "$doc/copyright" ] || { echo "$package has no copyright file"; exit 1; }
  [ -s "$doc/changelog.gz" ] || { echo "$package has no changelog.gz"; exit 1; }
  newest=$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] || { echo "$package $version: the changelog's newest entry is $newest"; exit 1; }
  # The long description: paragraph lines of one leading blank, under 80 columns.
  if dpkg-deb -f "$deb" Description | tail -n +2 | grep -E '^  |^.{80,}'; then
    echo "$package: description lines above are verbatim (two leading blanks) or too long"; exit 1
  fi
done
app_deb=$(ls "$work"/packages/kavelo_*.deb)
depends=$(dpkg-deb -f "$app_deb" Depends)
case "$depends" in *libc6*) ;; *) echo "kavelo does not depend on libc6: $depends"; exit 1 ;; esac
if [ -e "$build/viewer/qt/kavelo" ]; then
  case "$depends" in *libqt6widgets6*) ;; *) echo "kavelo does not depend on libqt6widgets6: $depends"; exit 1 ;; esac
fi

root=$work/root/usr
example=$source/examples/example.json
"$root/bin/orvane" "$example" | grep -q '"observatory"'
"$root/bin/kavelo-tree" "$example" | grep -q 'observatory {'
"$root/bin/orvane" --version | grep -q '^orvane [0-9]'
"$root/bin/kavelo-tree" --version | grep -q '^kavelo-tree [0-9]'
for page in kavelo kavelo-tree orvane; do
  [ -s "$root/share/man/man1/$page.1.gz" ] || { echo "no manual page $page.1.gz"; exit 1; }
done
metainfo=$work/root/usr/share/metainfo/io.github.kavelo.kavelo.metainfo.xml
grep -q "<release version=\"$(dpkg-deb -f "$app_deb" Version)\"" "$metainfo" ||
  { echo "the AppStream file names no release $(dpkg-deb -f "$app_deb" Version)"; exit 1; }
for file in include/orvane/orvane.h lib/pkgconfig/orvane.pc lib/cmake/orvane/orvaneConfig.cmake \
            share/applications/kavelo.desktop share/metainfo/io.github.kavelo.kavelo.metainfo.xml \
            share/bash-completion/completions/orvane share/bash-completion/completions/kavelo-tree; do
  [ -s "$root/$file" ] || { echo "not in the packages: $file"; exit 1; }
done

# An installed program has no symbol table after --strip.
cmake --install "$build" --prefix "$work/stripped" --strip --component kavelo >/dev/null
if command -v readelf >/dev/null; then
  if readelf -S "$work/stripped/bin/orvane" | grep -q '\.symtab'; then
    echo "--strip left the symbol table of orvane"; exit 1
  fi
fi
"$work/stripped/bin/orvane" "$example" >/dev/null
echo "packages unpacked and run"
