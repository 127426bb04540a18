#!/usr/bin/env bash
# Cross-builds the library and its tests (the platform's, the library's and the header examples)
# with Debian's cross compilers and runs them under qemu-user: i386 (32 bits, where the compiler
# has no 128-bit integers), arm64, and s390x (big-endian). The programs are linked statically, so
# qemu needs no target libraries; zlib comes from the target's Debian package, unpacked into a
# folder of the build (never installed), Google Test from the sources Debian ships.
#
# Usage: scripts/cross-test.sh [--install] [--if-requested] BUILD_ROOT [ARCH...]
#   --install        first installs what is missing with apt-get (make test-cross does this)
#   --if-requested   exits 77 (skipped) with a message unless KAVELO_CROSS_TEST=1 (the CTest)
# ARCH: i386, armhf, arm64, s390x; by default i386 arm64 s390x. An architecture whose tools are
# missing is skipped with a message; exit status 77 when every one was skipped, 1 when any failed.
set -uo pipefail

install=0 requested_only=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --install) install=1 ;;
    --if-requested) requested_only=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -ge 1 ]] || { echo "Usage: $0 [--install] [--if-requested] BUILD_ROOT [ARCH...]" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
root=$(mkdir -p "$1" && cd "$1" && pwd)
shift
arches=("$@")
[[ ${#arches[@]} -gt 0 ]] || arches=(i386 arm64 s390x)
jobs=${JOBS:-$(nproc)}
[[ $jobs -le 6 ]] || jobs=6

# Debian architecture -> GNU triplet, qemu program.
triplet_of() {
  case $1 in
    i386) echo i686-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) return 1 ;;
  esac
}
qemu_of() {
  case $1 in
    i386) echo qemu-i386 ;;
    armhf) echo qemu-arm ;;
    arm64) echo qemu-aarch64 ;;
    s390x) echo qemu-s390x ;;
  esac
}
missing_tools() {
  local arch=$1 triplet
  triplet=$(triplet_of "$arch")
  local missing=()
  command -v "$triplet-g++" >/dev/null || missing+=("g++-$triplet")
  command -v "$(qemu_of "$arch")" >/dev/null || missing+=("qemu-user")
  echo "${missing[*]}"
}

for arch in "${arches[@]}"; do
  triplet_of "$arch" >/dev/null || { echo "unknown architecture $arch" >&2; exit 2; }
done

if [[ $install == 1 ]]; then
  packages=(qemu-user)
  for arch in "${arches[@]}"; do
    packages+=("g++-$(triplet_of "$arch")")
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
  apt-get update -qq
  # Installing may fail for one architecture (a toolchain the mirror lacks): each goes on its own.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends googletest "${packages[@]}" ||
    for package in googletest "${packages[@]}"; do
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" ||
        echo "$package: could not be installed"
    done
fi

if [[ $requested_only == 1 && ${KAVELO_CROSS_TEST:-0} != 1 ]]; then
  missing=""
  for arch in "${arches[@]}"; do
    m=$(missing_tools "$arch")
    [[ -z $m ]] || missing+=" $arch ($m)"
  done
  if [[ -n $missing ]]; then
    echo "skipped: the cross tools are missing for$missing; make test-cross installs them and runs the builds"
  else
    echo "skipped: the cross builds take minutes and run with make test-cross (the tools are here)"
  fi
  exit 77
fi

# The library's own tests: every GoogleTest program of tests/platform and tests/orvane.
test_programs=()
for file in "$source_dir"/tests/platform/*_test.cpp "$source_dir"/tests/orvane/*_test.cpp; do
  test_programs+=("$(basename "$file" .cpp)")
done
example_programs=()
while read -r name; do
  example_programs+=("example_$name")
done < <(sed -n 's/^orvane_header_example([^ ]* \([a-z_]*\) .*/\1/p' "$source_dir/tests/docs/docs.cmake")

# Left out under qemu: the tests of the locale read from the environment, which need the target's
# own locale support (character-set modules and locale files made for it), not the host's; and
# the one that runs out of memory under an address-space limit, which limits qemu itself.
host_only_tests="CodePageFromLocale.ChosenByTheCharacterSet:Locale.ReadOnceFromTheEnvironmentWithoutChangingTheProcess"
host_only_tests+=":StoreTest.OutOfMemoryKeepsTheStoredItems"

