#!/usr/bin/env bash
# The product demo: sets up, builds the Windows executable, starts the relay
# and a Wine desktop (notepad and a moving window) with velmora.exe as the
# device, and prints the console URL, the device ID and the password.
# Stays up until Ctrl+C, then stops everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build/logs

echo "demo: set-up (packages, npm modules)"
bash scripts/setup.sh
echo "demo: building velmora.exe (mingw preset; the first build takes a while)"
[ -f build/mingw/build.ninja ] || cmake --preset mingw >build/logs/demo-configure.log
if ! cmake --build build/mingw --target velmora velmora_desktop_helper -j "${VELMORA_JOBS:-$(nproc)}" >build/logs/demo-build.log 2>&1; then
  grep -E 'error' build/logs/demo-build.log | head -n 20
  echo "demo: build failed (build/logs/demo-build.log)"
  exit 1
fi

echo "demo: starting relay, Wine desktop and device"
export VELMORA_RELAY_PORT=${VELMORA_RELAY_PORT:-8443} VELMORA_CONSOLE_PORT=${VELMORA_CONSOLE_PORT:-8080}
exec scripts/wine-env.sh scripts/wine-desktop-session.sh demo
