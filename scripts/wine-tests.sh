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
else
  # The tests that need it skip, or fail under CI=true.
  echo "wine-tests: no test relay at $relay (build the release preset first)" >&2
fi

# A real HTTP proxy on loopback for the test that logs the agent in through
# the machine's proxy setting (VELMORA_PROXY, its log in VELMORA_PROXY_LOG).
# Started here, without systemd, and stopped on every way out.
proxy_pid=""
proxy_dir=""
stop_proxy() {
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null
    wait "$proxy_pid" 2>/dev/null
    proxy_pid=""
  fi
  [ -n "$proxy_dir" ] && rm -rf "$proxy_dir"
  proxy_dir=""
}
trap stop_proxy EXIT
if command -v tinyproxy >/dev/null 2>&1; then
  proxy_dir=$(mktemp -d)
  # A port nobody answers on (a refused connect says it is free).
  proxy_port=0
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then proxy_port=$candidate; break; fi
  done
  # No ConnectPort line: CONNECT may go to any port (the relay's is random).
  cat >"$proxy_dir/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Allow 127.0.0.1
Timeout 60
MaxClients 20
LogLevel Connect
LogFile "$proxy_dir/tinyproxy.log"
PidFile "$proxy_dir/tinyproxy.pid"
CONF
  tinyproxy -d -c "$proxy_dir/tinyproxy.conf" </dev/null >"$mingw/tinyproxy.out" 2>&1 &
  proxy_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && break
    sleep 0.1
  done
  export VELMORA_PROXY="127.0.0.1:$proxy_port" VELMORA_PROXY_LOG="$proxy_dir/tinyproxy.log"
fi

# The window test grabs its forms here; kept as PNG for CI's artefacts.
shots="$(dirname "$mingw")/screenshots"
mkdir -p "$shots"
export VELMORA_SCREENSHOTS="$shots"

# Prints the names of failed tests whose process wrote nothing at all: Wine
# did not start them (seen once in a while, 0.02 s, not even gtest's first
# line), which says nothing about the test itself.
never_started() {
  local log="$mingw/Testing/Temporary/LastTest.log" name
  [ -f "$mingw/Testing/Temporary/LastTestsFailed.log" ] || return 0
  for name in $(sed -E 's/^[0-9]+://' "$mingw/Testing/Temporary/LastTestsFailed.log"); do
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == name { block = 1; next }
      block && /^Output:/ { output = 1; next }
      block && output && /^<end of output>/ { exit wrote ? 1 : 0 }
      block && output && !/^-+$/ && NF { wrote = 1 }
    ' "$log" && echo "$name"
  done
}

ctest --test-dir "$mingw" --output-on-failure
rc=$?
if [ "$rc" -ne 0 ]; then
  all_failed=$(sed -E 's/^[0-9]+://' "$mingw/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  again=$(never_started)
  if [ -n "$again" ]; then
    echo "wine-tests: no output at all from $(paste -sd' ' <<<"$again") (Wine did not start it): once more"
    rerun=$(mktemp)
    ctest --test-dir "$mingw" --output-on-failure -R "^($(paste -sd'|' <<<"$again"))\$" 2>&1 | tee "$rerun"
    still=$(sed -nE 's/.* ([0-9]+) tests? failed out of [0-9]+.*/\1/p' "$rerun" | tail -n 1)
    rm -f "$rerun"
    # What failed with output still counts; only the restarted ones may pass now.
    bad=$(( $(grep -c . <<<"$all_failed") - $(grep -c . <<<"$again") + ${still:-1} ))
    total=$(ctest --test-dir "$mingw" -N | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
    echo "wine-tests: $(( (total - bad) * 100 / total ))% tests passed, $bad tests failed out of $total"
    [ "$bad" -eq 0 ] && rc=0
  fi
fi
for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null && rm -f "$bmp"
done
[ -n "$proxy_dir" ] && [ -f "$proxy_dir/tinyproxy.log" ] && cp "$proxy_dir/tinyproxy.log" "$mingw/tinyproxy.log"
stop_proxy
if [ -n "$relay_pid" ]; then
  kill "$relay_pid" 2>/dev/null
  wait "$relay_pid" 2>/dev/null
  rm -f "$info" "$info.cert.pem"
fi
exit $rc
