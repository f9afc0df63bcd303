#!/usr/bin/env bash
# The one test command: set-up, configure, build and every test.
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer (gcc)
#   2. the tests of threaded code again under ThreadSanitizer (clang)
#   3. the libFuzzer targets for a bounded time (clang)
#   4. the terminal's own 32-bit ARM build (armhf) and all its tests under
#      qemu-user, with UndefinedBehaviorSanitizer (scripts/cross-test.sh)
# Usage (as root on a fresh Debian machine): bash scripts/test.sh [--no-cross]
#   --no-cross leaves out step 4.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cross=1
for arg in "$@"; do
  case "$arg" in
    --no-cross) cross=0 ;;
    *) echo "usage: $0 [--no-cross]" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${PAYTERM_FUZZ_SECONDS:-20}
# Fuzz time by speed: the targets whose inputs reach the database, the
# settings and the PIN pad (some 6 000 inputs a second) get longer than the
# pure readers (20 000 and more a second), so each gets real depth; with
# four at a time the stage stays around two minutes.
fuzz_budgets="psp_reply_fuzz=60;purse_offsw_reply_fuzz=60;purse_database_rows_fuzz=60"
fuzz_budgets+=";iso8583_fe_unpack_fuzz=30"

passed=0; failed=0
count_ctest() {          # log of a ctest run: adds its counts
  local log=$1
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
}
run_ctest() {            # dir, extra ctest args...
  local dir=$1; shift
  local log; log=$(mktemp)
  set +e
  ctest --test-dir "$dir" --output-on-failure --no-tests=ignore -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  count_ctest "$log"
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
}
status=0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DPAYTERM_SANITIZE=address -DPAYTERM_WERROR=ON
cmake --build build/asan -j "$jobs"
run_ctest build/asan -LE fuzz

echo "== ThreadSanitizer (threaded code)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPAYTERM_SANITIZE=thread -DPAYTERM_WERROR=ON
cmake --build build/tsan -j "$jobs" --target payterm_threaded_tests
run_ctest build/tsan -L threaded

echo "== libFuzzer (${fuzz_seconds}s a target, longer for: ${fuzz_budgets})"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPAYTERM_FUZZ=ON -DPAYTERM_WERROR=ON -DPAYTERM_FUZZ_SECONDS="$fuzz_seconds" \
  -DPAYTERM_FUZZ_BUDGETS="$fuzz_budgets"
cmake --build build/fuzz -j "$jobs" --target payterm_fuzzers
run_ctest build/fuzz -L fuzz -j 4
# Executions per target, from the fuzzers' final statistics.
awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /stat::number_of_executed_units/{printf "fuzz executions: %-28s %s\n", name, $2}' \
  build/fuzz/Testing/Temporary/LastTest.log || true

if [ "$cross" -eq 1 ]; then
  echo "== 32-bit ARM (armhf) under qemu-user"
  log=$(mktemp)
  set +e
  bash scripts/cross-test.sh armhf 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  count_ctest "$log"
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
fi

echo "$passed passed, $failed failed"
exit $status
