#!/usr/bin/env bash
# A shared build of the library (BUILD_SHARED_LIBS), built and installed alone: its soname carries
# the version; it exports the names the public headers declare and nothing else; the examples
# (find_package and pkg-config) and a plugin of a user's link it and run.
# Usage: shared_library_test.sh SOURCE_DIR WORK_DIR GENERATOR [extra compiler flags...]
set -euo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND"' ERR
source=$1 work=$2 generator=$3
shift 3
flags="$*"
rm -rf "$work"
mkdir -p "$work"
log=$work/build.log
prefix=$work/prefix
quiet() { "$@" >>"$log" 2>&1 || { cat "$log"; exit 1; }; }

quiet cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
      -DKAVELO_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
      "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags"
quiet cmake --build "$work/build" -j 4
quiet cmake --install "$work/build"

version=$(sed -n 's/^#define ORVANE_VERSION_STRING "\(.*\)"/\1/p' "$source/include/orvane/version.h")
library=$prefix/lib/liborvane.so
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
test "$soname" = "liborvane.so.${version%.*}" || { echo "soname $soname for version $version"; exit 1; }
test -f "$prefix/lib/liborvane.so.$version"
echo "soname: $soname"

# Every public header marks its declarations as exported.
for header in $(find "$prefix/include/orvane" -name '*.h' ! -name version.h ! -name export.h); do
  grep -q '^ORVANE_API_BEGIN$' "$header" && grep -q '^ORVANE_API_END$' "$header" ||
    { echo "$header: its declarations are not between ORVANE_API_BEGIN and ORVANE_API_END"; exit 1; }
done

# Each exported symbol, its decoration (typeinfo, vtable, …) and its template arguments taken off,
# is a name of namespace orvane that a public header declares.
headers=$(find "$prefix/include/orvane" -name '*.h')
# shellcheck disable=SC2086
declared=$(grep -ohE '[A-Za-z_][A-Za-z0-9_]*' $headers | sort -u)
exported=$(nm -D --defined-only -C "$library" | cut -d' ' -f3- | sort -u)
test -n "$exported"
wrong=0
while IFS= read -r symbol; do
  name=$(printf '%s\n' "$symbol" |
         sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for|non-virtual thunk to|virtual thunk to) //')
  if [[ $name != orvane::* || $name == *"anonymous namespace"* ]]; then
    echo "exported, not a public name: $symbol"
    wrong=1
    continue
  fi
  base=$(printf '%s\n' "$name" | sed -E -e 's/\(.*//' -e 's/\[abi:[^]]*\]//g' -e ':a' -e 's/<[^<>]*>//' -e 'ta' \
         -e 's/.*:://' -e 's/^~//' -e 's/^operator.*/operator/')
  if ! grep -qx -- "$base" <<<"$declared"; then
    echo "exported, declared by no public header: $symbol"
    wrong=1
  fi
done <<<"$exported"
for inside in smallAllocate ParseText TOrvane decimalFromText; do
  if grep -q -- "$inside" <<<"$exported"; then
    echo "exported from the library's insides: $inside"
    wrong=1
  fi
done
test "$wrong" = 0
echo "exports: $(wc -l <<<"$exported") symbols, all declared by the public headers"

# The examples through find_package, run from the shared library.
quiet cmake -S "$source/examples" -B "$work/examples" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags"
quiet cmake --build "$work/examples"
# (Outputs are read whole before they are searched: grep -q stopping early would break the pipe.)
grep -q '^As JSON text:' <<<"$("$work/examples/build_document")"
grep -q 'observatory: Unknown' <<<"$("$work/examples/load_file" "$source/examples/example.json")"
grep -q "liborvane.so.${version%.*} => $prefix/lib/" <<<"$(ldd "$work/examples/load_file")"

# A plugin of a user's linking the shared library.
quiet cmake -S "$source/tests/consumer/plugin" -B "$work/plugin" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
      "-DCMAKE_SHARED_LINKER_FLAGS=$flags"
quiet cmake --build "$work/plugin"
grep -q '^{"observatory":{"name":"Kestrel Ridge Observatory"' <<<"$("$work/plugin/plugin_host" "$source/examples/example.json")"
grep -q "liborvane.so.${version%.*} => $prefix/lib/" <<<"$(ldd "$work/plugin/libjson_plugin.so")"

# The examples through pkg-config, run from the shared library.
export LD_LIBRARY_PATH=$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
exec "$(dirname "$0")/pkg_config_test.sh" "$prefix" "$source" "$work/pkg_config" -std=c++20 "$@"
