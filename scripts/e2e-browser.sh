#!/usr/bin/env bash
# Browser end-to-end test: builds the Windows executable and the desktop
# helper, starts relay, Wine desktop and device (as the demo does) and
# drives the technician console in headless Chromium. Ends with the line
# "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build/logs"
mkdir -p "$logs"
result=$(mktemp /tmp/velmora-e2e.XXXXXX)
trap 'rm -f "$result"' EXIT

finish() {  # finish <message>: a failure before the browser test ran
  echo "e2e-browser: $1"
  echo "0 passed, 1 failed"
  exit 1
}

bash scripts/setup.sh >"$logs/e2e-setup.log" 2>&1 || { tail -n 20 "$logs/e2e-setup.log"; finish "set-up failed"; }
if [ ! -f build/mingw/build.ninja ]; then
  cmake --preset mingw >"$logs/e2e-configure.log" 2>&1 || { tail -n 20 "$logs/e2e-configure.log"; finish "configure failed"; }
fi
nice -n 10 cmake --build build/mingw --target velmora velmora_desktop_helper -j "${VELMORA_JOBS:-2}" \
  >"$logs/e2e-build.log" 2>&1 || { grep -E 'error' "$logs/e2e-build.log" | head -n 20; finish "build failed"; }

export VELMORA_E2E_RESULT="$result" VELMORA_KEYS_WINDOW=1
export VELMORA_E2E_ARTIFACTS="$root/build/e2e-artifacts"
scripts/wine-env.sh scripts/wine-desktop-session.sh run node relay/e2e/browser-e2e.mjs
rc=$?
[ -s "$result" ] || finish "the desktop session did not start (exit code $rc)"
[ "$rc" -eq 0 ]
