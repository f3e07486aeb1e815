#!/usr/bin/env bash
# Runs a command inside a private headless Windows environment: its own Xvfb
# display and its own Wine prefix (cached in build/wine-prefix). Only the
# wineserver and Xvfb started here are stopped afterwards.
#   scripts/wine-env.sh <command...>
# VELMORA_SCREEN_SIZE (default 1280x800) sets the display's size.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix_cache="$root/build/wine-prefix"
run_dir=$(mktemp -d /tmp/velmora-wine.XXXXXX)

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$run_dir/prefix"

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"

xvfb_pid=""
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$run_dir"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 "${VELMORA_SCREEN_SIZE:-1280x800}x24" -nolisten tcp </dev/null >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
export VELMORA_XVFB_PID=$xvfb_pid
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "wine-env: Xvfb did not start"; cat "$run_dir/xvfb.log"; exit 1; }

# A ready prefix is copied (about a second); a fresh one takes ~10 s to make.
if [ ! -f "$prefix_cache/system.reg" ]; then
  rm -rf "$prefix_cache"
  mkdir -p "$(dirname "$prefix_cache")"
  WINEPREFIX="$prefix_cache" wineboot -i </dev/null >"$run_dir/wineboot.log" 2>&1
  WINEPREFIX="$prefix_cache" wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >>"$run_dir/wineboot.log" 2>&1
  WINEPREFIX="$prefix_cache" wineserver -w </dev/null >/dev/null 2>&1
fi
cp -a "$prefix_cache" "$WINEPREFIX"

# Keep the server warm; let its background processes start with harmless output.
wineserver -p </dev/null >"$run_dir/wineserver.log" 2>&1
wine wineboot </dev/null >>"$run_dir/wineboot.log" 2>&1

# Never pipe wine's output: its background processes would hold the pipe open.
"$@"
