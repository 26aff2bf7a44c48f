#!/usr/bin/env bash
# Sets up, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
jobs=${NUVKIT_JOBS:-$(nproc)}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "$jobs"
. "$root/scripts/wine-session.sh"
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600 "$@"
