#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
# Usage: scripts/install-deps.sh [build|test|package|docs|bench|fuzz]...
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config zlib1g-dev libgtest-dev libgmock-dev
          qt6-base-dev libgl-dev fonts-dejavu-core help2man)
for set in "$@"; do
  case "$set" in
    build) ;;
    test) packages+=(xvfb imagemagick x11-utils xauth locales dpkg-dev desktop-file-utils appstream openbox
                     xdotool xclip libqt6svg6 shared-mime-info libglib2.0-bin) ;;
    package) packages+=(dpkg-dev lintian) ;;
    docs) packages+=(doxygen) ;;
    bench) packages+=(libbenchmark-dev rapidjson-dev libboost-json1.81-dev nlohmann-json3-dev libsimdjson-dev
                   jq time python3 xvfb openbox xdotool libqt6svg6) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "unknown package set: $set" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
