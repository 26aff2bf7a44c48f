#!/usr/bin/env bash
# Sets up, builds and runs every benchmark of bench/ under Wine; prints the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "${NUVKIT_JOBS:-$(nproc)}"
. "$root/scripts/wine-session.sh"
for b in "$build"/bin/*_bench.exe; do
  [ -e "$b" ] || continue
  [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b" .exe) "* ]] || continue
  echo "== $(basename "$b" .exe)"
  "$build/wine-run" "$b"
done