declare -A outcome
failed=0 ran=0
for arch in "${arches[@]}"; do
  triplet=$(triplet_of "$arch")
  qemu=$(qemu_of "$arch")
  missing=$(missing_tools "$arch")
  if [[ ! -d /usr/src/googletest ]]; then
    missing+=" googletest"
  fi
  if [[ -n $missing ]]; then
    outcome[$arch]="skipped: missing $missing"
    echo "== $arch: skipped, missing:$missing"
    continue
  fi
  work=$root/$arch
  log=$work/log.txt
  mkdir -p "$work"
  : >"$log"
  echo "== $arch ($triplet, under $qemu): building"

  # zlib for the target, from its Debian package, unpacked (not installed).
  sysroot=$work/sysroot
  if [[ ! -f $sysroot/usr/include/zlib.h ]]; then
    mkdir -p "$work/debs" "$sysroot"
    if ! (cd "$work/debs" && apt-get download "zlib1g-dev:$arch" "zlib1g:$arch") >>"$log" 2>&1; then
      outcome[$arch]="skipped: zlib1g-dev:$arch cannot be downloaded (dpkg --add-architecture $arch; apt-get update)"
      echo "== $arch: ${outcome[$arch]}"
      continue
    fi
    for deb in "$work"/debs/*.deb; do dpkg -x "$deb" "$sysroot"; done
  fi

  toolchain=$work/toolchain.cmake
  cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR $qemu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
EOF

  # Google Test built for the target from Debian's sources.
  gtest=$work/googletest
  if [[ ! -f $gtest/prefix/lib/libgtest.a ]] &&
     ! { cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
               -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/prefix" \
               -DCMAKE_INSTALL_LIBDIR=lib &&
         cmake --build "$gtest/build" -j "$jobs" && cmake --install "$gtest/build"; } >>"$log" 2>&1; then
    outcome[$arch]="FAILED: Google Test did not build (see $log)"
    echo "== $arch: ${outcome[$arch]}"
    failed=1
    continue
  fi

  build=$work/build
  if ! { cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_BUILD_WINDOW=OFF -DKAVELO_BUILD_BENCH=OFF \
               -DCMAKE_PREFIX_PATH="$gtest/prefix" -DZLIB_ROOT="$sysroot/usr" -DZLIB_USE_STATIC_LIBS=ON \
               -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST &&
         cmake --build "$build" -j "$jobs" --target "${test_programs[@]}" "${example_programs[@]}"; } >>"$log" 2>&1; then
    outcome[$arch]="FAILED: the build failed (see $log)"
    echo "== $arch: ${outcome[$arch]}"
    tail -30 "$log"
    failed=1
    continue
  fi

  echo "== $arch: running ${#test_programs[@]} test programs and ${#example_programs[@]} header examples" \
       "(left out: $host_only_tests)"
  passed=0 tests=0 skipped=0 bad=()
  for program in "${test_programs[@]}"; do
    output=$(cd "$build/tests" && timeout 1800 "$qemu" "./$program" --gtest_brief=1 "--gtest_filter=-$host_only_tests" 2>&1)
    status=$?
    printf '%s\n' "$output" >>"$log"
    count=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' <<<"$output" | tail -1)
    good=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' <<<"$output" | tail -1)
    left=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}.*/\1/p' <<<"$output" | tail -1)
    tests=$((tests + ${count:-0}))
    passed=$((passed + ${good:-0}))
    skipped=$((skipped + ${left:-0}))
    if [[ $status != 0 ]]; then
      bad+=("$program")
      printf '%s\n' "$output" | grep -E '^\[  FAILED  \]|Failure|error' | head -20
    fi
  done
  for program in "${example_programs[@]}"; do
    tests=$((tests + 1))
    if (cd "$build/tests" && timeout 600 "$qemu" "./$program") >>"$log" 2>&1; then
      passed=$((passed + 1))
    else
      bad+=("$program")
    fi
  done
  ran=1
  if [[ ${#bad[@]} == 0 ]]; then
    outcome[$arch]="passed: $passed of $tests tests ($skipped skipped)"
  else
    outcome[$arch]="FAILED: $passed of $tests tests passed ($skipped skipped); failing: ${bad[*]} (see $log)"
    failed=1
  fi
  echo "== $arch: ${outcome[$arch]}"
done

echo "Cross-architecture results:"
for arch in "${arches[@]}"; do
  echo "  $arch: ${outcome[$arch]:-not run}"
done
[[ $failed == 0 ]] || exit 1
[[ $ran == 1 ]] || exit 77
exit 0
