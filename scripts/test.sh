#!/usr/bin/env bash
# Sets up, builds everything and runs every test under Wine; then runs the
# tests named ChineseLocale a second time in the build tree's Chinese prefix
# (LC_ALL=zh_CN.UTF-8: language 0804, code page 936), where GB18030 file names
# reach the disk. Extra arguments go to ctest (in the second pass a -R of
# them gives way to ChineseLocale). Fails when either pass fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
jobs=${NUVKIT_JOBS:-$(nproc)}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "$jobs"
cd "$build"

# Each pass in a subshell of its own: its wineserver stops when it ends.
rm -f "$build/Testing/all.log" "$build/Testing/chinese.log"
status=0
( . "$root/scripts/wine-session.sh"
  ctest -j "$jobs" --output-on-failure --timeout 600 -O "$build/Testing/all.log" "$@"
) || status=1

echo
echo "test: ChineseLocale cases under LC_ALL=zh_CN.UTF-8 in $build/wineprefix-zh"
if [ -f "$build/wineprefix-zh/system.reg" ]; then
  ( export LC_ALL=zh_CN.UTF-8 NUVKIT_WINEPREFIX=$build/wineprefix-zh NUVKIT_CHINESE_LOCALE=1
    . "$root/scripts/wine-session.sh"
    ctest -j "$jobs" --output-on-failure --timeout 600 --no-tests=error \
          -O "$build/Testing/chinese.log" "$@" -R ChineseLocale
  ) || status=1
else
  echo "test: no Chinese prefix (the locale zh_CN.UTF-8 could not be generated)"
  status=1
fi

# Both summaries at the end, the whole run's last.
summary() { sed -n '/tests passed\|tests failed out of/,$p' "$1" 2>/dev/null; }
echo
echo "test: summary of the ChineseLocale pass"
summary "$build/Testing/chinese.log"
echo "test: summary of the whole suite"
summary "$build/Testing/all.log"
exit $status
