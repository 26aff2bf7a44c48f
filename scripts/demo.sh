#!/usr/bin/env bash
# Sets up, builds and runs the host tool nuvtool on the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "$(nproc)" --target nuvtool
. "$root/scripts/wine-session.sh"
"$build/wine-run" "$build/bin/nuvtool.exe" "${@:-$root/samples/hello.txt}"
