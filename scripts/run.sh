#!/usr/bin/env bash
# The main job on a simulated machine: builds the product and runs it against a fresh machine
# root. What runs grows with the product; today it provisions the machine's registry with the
# configuration a PC maker ships, brings up the simulated modem and talks MBIM to it with an
# outside client, the way the service's modem layer will; then installs the service into the
# machine, lets the SCM stand-in start it against that modem, and uninstalls it.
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

# The modem: the simulator registers its MBIM interface and net adapter in the machine root and
# answers on a pseudo-terminal; mbimcli is the outside MBIM client.
sim=build/release/bin/skerry-modem-sim
export SKERRY_MACHINE_ROOT="$machine"
sim_log="$machine/modem-sim.log"
"$sim" --stdout "$sim_log" run --scenario scripts/machine/modem.scenario &
sim_pid=$!
trap '"$sim" ctl stop >/dev/null 2>&1 || kill "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^node: ' "$sim_log" 2>/dev/null && break
  sleep 0.1
done
node=$(sed -n 's/^node: //p' "$sim_log" | head -1)
[ -n "$node" ] || { echo "the modem simulator did not start"; cat "$sim_log"; exit 1; }
echo "modem node: $node"
"$tool" --root "$machine" device list 2>/dev/null || true
for query in --query-device-caps --query-subscriber-ready-status --query-registration-state \
             --query-radio-state --query-home-provider; do
  mbimcli -d "$node" "$query"
done
echo "the modem roams onto 262/01:"
"$sim" ctl register roaming 262 01
mbimcli -d "$node" --query-registration-state
echo "the radio is switched off:"
"$sim" ctl radio off
mbimcli -d "$node" --query-radio-state
"$sim" ctl status

# The service, installed as an installer does and run by the SCM against the simulated modem;
# then stopped and removed again.
prefix="$machine/drive_c/Program Files/Skerry"
cmake --install build/release --prefix "$prefix" >/dev/null
service_name="WWAN Skerry Service"
"$prefix/bin/SkerryService" install
for _ in $(seq 1 100); do
  grep -q 'ChangeServiceConfig2' "$machine/scm/log/WWAN_Skerry_Service.log" 2>/dev/null && break
  sleep 0.1
done
"$tool" --root "$machine" sc query "$service_name"
"$tool" --root "$machine" sc qc "$service_name"
"$tool" --root "$machine" sc qfailure "$service_name"
"$prefix/bin/SkerryService" uninstall
cat "$machine/scm/log/WWAN_Skerry_Service.log"
