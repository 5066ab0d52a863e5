#!/usr/bin/env bash
# The run command.
#
#   scripts/run.sh                   the sample's tour
#   scripts/run.sh ADDRESS [TITLE]   Velmora60 against one's own web application
#
# Either way it builds what is missing of Velmora60 (with its htmlview.dll and
# aygshell.dll; nothing of the tests), points the program at its start page
# through its own configuration (a satellite resource library beside the
# program carrying the start address and the title, removed afterwards) and
# runs it on a 240x320 display: the user's display when DISPLAY is set, else a
# private Xvfb.
#
# What runs is the optimised build with debug information (RelWithDebInfo),
# what a person gets, in a build folder of its own: build-release/ or
# $VELMORA_RELEASE_BUILD_DIR. The tests keep their Debug build in build/.
#
# The tour starts the sample web application (sample/) on 127.0.0.1; its pages
# walk through the program's main features by themselves, and screenshots of
# the splash, the first page, a page that shaped its own window and the
# connection-error page are saved as PNG files, and their paths printed.
#
# With an address (http or https) nothing else is started. On the user's
# display the program runs until its window is closed; on a private display a
# screenshot is saved once the first page is shown, its path printed, and the
# program ended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_RELEASE_BUILD_DIR:-$root/build-release}"
shots="${VELMORA_SCREENSHOTS:-$root/build/screenshots}"

usage() { echo "usage: scripts/run.sh [ADDRESS [TITLE]]" >&2; exit 2; }
[ $# -le 2 ] || usage

start_url=""
title="Velmora TV"
if [ $# -ge 1 ]; then
  start_url=$1
  [ $# -lt 2 ] || title=$2
  # The address is written into a string of the resource script: only an
  # http or https address of printable ASCII, without quotes or backslashes
  # (a web address carries those percent-encoded).
  if ! [[ $start_url =~ ^[Hh][Tt][Tt][Pp][Ss]?://[^/?#[:space:]] ]]; then
    echo "run: '$start_url' is not an http or https address" >&2
    exit 2
  fi
  if ! [[ $start_url =~ ^[!-~]+$ ]] || [[ $start_url == *[\\\"]* ]]; then
    echo "run: the address may hold only printable ASCII without quotes or backslashes (percent-encode the rest)" >&2
    exit 2
  fi
  if [ -z "$title" ] || [[ $title =~ [[:cntrl:]] ]]; then
    echo "run: the title must be a non-empty line of text" >&2
    exit 2
  fi
fi

VELMORA_BUILD_DIR="$build" VELMORA_BUILD_TYPE=RelWithDebInfo "$root/scripts/setup.sh" Velmora60

program_dir="$build/bin/Velmora60"
satellite="$program_dir/Velmora60LOC.dll"
work="$build/run"
rm -rf "$work"
mkdir -p "$work" "$shots"

# Builds the satellite resource library: the program's built-in pages (the
# resource module must carry them, res:// addresses name it) with the given
# start address and title. Both are written into resource strings, where a
# quote is doubled and a backslash escaped; the strings are read as UTF-8.
rc_string() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//\"/\"\"}"
}
build_satellite() {
  awk '/^STRINGTABLE/ { skip = 1 } skip && /^END/ { skip = 0; next } !skip' \
    "$root/resources/Velmora.rc" >"$work/satellite.rc"
  cat >>"$work/satellite.rc" <<RC
#pragma code_page(65001)
STRINGTABLE
BEGIN
    132 "$(rc_string "$1")\\0"
    133 "$(rc_string "$2")\\0"
END
RC
  x86_64-w64-mingw32-windres -I "$root/resources" -DVELMORA_TARGET_60=1 "$work/satellite.rc" -O coff -o "$work/satellite.o"
  x86_64-w64-mingw32-gcc -shared -nostdlib -nostartfiles -Wl,--entry=0 -o "$satellite" "$work/satellite.o"
}

server_pid=""
if [ -z "$start_url" ]; then
  # The sample web application, on a free loopback port; it stops by itself.
  python3 "$root/sample/server.py" --port-file "$work/port" --log "$work/server.log" \
    --start-delay 8 --lifetime 300 >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "run: the sample server did not start" >&2; kill "$server_pid" 2>/dev/null; exit 1; }
  port=$(cat "$work/port")
  start_url="http://127.0.0.1:$port/index.html"
  title="Velmora Sample"
fi
build_satellite "$start_url" "$title"

if [ -n "${DISPLAY:-}" ]; then export VELMORA_KEEP_DISPLAY=1; fi
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build" 240x320x24

program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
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

if [ -z "$server_pid" ]; then
  # One's own web application.
  if [ -n "${VELMORA_KEEP_DISPLAY:-}" ]; then
    echo "run: Velmora60 runs on $start_url; close its window to end"
    wait "$program_pid" || true
    program_pid=""
  else
    # The main window is shown once the first page has loaded (until then
    # it stays hidden while the splash shows).
    wait_for_window "$title"
    sleep 3
    shot app-first-page
  fi
  exit 0
fi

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
