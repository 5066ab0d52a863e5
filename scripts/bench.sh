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
# Xvfb has no window manager, and Wine waits up to 2 s for one whenever a
# managed top-level window is withdrawn (the splash closing). The benchmark
# program's windows are left unmanaged so that this wait is not measured.
wine reg add 'HKCU\Software\Wine\AppDefaults\velmora_bench.exe\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
out="$root/docs/benchmarks.md"
cd "$build/bin/Velmora60"
status=0
wine velmora_bench.exe --out benchmarks.md "$@" || status=$?
if [ -f benchmarks.md ]; then
  cp benchmarks.md "$out"
  echo "bench: wrote $out"
fi
exit "$status"
