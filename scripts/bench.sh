#!/usr/bin/env bash
# The benchmarks: builds (as the test command does), runs velmora_bench under
# Wine inside its own Xvfb display and wineserver, and writes
# docs/benchmarks.md. Takes some minutes; not part of the test command.
# Arguments go to velmora_bench (for example --smoke for a quick check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build"
out="$root/docs/benchmarks.md"
cd "$build/bin/Velmora60"
status=0
wine velmora_bench.exe --out benchmarks.md "$@" || status=$?
if [ -f benchmarks.md ]; then
  cp benchmarks.md "$out"
  echo "bench: wrote $out"
fi
exit "$status"
