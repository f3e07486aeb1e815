#!/usr/bin/env bash
# Runs the Windows tests under Wine (inside scripts/wine-env.sh). A native
# test relay is started beside Wine for the TLS tests; the Windows tests find
# it through VELMORA_RELAY.
#   scripts/wine-tests.sh <mingw build dir> <native release build dir>
set -uo pipefail
mingw=$1
native=$2

relay_pid=""
relay="$native/tests/relay/velmora_relay"
if [ -x "$relay" ]; then
  info=$(mktemp)
  "$relay" --info-file "$info" </dev/null >"$mingw/relay.log" 2>&1 &
  relay_pid=$!
  for _ in $(seq 100); do [ -s "$info" ] && break; sleep 0.1; done
  VELMORA_RELAY=$(cat "$info")
  export VELMORA_RELAY
fi

# The window test grabs its forms here; kept as PNG for CI's artefacts.
shots="$(dirname "$mingw")/screenshots"
mkdir -p "$shots"
export VELMORA_SCREENSHOTS="$shots"

ctest --test-dir "$mingw" --output-on-failure
rc=$?
for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null && rm -f "$bmp"
done
if [ -n "$relay_pid" ]; then
  kill "$relay_pid" 2>/dev/null
  wait "$relay_pid" 2>/dev/null
  rm -f "$info" "$info.cert.pem"
fi
exit $rc
