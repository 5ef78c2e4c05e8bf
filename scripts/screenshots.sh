#!/usr/bin/env bash
# Pictures of every window of both programs, for a look after a change: starts a virtual screen
# (Xvfb) with a light window manager (openbox), the gateway simulator with the demo site on
# 127.0.0.1, then
#   - the real Brisa Configurator and Brisa Monitor as a user starts them (connected to the
#     simulator automatically), pictured as they come up;
#   - brisa-screenshots, a tour of every work page, every dialog and a message box of both
#     programs, pictured one by one; then its keyboard tour (OUT_DIR/keyboard: connect, search,
#     read, store, paste, save a profile with the keyboard, each picture showing the focus); then
#     the first tour at 125 % scaling (OUT_DIR/scale-125; BRISA_SKIP_SCALED=1 leaves it out).
#   - the first page of the demo site's commissioning report (brisa-cli report, pdftoppm).
# The PNG files go to the folder given (default: build/screenshots), numbered in visiting order.
# Nothing but the simulator on 127.0.0.1 is connected to; every program keeps its files in a
# temporary data folder.
#
# Usage: scripts/screenshots.sh [OUT_DIR]     (BRISA_SKIP_BUILD=1: use what is built)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISA_BUILD_DIR:-$root/build}"
if [ "${BRISA_SKIP_BUILD:-0}" != "1" ]; then
  "$root/scripts/build.sh"
fi
bin="$build/bin"
out="$(realpath -m "${1:-$build/screenshots}")"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/keyboard/*.png "$out"/scale-125/*.png

work="$(mktemp -d /tmp/brisa-screenshots.XXXXXX)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A free display number and a virtual screen on it, with the window manager.
display=""
for n in $(seq 91 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || { echo "screenshots.sh: no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY="$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The simulator on free loopback ports; it prints "ready tcp=PORT monitor=PORT" once it listens.
"$bin/brisa-gateway-sim" --scenario "$root/scenarios/demo-site.json" --tcp-port 0 --monitor-port 0 \
  --listen 127.0.0.1 --no-stdin >"$work/simulator.log" 2>&1 </dev/null &
pids+=($!)
ready=""
for _ in $(seq 1 100); do
  ready="$(grep -m1 '^ready' "$work/simulator.log" || true)"
  [ -n "$ready" ] && break
  sleep 0.1
done
[ -n "$ready" ] || { echo "screenshots.sh: the simulator did not start:" >&2; cat "$work/simulator.log" >&2; exit 1; }
tcp_port="$(sed -n 's/.*tcp=\([0-9]*\).*/\1/p' <<<"$ready")"
monitor_port="$(sed -n 's/.*monitor=\([0-9]*\).*/\1/p' <<<"$ready")"
echo "screenshots.sh: simulator $ready, display $display, pictures in $out"

# The real programs, connected automatically (settings written into their own data folder).
export BRISA_DATA_DIR="$work/programs"
mkdir -p "$BRISA_DATA_DIR"
"$bin/brisa-cli" settings set --tcp "127.0.0.1:$tcp_port" --unit 1 --auto-connect tcp >/dev/null
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
bytes=""
for f in 1 0 0 127 1 1 "$monitor_port" 0 0 0; do bytes+="$(le32 "$f")"; done
printf "$bytes" >"$BRISA_DATA_DIR/mconfig.dat"

"$bin/brisa-configurator" >"$work/configurator.log" 2>&1 &
configurator_pid=$!
pids+=("$configurator_pid")
sleep 4
import -window root "$out/00-program-configurator.png"
"$bin/brisa-monitor" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
pids+=("$monitor_pid")
sleep 3
import -window root "$out/00-program-monitor.png"
kill "$monitor_pid" "$configurator_pid" 2>/dev/null || true
wait "$monitor_pid" "$configurator_pid" 2>/dev/null || true

# The tour of every page and dialog, with a fresh data folder.
export BRISA_DATA_DIR="$work/tour"
mkdir -p "$BRISA_DATA_DIR"
"$bin/brisa-screenshots" --out "$out" --tcp-port "$tcp_port" --monitor-port "$monitor_port" >"$work/tour.log" 2>&1 || {
  echo "screenshots.sh: the tour failed:" >&2
  cat "$work/tour.log" >&2
  exit 1
}
# The commissioning report of the demo site, its first page as a picture (pdftoppm, poppler-utils).
if command -v pdftoppm >/dev/null; then
  export BRISA_DATA_DIR="$work/report"
  mkdir -p "$BRISA_DATA_DIR"
  "$bin/brisa-cli" report --pdf "$work/report/report.pdf" --site "Демонстрационный объект" --yes \
    --tcp "127.0.0.1:$tcp_port" >"$work/report.log" 2>&1 || {
    echo "screenshots.sh: the report failed:" >&2
    cat "$work/report.log" >&2
    exit 1
  }
  pdftoppm -png -r 100 -f 1 -l 1 -singlefile "$work/report/report.pdf" "$out/90-report-page1"
else
  echo "screenshots.sh: pdftoppm (poppler-utils) is missing: no picture of the report" >&2
fi

# The keyboard tour: connect, search, read, store, paste and save a profile with the keyboard only,
# each step pictured with its focus (pictures keys-*), in a fresh data folder.
export BRISA_DATA_DIR="$work/keys"
mkdir -p "$BRISA_DATA_DIR"
"$bin/brisa-screenshots" --keyboard --out "$out/keyboard" --tcp-port "$tcp_port" --monitor-port "$monitor_port" \
  >"$work/keys.log" 2>&1 || {
  # The pictures show where it went astray; the other tours still run.
  echo "screenshots.sh: the keyboard tour did not reach its end:" >&2
  grep -v '^/' "$work/keys.log" >&2 || true
}

# The page and dialog tour once more at 125 % scaling (clipped texts show there first).
if [ "${BRISA_SKIP_SCALED:-0}" != "1" ]; then
  export BRISA_DATA_DIR="$work/scaled"
  mkdir -p "$BRISA_DATA_DIR"
  QT_SCALE_FACTOR=1.25 "$bin/brisa-screenshots" --out "$out/scale-125" --tcp-port "$tcp_port" \
    --monitor-port "$monitor_port" >"$work/scaled.log" 2>&1 || {
    echo "screenshots.sh: the 125 % tour failed:" >&2
    cat "$work/scaled.log" >&2
    exit 1
  }
fi
echo "screenshots.sh: $(find "$out" -name '*.png' | wc -l) pictures in $out (keyboard tour in $out/keyboard)"
