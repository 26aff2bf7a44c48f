#!/usr/bin/env bash
# Sets up, builds everything and runs every test under Wine; then runs the
# tests named ChineseLocale again in the build tree's Chinese prefixes
# (zh_CN.UTF-8: code page 936, GB18030 names; zh_TW.UTF-8: code page 950,
# BIG5 names), where such file names reach the disk. Extra arguments go to
# ctest (in the Chinese passes a -R of them gives way to ChineseLocale).
# Fails when any pass fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
jobs=${NUVKIT_JOBS:-$(nproc)}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "$jobs"
cd "$build"
mkdir -p Testing
rm -f Testing/pass-*.log

# Each pass in a subshell of its own: its wineserver stops when it ends.
# A test that fails is run once more: under load Wine itself now and then dies
# of a signal in a test process; a real fault fails both runs, and ctest's log
# lists every test that needed the second run.
status=0

# The guide: every export is described in the header, and docs/ is what
# tools/gen_docs.py makes of the header and examples/.
python3 "$root/tools/gen_docs.py" --check || status=1
( . "$root/scripts/wine-session.sh"
  ctest -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 \
        -O "$build/Testing/pass-all.log" "$@"
) || status=1

passes=(zh:zh_CN:936 tw:zh_TW:950)
for pass in "${passes[@]}"; do
  IFS=: read -r name locale acp <<<"$pass"
  prefix=$build/wineprefix-$name
  echo
  echo "test: ChineseLocale cases under LC_ALL=$locale.UTF-8 (code page $acp) in $prefix"
  if [ ! -f "$prefix/system.reg" ]; then
    echo "test: no such prefix (the locale $locale.UTF-8 could not be generated)"
    status=1
    continue
  fi
  ( export LC_ALL=$locale.UTF-8 NUVKIT_WINEPREFIX=$prefix NUVKIT_CHINESE_LOCALE=$acp
    . "$root/scripts/wine-session.sh"
    ctest -j "$jobs" --output-on-failure --timeout 600 --no-tests=error \
          -O "$build/Testing/pass-$name.log" "$@" -R ChineseLocale
  ) || status=1
done

# A Debug build checks the invariants (locks held where a function expects
# them, the file buffer's rule, the AVL balance): the suites that drive those
# structures run once more against it, in the main prefix.
debug=$build/debug
debug_suites=(avltree critex filebuf memext routine catalog mempool profile memfs)
debug_tests="AVLTree|CritEvent|CritMutex|EventFixture|FileBuffer|FileCache|FileErrors|FileLarge|FileTrace"
debug_tests+="|MemAlloc|MemTrace|EntryPoint|ThreadHandle|ThreadIdentity|ThreadResource|ThreadStress"
debug_tests+="|TlsInstance|Catalog|MemIncrease|MemPagealloc|MemPool|MemPoolBuild|MemResize|FileLines"
debug_tests+="|Profile|HeapStore|MemoryHandles|MfsStore"
echo
echo "test: ${debug_suites[*]} on a Debug build with checked invariants ($debug)"
if [ ! -f "$debug/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$debug" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$debug" -j "$jobs" --target "${debug_suites[@]/%/_test}" >/dev/null || status=1
( export NUVKIT_WINEPREFIX=$build/wineprefix
  . "$root/scripts/wine-session.sh"
  cd "$debug"
  ctest -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 --no-tests=error \
        -O "$build/Testing/pass-debug.log" \
        -R "^($debug_tests)\\."
) || status=1

# The fuzz corpora once more on the sanitized host build of the core
# (seconds): every committed reproducer stays fixed.
echo
echo "test: fuzz corpora on the host build (scripts/fuzz.sh --replay)"
NUVKIT_FUZZ_BUILD=$build/fuzz NUVKIT_JOBS=$jobs "$root/scripts/fuzz.sh" --replay || status=1

# The summaries once more at the end, the whole suite's last.
summary() { [ -f "$1" ] && sed -n '/tests passed\|tests failed out of/,$p' "$1"; return 0; }
for pass in "${passes[@]}"; do
  IFS=: read -r name locale acp <<<"$pass"
  echo
  echo "test: summary of the ChineseLocale cases under $locale.UTF-8"
  summary "$build/Testing/pass-$name.log"
done
echo
echo "test: summary of the Debug pass"
summary "$build/Testing/pass-debug.log"
echo
echo "test: summary of the whole suite"
summary "$build/Testing/pass-all.log"

# Tests that passed only when run a second time: ctest prints a rerun's result
# without the "n/total" counter. A race that fails now and then shows up here
# instead of hiding behind the retry.
retried=$(sed -n 's/^ \{1,\}Test \{1,\}#[0-9]\{1,\}: \([^ ]*\) .*Passed.*/\1/p' \
          "$build/Testing/pass-all.log" 2>/dev/null | sort -u || true)
echo
if [ -n "$retried" ]; then
  echo "test: PASSED ONLY ON THE SECOND RUN:"
  echo "$retried" | sed 's/^/test:   /'
else
  echo "test: no test needed a second run"
fi
exit $status
