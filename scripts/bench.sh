#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them (by hand; CI only builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKERRY_BUILD_TESTS=ON -DSKERRY_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j"${SKERRY_JOBS:-2}"
for bench in build/release/bin/bench_*; do
  echo "=== $(basename "$bench")"
  "$bench" "$@"
done
