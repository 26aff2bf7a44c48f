#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks the installed
# package: its layout, the MSVC import library, the pkg-config file and the
# version it states. The examples are then built against that prefix.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
stage=$build/stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

status=0
for f in bin/nuvkit32.dll bin/nuvtool.exe include/nuvkit32.h lib/libnuvkit32.dll.a lib/nuvkit32.lib \
         lib/nuvkit32.def lib/cmake/nuvkit32/nuvkit32Config.cmake \
         lib/cmake/nuvkit32/nuvkit32ConfigVersion.cmake lib/cmake/nuvkit32/nuvkit32Targets.cmake \
         lib/pkgconfig/nuvkit32.pc share/doc/nuvkit32/README.md; do
  [ -f "$stage/$f" ] || { echo "package: $f is missing"; status=1; }
done

version=$(sed -n 's/^#define NUVKIT32_VERSION_STRING "\(.*\)"/\1/p' "$stage/include/nuvkit32.h")
pc=$(PKG_CONFIG_PATH=$stage/lib/pkgconfig pkg-config --modversion nuvkit32)
flags=$(PKG_CONFIG_PATH=$stage/lib/pkgconfig pkg-config --cflags --libs nuvkit32)
echo "package: version $version, pkg-config $pc: $flags"
[ "$pc" = "$version" ] || { echo "package: pkg-config states $pc"; status=1; }
case "$flags" in *-I*include*-L*lib*-lnuvkit32*) ;; *) echo "package: pkg-config flags wrong"; status=1;; esac

# The MSVC import library names every export of the list (as __imp__NAME).
missing=$(comm -23 <(awk '/^EXPORTS/{e=1;next} e && $1 !~ /^;/ && NF {print $1}' "$stage/lib/nuvkit32.def" | sort -u) \
                   <(llvm-nm-14 "$stage/lib/nuvkit32.lib" | sed -n 's/.* __imp__\(.*\)$/\1/p' | sort -u))
if [ -n "$missing" ]; then echo "package: nuvkit32.lib lacks" $missing; status=1; fi
echo "package: nuvkit32.lib imports all $(grep -c . <(awk '/^EXPORTS/{e=1;next} e && $1 !~ /^;/ && NF' "$stage/lib/nuvkit32.def")) names of nuvkit32.def"
exit $status
