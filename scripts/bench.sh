#!/usr/bin/env bash
# Builds everything and runs every benchmark; each prints its own figures. Loopback only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
for bench in "$build"/bin/bench_*; do
  echo "== ${bench##*/}"
  "$bench"
done
