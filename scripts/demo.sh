#!/usr/bin/env bash
# Sets up, builds and takes a short tour of nuvtool on the bundled samples.
# With arguments, runs nuvtool with them instead: ./scripts/demo.sh convert --help
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
samples=$root/samples

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "${NUVKIT_JOBS:-4}" --target nuvtool
. "$root/scripts/wine-session.sh"
# standard input from a file, never from a pipe (Wine's helpers would hold it open)
tool() { wine "$build/bin/nuvtool.exe" "$@"; }
if [ $# -gt 0 ]; then
  tool "$@" </dev/null
  exit
fi
show() { echo; echo "\$ nuvtool $*"; tool "$@" </dev/null || echo "(exit status $?)"; }

show --version
show convert -f GB18030 -t UTF-8 "$samples/gb18030.txt"
show convert -f UTF-8 -t UTF-8 --s2t "$samples/simplified.txt"
show convert -f BIG5 -t UTF-8 "$samples/big5.txt"
show convert -f UTF-8 -t BIG5 --replace=reference --exact-big5 "$samples/hello.txt" -o "$build/hello.big5"
show convert -f BIG5 -t UTF-8 --keep "$build/hello.big5"
show case --upper "$samples/hello.txt"
show number 三千亿五千万零八 3.14 一百零五
show find -n '*了*' "$samples/simplified.txt"
show ranges "7, 1-5, 3 TO 9" "12, 20 TILL 25"
cp "$samples/settings.ini" "$build/settings.ini"
show ini set "$build/settings.ini" Display width 120
show ini list "$build/settings.ini" Display
show sysinfo
show convert -f GB1803 -t UTF-8 "$samples/gb18030.txt"
