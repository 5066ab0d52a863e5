#!/usr/bin/env bash
# The benchmarks: builds velmora_bench in the optimised build with debug
# information (RelWithDebInfo, what a person runs; build-release/ or
# $VELMORA_RELEASE_BUILD_DIR, not the tests' Debug build), runs it under Wine
# inside its own Xvfb display and wineserver, and writes docs/benchmarks.md.
# Takes some minutes; not part of the test command.
# Arguments go to velmora_bench (for example --smoke for a quick check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_RELEASE_BUILD_DIR:-$root/build-release}"
VELMORA_BUILD_DIR="$build" VELMORA_BUILD_TYPE=RelWithDebInfo "$root/scripts/setup.sh" velmora_bench
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build"
out="$root/docs/benchmarks.md"
cd "$build/bin/Velmora60"
status=0
wine velmora_bench.exe --out benchmarks.md "$@" || status=$?
if [ -f benchmarks.md ]; then
  # Sections added by hand (figures taken outside this program: other builds
  # side by side, profiles) stay, after what the program wrote.
  hand=$(mktemp)
  [ -f "$out" ] && sed -n '/^## Added by hand/,$p' "$out" > "$hand"
  cp benchmarks.md "$out"
  if [ -s "$hand" ]; then printf '\n' >> "$out"; cat "$hand" >> "$out"; fi
  rm -f "$hand"
  echo "bench: wrote $out"
fi
exit "$status"
