#!/usr/bin/env bash
# Runs inside scripts/wine-env.sh: starts the relay, a Wine desktop with
# notepad and a moving window, and the device (velmora.exe -agent) set up
# for the relay with its certificate pinned; prints how to reach it, then
#   demo            waits until Ctrl+C
#   run <command>   runs the command and returns its exit code
# Everything started here is stopped on the way out (the Wine processes
# with the private wineserver by scripts/wine-env.sh).
#
# Environment: VELMORA_MINGW_BUILD (default build/mingw),
# VELMORA_RELAY_PORT / VELMORA_CONSOLE_PORT (default 0: any free port),
# VELMORA_KEYS_WINDOW=1 adds the key-counting window, VELMORA_SCREEN_SIZE
# (default 1280x800) sets the desktop's size.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mingw=${VELMORA_MINGW_BUILD:-$root/build/mingw}
exe="$mingw/src/app/velmora.exe"
helper="$mingw/tests/e2e/velmora_desktop_helper.exe"
mode=${1:-demo}
[ $# -gt 0 ] && shift

for f in "$exe" "$helper"; do
  [ -f "$f" ] || { echo "desktop: $f is missing (build the mingw preset first)"; exit 1; }
done
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] || { echo "desktop: run me through scripts/wine-env.sh"; exit 1; }

work=$(mktemp -d /tmp/velmora-desktop.XXXXXX)
pids=()
relay_pid=""

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start <log name> <command...>: in the background, tracked for cleanup.
start() {
  local name=$1; shift
  "$@" </dev/null >"$work/$name.log" 2>&1 &
  pids+=($!)
}

json_field() {  # json_field <file> <key>
  node -e 'const v = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]; process.stdout.write(v === undefined || v === null ? "" : String(v));' "$1" "$2" 2>/dev/null
}

wait_for() {  # wait_for <seconds> <what> <test command...>
  local secs=$1 what=$2; shift 2
  for ((i = 0; i < secs * 5; i++)); do "$@" && return 0; sleep 0.2; done
  echo "desktop: $what did not happen within $secs s"
  return 1
}

# --- relay ---------------------------------------------------------------
# One technician account and one enrollment code for this run; the code
# reaches the relay through a file and the device through its configuration.
relay_state="$work/relay-state"
if ! node "$root/relay/src/main.js" --state "$relay_state" --add-technician Techniker --token-file "$work/token" \
  >"$work/accounts.log" 2>&1; then
  cat "$work/accounts.log"; exit 1
fi
enroll_code=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$enroll_code" >"$work/enroll-codes"
chmod 600 "$work/enroll-codes"
start relay node "$root/relay/src/main.js" --state "$relay_state" --enroll-codes-file "$work/enroll-codes" \
  --port "${VELMORA_RELAY_PORT:-0}" --http-port "${VELMORA_CONSOLE_PORT:-0}" --info-file "$work/relay.json"
relay_pid=${pids[-1]}
if ! wait_for 30 "relay start" test -s "$work/relay.json"; then cat "$work/relay.log"; exit 1; fi
tls_port=$(json_field "$work/relay.json" tlsPort)
fingerprint=$(json_field "$work/relay.json" fingerprint)
# The console link carries the token in the fragment (never sent to a server).
console_url="$(json_field "$work/relay.json" consoleUrl)#token=$(node -e \
  'process.stdout.write(encodeURIComponent(require("fs").readFileSync(process.argv[1], "utf8").trim()))' "$work/token")"

# --- device configuration: the machine data directory of the prefix -------
data="$WINEPREFIX/drive_c/ProgramData/KorvelTessaron"
mkdir -p "$data"
printf '{\n  "server": "wss://127.0.0.1:%s",\n  "fingerprint": "%s",\n  "enroll": "%s"\n}' \
  "$tls_port" "$fingerprint" "$enroll_code" >"$data/korvel-client.json"
chmod 600 "$data/korvel-client.json"

# --- Wine desktop ----------------------------------------------------------
desk=(wine explorer "/desktop=Velmora,${VELMORA_SCREEN_SIZE:-1280x800}")
start notepad "${desk[@]}" notepad.exe
wait_for 60 "the Wine desktop" sh -c "xwininfo -root -tree 2>/dev/null | grep -q 'Untitled - Notepad'" || exit 1
pause_win=$(winepath -w "$work/pause" 2>/dev/null)
start mover "${desk[@]}" "$helper" -move "-pause=$pause_win"
if [ "${VELMORA_KEYS_WINDOW:-0}" = 1 ]; then
  start keys "${desk[@]}" "$helper" -keys "-log=$(winepath -w "$work/keys.txt" 2>/dev/null)"
fi
start device "${desk[@]}" "$exe" -agent

status="$data/status.json"
connected() { [ "$(json_field "$status" connected)" = true ] && [ -n "$(json_field "$status" id)" ]; }
if ! wait_for 120 "the device's login at the relay" connected; then
  cat "$work/relay.log"; [ -f "$status" ] && cat "$status"; echo
  [ -f "$data/service.log" ] && tail -n 20 "$data/service.log"
  exit 1
fi
device_id=$(json_field "$status" id)
password=$(json_field "$status" password)

export VELMORA_RELAY_INFO="$work/relay.json" VELMORA_CONSOLE_URL="$console_url" VELMORA_STATUS_FILE="$status" \
  VELMORA_PAUSE_FILE="$work/pause" VELMORA_KEYS_LOG="$work/keys.txt" VELMORA_WORK="$work" \
  VELMORA_RELAY_PID="$relay_pid"

if [ "$mode" = demo ]; then
  cat <<INFO

  Velmora is running on a Wine desktop (display $DISPLAY).
    Console:      $console_url
    Device ID:    ${device_id:0:3} ${device_id:3:3} ${device_id:6:3}
    Password:     $password
    Relay:        $(json_field "$work/relay.json" deviceUrl)  (certificate SHA-256 $fingerprint)

  Open the console URL in a browser on this machine, enter the ID and the
  password, and type into notepad. Ctrl+C stops everything.

INFO
  tail -n 0 -f "$work/relay.log" &
  pids+=($!)
  while kill -0 "$relay_pid" 2>/dev/null; do sleep 1; done
  echo "desktop: the relay has stopped"; tail -n 5 "$work/relay.log"
  exit 1
fi

"$@"
