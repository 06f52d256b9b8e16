#!/usr/bin/env bash
# How quiet the installed service is when nothing happens: a release build installed into a
# fresh machine root, started by the SCM stand-in against the simulated modem; once its start
# is over ("Thread: implementMainThread OK"), one documented minute of idling (scaled by
# SKERRY_TIME_SCALE, default 0.1: six real seconds). Reports the wake-ups per documented second
# (voluntary context switches summed over every thread of the process) beside what the timers
# of the description ask for, and VmRSS / VmHWM.
#
# By hand: bash bench/idle_service.sh   (results: docs/service-host.md, "Idle cost")
set -euo pipefail
cd "$(dirname "$0")/.."

scale=${SKERRY_TIME_SCALE:-0.1}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKERRY_BUILD_TESTS=OFF \
  -DSKERRY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${SKERRY_JOBS:-2}" --target SkerryService ImageMatchLib \
  ModemSkerryNotification skerry-modem-sim skerry-machine >/dev/null

machine=$(mktemp -d /tmp/skerry-idle.XXXXXX)
export SKERRY_MACHINE_ROOT="$machine" SKERRY_TIME_SCALE="$scale"
tool="$build/bin/skerry-machine"
sim="$build/bin/skerry-modem-sim"
prefix="$machine/drive_c/Program Files/Skerry"
cmake --install "$build" --prefix "$prefix" >/dev/null

"$sim" --stdout "$machine/modem-sim.log" run --scenario scripts/machine/modem.scenario &
sim_pid=$!
trace_log="$machine/trace.log"
"$tool" trace follow >"$trace_log" 2>&1 &
trace_pid=$!
cleanup() {
  "$prefix/bin/SkerryService" uninstall >/dev/null 2>&1 || true
  kill "$trace_pid" 2>/dev/null || true
  "$sim" ctl stop >/dev/null 2>&1 || kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$machine"
}
trap cleanup EXIT
for _ in $(seq 1 100); do grep -q '^node: ' "$machine/modem-sim.log" 2>/dev/null && break; sleep 0.1; done
sleep 0.5  # the trace session is up

# With BIOS_SAR=1 the BIOS SAR watcher polls for a table that never becomes ready: the one
# periodic wake-up the description asks for (every 5 s, for at most three minutes).
if [ "${BIOS_SAR:-0}" = 1 ]; then
  "$tool" reg add 'HKLM\SYSTEM\CurrentControlSet\Control\Corvane\FwUpdateDriver' /v IsBiosSarEnable /t REG_DWORD /d 1 /f >/dev/null
  "$tool" reg add 'HKLM\SYSTEM\CurrentControlSet\Services\WirelessCCD\Parameters\SARService' /v BiosSarState /t REG_DWORD /d 0 /f >/dev/null
fi
"$prefix/bin/SkerryService" install >/dev/null
for _ in $(seq 1 600); do
  grep -q 'Thread: implementMainThread OK' "$trace_log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'Thread: implementMainThread OK' "$trace_log" || { echo "the service did not start"; exit 1; }
sleep 1  # the main thread starts its watchers

pid=$("$tool" sc queryex "WWAN Skerry Service" | sed -n 's/.*PID *: *\([0-9]*\).*/\1/p')
[ -n "$pid" ] || { echo "no service process"; exit 1; }
switches() {
  local sum=0 n
  for status in /proc/"$pid"/task/*/status; do
    n=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$status" 2>/dev/null || echo 0)
    sum=$((sum + ${n:-0}))
  done
  echo "$sum"
}
documented_seconds=60
real_seconds=$(awk -v s="$scale" -v d="$documented_seconds" 'BEGIN { printf "%.3f", s * d }')
before=$(switches)
sleep "$real_seconds"
after=$(switches)
threads=$(ls /proc/"$pid"/task | wc -l)
rss=$(sed -n 's/^VmRSS:[[:space:]]*//p' /proc/"$pid"/status)
hwm=$(sed -n 's/^VmHWM:[[:space:]]*//p' /proc/"$pid"/status)
bios_sar=$(grep -c 'Not support BIOS SAR update' "$trace_log" || true)
bios_sar=$((bios_sar == 0))
awk -v w=$((after - before)) -v d="$documented_seconds" -v t="$threads" -v rss="$rss" -v hwm="$hwm" \
    -v scale="$scale" -v bios="$bios_sar" 'BEGIN {
  printf "time scale           %s (one documented minute = %.1f s)\n", scale, scale * d
  printf "threads              %d\n", t
  printf "wake-ups             %d in %d documented s = %.2f per documented s\n", w, d, w / d
  printf "asked for by timers  %s\n", bios ? "the BIOS SAR poll, 0.2 per documented s while it runs" : "none (BIOS SAR updates off)"
  printf "VmRSS                %s\n", rss
  printf "VmHWM                %s\n", hwm
}'
