#!/usr/bin/env bash
# Measures the whole chain with the real device on a Wine desktop: update
# rate and size while a window moves, input-to-pixel latency over 100 keys,
# the relay's CPU per session and the device's CPU per update, at 1280x800
# and at 1920x1080 (VELMORA_SCREEN_SIZES, blank-separated, picks others).
# Prints the figures; asserts nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build/logs"
mkdir -p "$logs"
bash scripts/setup.sh >"$logs/measure-setup.log" 2>&1 || { tail -n 20 "$logs/measure-setup.log"; exit 1; }
[ -f build/mingw/build.ninja ] || cmake --preset mingw >"$logs/measure-configure.log" 2>&1 || exit 1
nice -n 10 cmake --build build/mingw --target velmora velmora_desktop_helper -j "${VELMORA_JOBS:-2}" \
  >"$logs/measure-build.log" 2>&1 || { grep -E 'error' "$logs/measure-build.log" | head -n 20; exit 1; }
status=0
for size in ${VELMORA_SCREEN_SIZES:-1280x800 1920x1080}; do
  echo "measure: $size, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  VELMORA_SCREEN_SIZE=$size VELMORA_KEYS_WINDOW=1 \
    scripts/wine-env.sh scripts/wine-desktop-session.sh run node relay/e2e/measure.mjs || status=1
done
exit $status
