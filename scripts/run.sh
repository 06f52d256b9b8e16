#!/usr/bin/env bash
# The main job on a simulated machine: builds the product and runs it against a fresh machine
# root. What runs grows with the product; today it provisions the machine's registry with the
# configuration a PC maker ships and shows it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSKERRY_BUILD_TESTS=OFF -DSKERRY_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"${SKERRY_JOBS:-2}"

machine=${SKERRY_MACHINE_ROOT:-$(mktemp -d /tmp/skerry-machine.XXXXXX)}
tool=build/release/bin/skerry-machine
echo "machine root: $machine"
"$tool" --root "$machine" reg import scripts/machine/provisioning.reg
"$tool" --root "$machine" reg query "HKLM\SYSTEM\CurrentControlSet\Control\Corvane\FwUpdateDriver"
"$tool" --root "$machine" reg query "HKLM\SOFTWARE\WOW6432Node\Vexel\SkerryService" /s
