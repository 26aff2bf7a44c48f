#!/usr/bin/env bash
# Builds the host fuzz targets of the platform-free core (fuzz/: Linux i386,
# clang-14, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every target for SECONDS (default 60), printing one line each:
#   fuzz NAME: RUNS runs, EDGES edges, FINDINGS findings
# Exits non-zero with the reproducer's path when a target found something.
# New inputs go to the build tree's corpus (seeded from fuzz/corpus/NAME);
# reproducers to its findings/. With --replay it only runs the committed
# corpora once (the regression run of the test command).
# Environment: NUVKIT_FUZZ_BUILD (build tree, default build-fuzz),
# NUVKIT_FUZZ_JOBS (targets run at once, default 1), NUVKIT_FUZZ_TARGETS
# (names to run, default all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_FUZZ_BUILD:-$root/build-fuzz}
jobs=${NUVKIT_FUZZ_JOBS:-1}
replay=0
if [ "${1:-}" = --replay ]; then replay=1; shift; fi
seconds=${1:-60}

packages=(clang-14 libclang-rt-14-dev g++-multilib cmake)
. "$root/scripts/packages.sh"
install_missing fuzz "${packages[@]}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi
cmake --build "$build" -j "${NUVKIT_JOBS:-4}" >/dev/null

if [ -n "${NUVKIT_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$NUVKIT_FUZZ_TARGETS"
else
  targets=()
  for t in "$build"/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

# libFuzzer reads the seeds and, when fuzzing, adds new inputs to the first
# directory only.
run() { # name
  local name=$1 corpus=$build/corpus/$1 log=$build/logs/$1.log
  local args=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/findings/$name-")
  # Targets whose every step checks a whole structure run shorter inputs.
  case $name in
    catalog|sorting) args+=(-max_len=256) ;;
    avltree|codes|textclass) args+=(-max_len=1024) ;;
  esac
  [ -f "$root/fuzz/dict/$name.dict" ] && args+=(-dict="$root/fuzz/dict/$name.dict")
  mkdir -p "$corpus" "$root/fuzz/corpus/$name"
  if [ $replay = 1 ]; then
    "$build/fuzz_$name" "${args[@]}" -runs=0 "$root/fuzz/corpus/$name" </dev/null >"$log" 2>&1 || true
  else
    "$build/fuzz_$name" "${args[@]}" -max_total_time="$seconds" "$corpus" "$root/fuzz/corpus/$name" \
      </dev/null >"$log" 2>&1 || true
  fi
}

mkdir -p "$build/logs" "$build/findings"
for name in "${targets[@]}"; do rm -f "$build/findings/$name-"*; done
running=0
for name in "${targets[@]}"; do
  run "$name" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

status=0
first=
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
  findings=$(find "$build/findings" -name "$name-*" | wc -l)
  echo "fuzz $name: ${runs:-0} runs, ${edges:-0} edges, $findings findings"
  if [ "$findings" -gt 0 ] || ! grep -q '^stat::number_of_executed_units' "$log"; then
    status=1
    found=$(find "$build/findings" -name "$name-*" | head -1)
    [ -z "$first" ] && first=${found:-$log}
  fi
done
if [ $status != 0 ]; then
  echo "fuzz: finding in $first (log: $build/logs/)"
fi
exit $status
