#!/usr/bin/env bash
# Runs the token service's kill test with many rounds (200 unless given):
# peer processes killed at any moment while they hold, wait for or give back
# tokens, a waiter timed after each kill. Prints the figures the test reports.
# Expects a build tree made by scripts/test.sh (or NUVKIT_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
rounds=${1:-200}
cd "$build"
. "$root/scripts/wine-session.sh"
NUVKIT_TOKENKILL_ROUNDS=$rounds ctest --timeout 1800 -V -R 'TokenService.HoldersKilledAtAnyMomentGiveBackWhatTheyHeld$' \
  | sed -n 's/^[0-9]*: //; /tokenkill\|Failure\|FAILED\|OK \]/p; /tests passed\|tests failed/p'
