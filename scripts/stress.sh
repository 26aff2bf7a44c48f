#!/usr/bin/env bash
# The long form of the robustness tests: the kill tests with 100 kills per
# operation and the 16-thread stress test at ten times its size in the test
# command. Sets up and builds like test.sh; extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
jobs=${NUVKIT_JOBS:-$(nproc)}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "$jobs"
cd "$build"
export NUVKIT_KILLS=${NUVKIT_KILLS:-100} NUVKIT_STRESS_ROUNDS=${NUVKIT_STRESS_ROUNDS:-60}
echo "stress: $NUVKIT_KILLS kills per operation, $NUVKIT_STRESS_ROUNDS stress rounds"
. "$root/scripts/wine-session.sh"
# no rerun here: every failure counts
ctest -j "$jobs" --output-on-failure --timeout 1200 --no-tests=error -R 'KillDuring|StressLeavesNothingBehind' "$@"
