#!/usr/bin/env bash
# Installs what is missing from Debian's packages, configures and builds.
# Run again, it installs nothing and builds only what changed.
#   scripts/setup.sh               builds everything (the programs and every test)
#   scripts/setup.sh TARGET...     builds only the named CMake targets
# The environment chooses the build (defaults: the tests' Debug build):
#   VELMORA_BUILD_DIR    the build folder (build/)
#   VELMORA_BUILD_TYPE   the CMake build type (Debug); a folder holds one type,
#                        and asking a folder for another one reconfigures it
#   VELMORA_JOBS         parallel compile jobs (all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
build_type="${VELMORA_BUILD_TYPE:-Debug}"
jobs="${VELMORA_JOBS:-$(nproc)}"

packages=(mingw-w64 mingw-w64-tools libwine-dev wine wine64 xvfb xauth cmake googletest python3 openssl imagemagick x11-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
elif ! grep -qx "CMAKE_BUILD_TYPE:[A-Z]*=$build_type" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
