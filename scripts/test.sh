#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests once more under ThreadSanitizer, and the
# fuzz targets for a bounded time. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=${SKERRY_JOBS:-2}
fuzz_seconds=${SKERRY_FUZZ_SECONDS:-30}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

passed=0
failed=0
count_ctest() {  # adds the figures of ctest's closing line to the totals
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n1 || true)
  [ -n "$line" ] || return 0
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

step() {  # step NAME SECONDS COMMAND...: each step has its own time cap
  local name=$1 cap=$2
  shift 2
  echo "=== $name (at most ${cap}s)"
  # The command may be one of the functions below: run it in a child shell that has them.
  if ! timeout --kill-after=30 "$cap" bash -c '"$@"' step "$@"; then
    echo "=== $name FAILED"
    echo "tests: $passed passed, $((failed + 1)) failed"
    exit 1
  fi
}

configure() {  # configure DIR ARGS...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

run_ctest() {  # run_ctest DIR LOG ARGS...
  local dir=$1 log=$2
  shift 2
  set -o pipefail
  (cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 300 "$@") 2>&1 | tee "$log"
}
export -f configure run_ctest
export root jobs

test_step() {  # test_step NAME SECONDS DIR LOG CTEST-ARGS...: runs ctest and counts its results
  local name=$1 cap=$2 dir=$3 log=$4
  shift 4
  echo "=== $name (at most ${cap}s)"
  local rc=0
  timeout --kill-after=30 "$cap" bash -c '"$@"' step run_ctest "$dir" "$log" "$@" || rc=$?
  count_ctest "$log"
  if [ "$rc" -ne 0 ]; then
    echo "=== $name FAILED"
    [ "$failed" -gt 0 ] || failed=1
    echo "tests: $passed passed, $failed failed"
    exit 1
  fi
}

# 0. Only the Windows backend includes Win32 headers.
step "check win32 includes" 60 bash scripts/check-win32-includes.sh

# 1. Everything under ASan + UBSan (benchmarks are built here too, but run by hand).
step "configure asan" 300 configure build/asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DSKERRY_SANITIZE=address,undefined
step "build asan" 2400 cmake --build build/asan -j"$jobs"
test_step "test asan" 1800 build/asan build/asan-ctest.log

# 2. The threaded tests under TSan.
step "configure tsan" 300 configure build/tsan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DSKERRY_SANITIZE=thread -DSKERRY_BUILD_BENCH=OFF
step "build tsan" 2400 cmake --build build/tsan -j"$jobs" --target threads_tests
test_step "test tsan" 1200 build/tsan build/tsan-ctest.log -L threads

# 3. The Windows cross build (mingw-w64) and its tests under Wine.
step "build windows" 900 bash scripts/build-windows.sh --no-tests
test_step "test windows" 600 build/windows build/windows-ctest.log

# 4. Fuzz targets with libFuzzer, each for a bounded time.
step "configure fuzz" 300 configure build/fuzz -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DSKERRY_SANITIZE=address,undefined -DSKERRY_BUILD_FUZZ=ON \
  -DSKERRY_BUILD_TESTS=OFF -DSKERRY_BUILD_BENCH=OFF
step "build fuzz" 1800 cmake --build build/fuzz -j"$jobs" --target fuzz_targets
for target in build/fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/${name#fuzz_}" ] && seeds=("fuzz/seeds/${name#fuzz_}")
  if step "$name" $((fuzz_seconds + 120)) "$target" -max_total_time="$fuzz_seconds" \
      -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}"; then
    passed=$((passed + 1))
  fi
done

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
