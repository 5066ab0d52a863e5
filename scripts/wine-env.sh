# Sourced by the scripts: one Xvfb display and one persistent wineserver for a
# whole run, with the Wine prefix inside the build tree.
velmora_start_wine() {
  local build="$1" screen="${2:-240x320x24}"
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  if [ -z "${VELMORA_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
    VELMORA_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi
  # The prefix's folder first: a server cannot start for a folder that does
  # not exist, and the one a Wine program then starts by itself is not
  # persistent. It exits when it is idle, and a new one reads back only what
  # was saved, which in a fresh prefix can be before the COM registrations.
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 || true
  # Start the prefix (created on first use) and Wine's own services now, with
  # their output detached: a service started by the first test would inherit
  # that test's output pipe and keep ctest waiting for it to close.
  wine wineboot.exe >/dev/null 2>&1 </dev/null || true
  # The X11 driver waits up to two seconds for a window manager to withdraw
  # each managed window it hides; Xvfb has none. The program's windows are
  # left unmanaged, as on the device, where nothing decorates them.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
  trap velmora_stop_wine EXIT
}

velmora_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VELMORA_XVFB_PID:-}" ]; then kill "$VELMORA_XVFB_PID" 2>/dev/null || true; fi
}
