#!/usr/bin/env bash
# Builds everything, starts the gateway simulator with the demo site on 127.0.0.1 and starts
# Brisa Configurator connected to it over Modbus TCP. The configurator keeps its files in its own
# demo data folder (BRISA_DATA_DIR, default /tmp/brisa-demo), whose settings point at the
# simulator; nothing else is ever connected to. The simulator stops when the configurator exits.
#
# Environment: BRISA_BUILD_DIR (default build/), BRISA_DEMO_DIR (default /tmp/brisa-demo),
# BRISA_DEMO_TCP_PORT / BRISA_DEMO_MONITOR_PORT (default 0: any free port, printed at start),
# BRISA_SKIP_BUILD=1 to use the programs already built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISA_BUILD_DIR:-$root/build}"
if [ "${BRISA_SKIP_BUILD:-0}" != "1" ]; then
  "$root/scripts/build.sh"
fi
bin="$build/bin"

export BRISA_DATA_DIR="${BRISA_DEMO_DIR:-/tmp/brisa-demo}"
mkdir -p "$BRISA_DATA_DIR"

scenario="$root/scenarios/demo-site.json"
[ -f "$scenario" ] || scenario="$root/scenarios/demo.json"
sim_args=(--tcp-port "${BRISA_DEMO_TCP_PORT:-0}" --monitor-port "${BRISA_DEMO_MONITOR_PORT:-0}"
          --listen 127.0.0.1 --no-stdin)
[ -f "$scenario" ] && sim_args+=(--scenario "$scenario")

sim_log="$BRISA_DATA_DIR/simulator.log"
"$bin/brisa-gateway-sim" "${sim_args[@]}" >"$sim_log" 2>&1 </dev/null &
sim_pid=$!
stop_simulator() {
  if kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_simulator EXIT INT TERM

# The simulator prints "ready tcp=PORT monitor=PORT" once it listens.
ready=""
for _ in $(seq 1 100); do
  ready="$(grep -m1 '^ready' "$sim_log" || true)"
  [ -n "$ready" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run.sh: the gateway simulator did not start:" >&2
    cat "$sim_log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "run.sh: the gateway simulator did not report ready within 10 s" >&2
  exit 1
fi
tcp_port="$(sed -n 's/.*tcp=\([0-9]*\).*/\1/p' <<<"$ready")"
echo "Gateway simulator: $ready (scenario: ${scenario##*/}, log: $sim_log)"

# The demo settings: TCP to the simulator on loopback, connected automatically at start-up.
"$bin/brisa-cli" settings set --tcp "127.0.0.1:$tcp_port" --unit 1 --auto-connect tcp >/dev/null

# The monitor's settings (mconfig.dat, ten little-endian int32): 127.0.0.1 and the simulator's
# monitor port, connected automatically, so "Монитор сети DALI" shows the demo's bus traffic.
monitor_port="$(sed -n 's/.*monitor=\([0-9]*\).*/\1/p' <<<"$ready")"
if [ -n "$monitor_port" ]; then
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
  fields=(1 0 0 127 1 1 "$monitor_port" 0 0 0)
  bytes=""
  for f in "${fields[@]}"; do bytes+="$(le32 "$f")"; done
  printf "$bytes" >"$BRISA_DATA_DIR/mconfig.dat"
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Brisa Configurator under xvfb-run"
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/brisa-configurator" || status=$?
else
  "$bin/brisa-configurator" || status=$?
fi
exit "$status"
