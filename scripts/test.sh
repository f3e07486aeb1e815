#!/usr/bin/env bash
# Does all set-up, builds every configuration and runs every test:
# native Release (with a short benchmark run), ASan/UBSan, TSan, the fuzz
# targets for a bounded time, and the Windows build under Wine.
# Prints one summary; exits non-zero if anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build/logs"

bash scripts/setup.sh || { echo "setup failed"; exit 1; }
mkdir -p "$logs"

passed=0
failed=0
failures=()

note() { printf '%s\n' "$*"; }
fail_step() { failed=$((failed + 1)); failures+=("$1"); note "FAILED: $1 (log: $2)"; }

build() {  # build <preset>
  local p=$1
  note "== build $p"
  if ! cmake --preset "$p" >"$logs/$p-configure.log" 2>&1; then
    tail -n 40 "$logs/$p-configure.log"; fail_step "configure $p" "$logs/$p-configure.log"; return 1
  fi
  if ! cmake --build --preset "$p" >"$logs/$p-build.log" 2>&1; then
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
  note "$label: $line"
}

run_ctest() {  # run_ctest <preset> [extra ctest args]
  local p=$1; shift
  note "== test $p"
  ctest --test-dir "build/$p" --output-on-failure -j "$(nproc)" "$@" >"$logs/$p-test.log" 2>&1
  count_ctest "$p" "$logs/$p-test.log"
}

# Native Release first: its test relay also serves the Windows tests.
if build release; then
  run_ctest release
  note "== benchmarks (short)"
  for b in build/release/bench/*_bench; do
    [ -x "$b" ] || continue
    if "$b" --benchmark_min_time=0.01 >"$logs/$(basename "$b").log" 2>&1; then passed=$((passed + 1));
    else fail_step "benchmark $(basename "$b")" "$logs/$(basename "$b").log"; fi
  done
fi

if build mingw; then
  note "== test mingw (Wine)"
  scripts/wine-env.sh scripts/wine-tests.sh "$root/build/mingw" "$root/build/release" \
    >"$logs/mingw-test.log" 2>&1
  count_ctest "mingw (Wine)" "$logs/mingw-test.log"
fi

build asan && run_ctest asan
build tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan

if build fuzz; then
  note "== fuzz (bounded)"
  for f in build/fuzz/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$root/fuzz/corpus/${name%_fuzz}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    if "$f" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 "$work" >"$logs/$name.log" 2>&1; then
      passed=$((passed + 1))
    else
      tail -n 30 "$logs/$name.log"; fail_step "fuzz $name" "$logs/$name.log"
    fi
    rm -rf "$work"
  done
fi

note ""
[ ${#failures[@]} -gt 0 ] && printf 'failed: %s\n' "${failures[@]}"
note "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
