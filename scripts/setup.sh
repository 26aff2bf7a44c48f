#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing nuvkit32,
# configures the build tree and prepares its hermetic Wine prefix.
# Quick when everything is already there.  Usage: scripts/setup.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

# clang-14 with its runtime and g++-multilib: the i386 host build of the core
# (fuzzing, sanitizers); llvm-14: the MSVC import library; pkg-config: the
# package's own check.
packages=(wine wine32:i386 g++-mingw-w64-i686 cmake googletest locales
          clang-14 libclang-rt-14-dev g++-multilib llvm-14 pkg-config)
. "$root/scripts/packages.sh"
install_missing setup "${packages[@]}"

# Chinese locales: Wine takes the system language and ANSI code page from them
# (zh_CN: 0804 and 936, zh_TW: 0404 and 950).
for loc in zh_CN zh_TW; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf8"; then
    as_root localedef -i $loc -f UTF-8 $loc.UTF-8 || echo "setup: $loc.UTF-8 not generated"
  fi
done

# (again when an earlier configure failed and left no build files)
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

# Prefixes of the build tree's own: the default one, and one per Chinese
# locale for the tests of GB18030 and BIG5 names on disk, each made and used
# under its locale. Wine takes the locale from the environment of each run,
# but what it writes into a prefix follows the locale that made it, so each
# locale keeps its own. Wine's helpers must not inherit our pipes.
make_prefix() { # prefix [VAR=value...]
  local prefix=$1; shift
  [ -f "$prefix/system.reg" ] && return
  echo "setup: creating Wine prefix $prefix"
  env "$@" WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wineboot -i </dev/null >/dev/null 2>&1 || true
  env "$@" WINEPREFIX="$prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
}
make_prefix "$build/wineprefix"
for pair in zh:zh_CN tw:zh_TW; do
  if locale -a 2>/dev/null | grep -qix "${pair#*:}.utf8"; then
    make_prefix "$build/wineprefix-${pair%%:*}" LC_ALL=${pair#*:}.UTF-8
  fi
done
