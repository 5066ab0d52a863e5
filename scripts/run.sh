#!/usr/bin/env bash
# The run command: builds what is missing, starts the sample web application
# (sample/) on 127.0.0.1, points Velmora60 at it through its own configuration
# (a satellite resource library beside the program carrying the start address
# and the title) and runs it on a 240x320 display: the user's display when
# DISPLAY is set, else a private Xvfb. The sample's pages walk through the
# program's main features by themselves; screenshots of the splash, the first
# page, a page that shaped its own window and the connection-error page are
# saved as PNG files, and their paths printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
shots="${VELMORA_SCREENSHOTS:-$build/screenshots}"

"$root/scripts/setup.sh"

program_dir="$build/bin/Velmora60"
satellite="$program_dir/Velmora60LOC.dll"
work="$build/run"
rm -rf "$work"
mkdir -p "$work" "$shots"

# The sample web application, on a free loopback port; it stops by itself.
python3 "$root/sample/server.py" --port-file "$work/port" --log "$work/server.log" \
  --start-delay 8 --lifetime 300 >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "run: the sample server did not start" >&2; kill "$server_pid" 2>/dev/null; exit 1; }
port=$(cat "$work/port")
start_url="http://127.0.0.1:$port/index.html"

# The satellite resource library: the program's built-in pages (the resource
# module must carry them, res:// addresses name it) with the sample's strings.
awk '/^STRINGTABLE/ { skip = 1 } skip && /^END/ { skip = 0; next } !skip' \
  "$root/resources/Velmora.rc" >"$work/satellite.rc"
cat >>"$work/satellite.rc" <<RC
STRINGTABLE
BEGIN
    132 "$start_url\\0"
    133 "Velmora Sample\\0"
END
RC
x86_64-w64-mingw32-windres -I "$root/resources" -DVELMORA_TARGET_60=1 "$work/satellite.rc" -O coff -o "$work/satellite.o"
x86_64-w64-mingw32-gcc -shared -nostdlib -nostartfiles -Wl,--entry=0 -o "$satellite" "$work/satellite.o"

if [ -n "${DISPLAY:-}" ]; then export VELMORA_KEEP_DISPLAY=1; fi
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build" 240x320x24

program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; fi
  kill "$server_pid" 2>/dev/null || true
  rm -f "$satellite"
  velmora_stop_wine
}
trap cleanup EXIT

(cd "$program_dir" && exec wine Velmora60.exe) >"$work/program.out" 2>&1 &
program_pid=$!

# Waits (at most 90 s) for a line of the server's log.
wait_for_request() {
  for _ in $(seq 900); do
    grep -q -- "$1" "$work/server.log" 2>/dev/null && return 0
    kill -0 "$program_pid" 2>/dev/null || { echo "run: the program ended early" >&2; return 1; }
    sleep 0.1
  done
  echo "run: timed out waiting for '$1'" >&2
  return 1
}
# Waits (at most 90 s) for a window of the program with this title to be on
# the screen.
wait_for_window() {
  for _ in $(seq 900); do
    xwininfo -name "$1" 2>/dev/null | grep -q IsViewable && return 0
    kill -0 "$program_pid" 2>/dev/null || { echo "run: the program ended early" >&2; return 1; }
    sleep 0.1
  done
  echo "run: timed out waiting for the window '$1'" >&2
  return 1
}
# Waits (at most 10 s) until the window with this title is stacked above the
# window titled $2 (xwininfo lists the root's children top-most first).
wait_for_window_above() {
  for _ in $(seq 100); do
    xwininfo -root -children 2>/dev/null | grep -o -E "\"($1|$2)\"" | head -n 1 | grep -q "\"$1\"" && return 0
    sleep 0.1
  done
  echo "run: the window '$1' is not above '$2'" >&2
}
shot() {
  import -window root "$shots/$1.png"
  echo "run: $shots/$1.png"
}

# The start page is answered after 8 s: meanwhile the splash shows.
wait_for_request "GET /index.html"
sleep 5
shot splash
wait_for_request "done GET /index.html"
sleep 3
shot first-page
# The first page opens a nested dialog on a page whose settings block shapes
# its window.
wait_for_request "done GET /shaped.html"
wait_for_window "Shaped window"
wait_for_window_above "Shaped window" "Velmora Sample"
sleep 2
shot shaped-window
# That page opens a page that cannot be reached: the connection-error page.
wait_for_window "Unreachable"
sleep 3
shot connection-error

echo "run: the sample ran on $start_url; screenshots in $shots"
