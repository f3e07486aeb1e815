#!/usr/bin/env bash
# Does all set-up, builds every configuration and runs every test:
#   release  the benchmarks (short run) and the native test relay
#   mingw    the Windows build: import-table check, then its tests under Wine
#   asan     every native suite under AddressSanitizer + UBSan
#   tsan     the suites that start threads, under ThreadSanitizer
#   fuzz     every fuzz target for a bounded time
# Prints each step's wall time and one summary; exits non-zero if anything
# failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build/logs"

passed=0
failed=0
failures=()
timings=()

note() { printf '%s\n' "$*"; }
fail_step() { failed=$((failed + 1)); failures+=("$1"); note "FAILED: $1 (log: $2)"; }

step_started=0
step_name=""
step() {  # step <name>: closes the previous step's timing and opens a new one
  step_done
  step_name=$1
  step_started=$SECONDS
  note "== $step_name"
}
step_done() {
  [ -n "$step_name" ] && timings+=("$(printf '%-28s %5d s' "$step_name" $((SECONDS - step_started)))")
  step_name=""
}

build() {  # build <preset> [targets...]
  local p=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  if ! cmake --preset "$p" >"$logs/$p-configure.log" 2>&1; then
    tail -n 40 "$logs/$p-configure.log"; fail_step "configure $p" "$logs/$p-configure.log"; return 1
  fi
  if ! cmake --build --preset "$p" "${targets[@]}" >"$logs/$p-build.log" 2>&1; then
    grep -E 'error|Error' "$logs/$p-build.log" | head -n 40; fail_step "build $p" "$logs/$p-build.log"; return 1
  fi
}

count_ctest() {  # count_ctest <label> <log>: adds ctest's counts to the totals
  local label=$1 log=$2 line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then fail_step "$label: no ctest result" "$log"; return; fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - bad))
  if [ "$bad" -gt 0 ]; then
    failed=$((failed + bad)); failures+=("$label: $bad test(s)")
    grep -E '^\s*[0-9]+ - .*(Failed|Timeout|Exception|Not Run)' "$log" | head -n 40
  fi
  # Under CI=true a skipped test is a failed one: ctest counts it as passed,
  # so a test flow could vanish unseen. (The test main, tests/support/
  # test_main.cc, fails such tests already; this catches a program with a
  # main of its own, and the marked platform limits, which never apply on
  # Linux.)
  if [[ "${CI:-}" =~ ^(true|TRUE|True|1)$ ]]; then
    local skipped
    skipped=$(grep -cE '^\s*[0-9]+ - .* \(Skipped\)' "$log")
    if [ "$skipped" -gt 0 ]; then
      passed=$((passed - skipped)); failed=$((failed + skipped))
      failures+=("$label: $skipped skipped test(s), CI=true")
      grep -E '^\s*[0-9]+ - .* \(Skipped\)' "$log" | head -n 40
    fi
  fi
  note "$label: $line"
}

run_ctest() {  # run_ctest <preset> [extra ctest args]
  local p=$1; shift
  ctest --test-dir "build/$p" --output-on-failure -j "$(nproc)" "$@" >"$logs/$p-test.log" 2>&1
  count_ctest "$p" "$logs/$p-test.log"
}

add_counts() {  # add_counts <label> <log> <passed> <failed> <exit code>
  local label=$1 log=$2 ok=${3:-0} bad=${4:-0} rc=$5
  passed=$((passed + ok))
  if [ "$bad" -gt 0 ]; then failed=$((failed + bad)); failures+=("$label: $bad test(s)"); fi
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then fail_step "$label: exit code $rc" "$log"; fi
  [ "$rc" -ne 0 ] && tail -n 30 "$log"
  note "$label: $ok passed, $bad failed"
}

run_counted() {  # run_counted <label> <log> <command...>: one pass or failure
  local label=$1 log=$2; shift 2
  if "$@" >"$log" 2>&1; then passed=$((passed + 1)); else tail -n 30 "$log"; fail_step "$label" "$log"; fi
}

