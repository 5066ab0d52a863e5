#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# program through Wine under one Xvfb display and one wineserver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
