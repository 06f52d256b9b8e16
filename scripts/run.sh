#!/usr/bin/env bash
# The main job on a simulated machine: builds the product and runs it against a fresh machine
# root. What runs grows with the product; today it provisions the machine's registry with the
# configuration a PC maker ships, brings up the simulated modem and talks MBIM to it with an
# outside client, the way the service's modem layer will; then installs the service into the
# machine, lets the SCM stand-in start it against that modem, delivers a firmware package as the
# modem's driver package does, prints the service's decision from its trace, and uninstalls it.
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

# The demo firmware package: scripts/machine/fwpackage's description files (version 1.0 of
# every image), filler images named as they say and the download agent, packed as
# "FwPackage_V2.zip" stored inside "FwPackage.flz".
build_demo_package() {
  local out=$1 here work
  here=$(pwd)
  work=$(mktemp -d)
  mkdir -p "$work/v2"
  cp scripts/machine/fwpackage/*.xml "$work/v2/"
  (
    cd "$work/v2"
    filler() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom >"$1"; }
    filler AP_AP.1.0/boot.img 4096
    filler AP_AP.1.0/system.img 8192
    filler AP_AP.1.0_preloader/AP_AP.1.0_preloader_default.bin 512
    filler AP_AP.1.0_preloader/loader_ext-verified.img 256
    filler MD_MD.1.0/md1img.img 8192
    filler OP_default.img 2048
    filler OEM_default.img 2048
    filler download_agent/da.bin 1024
    printf '<?xml version="1.0"?><flash/>\n' >download_agent/flash.xml
    zip -q -r -X "$work/FwPackage_V2.zip" .
    cd "$work"
    rm -f "$out"
    zip -q -0 -X "$out" FwPackage_V2.zip
  )
  rm -rf "$work"
  cd "$here"
}

# The service, installed as an installer does and run by the SCM against the simulated modem.
# The modem carries version 0.9 of every image, so the 1.0 package is newer. Its trace is
# followed from before the start into a file.
"$sim" ctl radio on
"$sim" ctl register home 310 410
"$sim" ctl package ap=AP.0.9 md=MD.0.9 oem_ota=OEM.0.9 op_ota=OP.0.9
service_trace="$machine/service-trace.txt"
"$tool" --root "$machine" trace follow >"$service_trace" 2>&1 &
trace_pid=$!
trap 'kill "$trace_pid" 2>/dev/null || true; "$sim" ctl stop >/dev/null 2>&1 || kill "$sim_pid" 2>/dev/null || true' EXIT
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

# A firmware package delivered as the modem's driver package does (file, then the flag); the
# service's watcher wakes its main thread, which asks the image-matching library.
for _ in $(seq 1 100); do
  grep -q 'monitorFwUpdateRegistryThread : WaitForSingleObject' "$service_trace" 2>/dev/null && break
  sleep 0.1
done
package="$machine/incoming/FwPackage.flz"
mkdir -p "$(dirname "$package")"
build_demo_package "$package"
"$tool" --root "$machine" deliver firmware "$package"
decided='queryOEMdll : (ImageMatchLib resultCode|LoadLibrary failure)'
for _ in $(seq 1 300); do
  grep -Eq "$decided" "$service_trace" 2>/dev/null && break
  sleep 0.1
done
sleep 1
echo "the service's decision:"
grep -E 'SetEvent -> \(1\) FW_UPGRADE_EVENT_TRIGGER|EventTrigger \(1\)|queryOEMdll : (ImageMatchLib resultCode|LoadLibrary failure|PC in OOBE)|Handle Modem flash here|HandleModemFlash : called|CheckUpdateRegistryValue : ' \
  "$service_trace" || echo "(no decision traced)"
"$tool" --root "$machine" reg query "HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\WUDF\Services\FwUpdateDriver\Parameters" /v NewFwPackage || true
echo "what the modem received:"
"$sim" ctl commands | tail -n 40

"$prefix/bin/SkerryService" uninstall
kill "$trace_pid" 2>/dev/null || true
cat "$machine/scm/log/WWAN_Skerry_Service.log"