step "setup"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }
mkdir -p "$logs"

# Release: only the benchmarks and the test relay that the Windows tests talk
# to. Its unit tests would repeat the ASan+UBSan run.
step "build release"
benches=$(sed -nE 's/^velmora_bench\(([a-z0-9_]+) .*/\1_bench/p' bench/CMakeLists.txt)
if build release velmora_relay $benches; then
  step "benchmarks (short)"
  for b in $benches; do
    run_counted "benchmark $b" "$logs/$b.log" "build/release/bench/$b" --benchmark_min_time=0.01
  done
fi

step "build mingw"
if build mingw; then
  step "import check"
  run_counted "import check" "$logs/check-imports.log" scripts/check-imports.sh build/mingw
  grep -E '^check-imports: (ok|FAILED)' "$logs/check-imports.log"
  step "test mingw (Wine)"
  scripts/wine-env.sh scripts/wine-tests.sh "$root/build/mingw" "$root/build/release" \
    >"$logs/mingw-test.log" 2>&1
  count_ctest "mingw (Wine)" "$logs/mingw-test.log"
fi

# The reference relay's own tests, then the browser end-to-end test that
# drives the technician console against velmora.exe under Wine.
step "relay tests (node)"
(cd relay && npm test) >"$logs/relay-test.log" 2>&1
relay_rc=$?
add_counts "relay (node)" "$logs/relay-test.log" \
  "$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/relay-test.log" | tail -n 1)" \
  "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/relay-test.log" | tail -n 1)" "$relay_rc"

step "browser e2e"
bash scripts/e2e-browser.sh >"$logs/e2e-browser.log" 2>&1
e2e_rc=$?
e2e_line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/e2e-browser.log" | tail -n 1)
add_counts "browser e2e" "$logs/e2e-browser.log" \
  "$(sed -nE 's/^([0-9]+) passed.*/\1/p' <<<"$e2e_line")" \
  "$(sed -nE 's/.* ([0-9]+) failed.*/\1/p' <<<"$e2e_line")" "$e2e_rc"

step "build asan"
if build asan; then
  step "test asan"
  run_ctest asan
fi

step "build tsan"
if build tsan; then
  step "test tsan"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan
fi

step "build fuzz"
if build fuzz; then
  step "fuzz (bounded)"
  # Two targets at a time: one per core.
  fuzz_one() {
    local f=$1 name work corpus
    name=$(basename "$f")
    corpus="$root/fuzz/corpus/${name%_fuzz}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    "$f" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 "$work" >"$logs/$name.log" 2>&1
    local rc=$?
    rm -rf "$work"
    return $rc
  }
  targets=(build/fuzz/fuzz/*_fuzz)
  for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for f in "${targets[@]:i:2}"; do
      [ -x "$f" ] || continue
      fuzz_one "$f" & pids+=("$!:$f")
    done
    for entry in "${pids[@]}"; do
      f=${entry#*:}; name=$(basename "$f")
      if wait "${entry%%:*}"; then passed=$((passed + 1));
      else tail -n 30 "$logs/$name.log"; fail_step "fuzz $name" "$logs/$name.log"; fi
    done
  done
fi
step_done

note ""
note "wall time per step:"
printf '  %s\n' "${timings[@]}"
note "  total                        $(printf '%5d' "$SECONDS") s"
# CPU time of everything the steps ran and waited for (Wine's own server
# runs detached and is not counted). `times` must run in this shell: a
# pipeline or $(...) would report its own subshell.
times >"$logs/times.txt"
note "  CPU (user + system)          $(tail -n 1 "$logs/times.txt" | awk '{
  t = 0
  for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
  printf "%5d s", t }')"
[ ${#failures[@]} -gt 0 ] && printf 'failed: %s\n' "${failures[@]}"
note "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
