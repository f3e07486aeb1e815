#!/usr/bin/env bash
# Screenshots of the window under Wine: the setup form, and the main form
# online, in a session and offline after a refused enrollment. Runs the
# window test (which drives velmora.exe against the native test relay and
# grabs the window at each state) and converts the pictures to PNG.
#   scripts/ui-screenshots.sh [mingw build dir] [native release build dir]
# Defaults: build/mingw and build/release (both built). Output:
# build/screenshots/*.png
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mingw=$(cd "${1:-$root/build/mingw}" && pwd)
native=$(cd "${2:-$root/build/release}" && pwd)
out="$root/build/screenshots"

if [ "${VELMORA_SCREENSHOT_INNER:-}" != 1 ]; then
  mkdir -p "$out"
  rm -f "$out"/*.bmp "$out"/*.png
  VELMORA_SCREENSHOT_INNER=1 "$root/scripts/wine-env.sh" "$0" "$mingw" "$native"
  rc=$?
  for bmp in "$out"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
  ls -1 "$out"/*.png 2>/dev/null
  exit $rc
fi

# Inside the Wine environment: the test relay beside Wine, then the test.
info=$(mktemp)
"$native/tests/relay/velmora_relay" --info-file "$info" </dev/null >"$out/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do [ -s "$info" ] && break; sleep 0.1; done
VELMORA_RELAY=$(cat "$info")
export VELMORA_RELAY VELMORA_SCREENSHOTS="$out"
timeout 300 wine "$mingw/tests/ui/window_mode_win_test.exe" </dev/null >"$out/window_mode_win_test.log" 2>&1
rc=$?
tail -n 3 "$out/window_mode_win_test.log"
kill "$relay_pid" 2>/dev/null
wait "$relay_pid" 2>/dev/null
rm -f "$info" "$info.cert.pem"
exit $rc
