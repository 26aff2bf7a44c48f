#!/usr/bin/env bash
# Times nuvtool end to end against the native tools a user would pick instead,
# in one run on the same files: Debian's iconv for plain conversion, opencc for
# simplified to traditional Chinese. Then streams twice the corpus (one input
# given twice) and reports the tool's peak memory.
#   NUVTOOL_BENCH_MB   size of the corpus in MiB (default 100)
# Times are the best of three runs; nuvtool's include starting Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVKIT_BUILD:-$root/build}
mib=${NUVTOOL_BENCH_MB:-100}

"$root/scripts/setup.sh" "$build"
cmake --build "$build" -j "${NUVKIT_JOBS:-4}" --target nuvtool memwatch
# the peer for simplified/traditional Chinese (only this script needs it)
. "$root/scripts/packages.sh"
install_missing bench-tool opencc
. "$root/scripts/wine-session.sh"

work=$build/bench-tool
mkdir -p "$work"
utf8=$work/corpus-$mib.utf8
gb=$work/corpus-$mib.gb18030
if [ ! -f "$gb" ]; then
  # Simplified Chinese of the GB2312 first level, with punctuation, digits and
  # some ASCII, in lines of 20 to 60 characters; a fixed seed keeps it the same.
  python3 - "$utf8" "$gb" "$mib" <<'PY'
import random, sys
utf8, gb, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(17)
hanzi = [bytes([a, b]).decode('gb2312') for a in range(0xB0, 0xD8) for b in range(0xA1, 0xFF)
         if not (a == 0xD7 and b > 0xF9)]
extra = list('，。、；：？！“”（）') + ['了解', '头发', '干部', '不明了', '乾隆', '2027年', ' ABC ', '3.5万']
out, size, target = [], 0, mib << 20
while size < target:
    line = ''.join(random.choice(extra) if random.random() < 0.12 else random.choice(hanzi)
                   for _ in range(random.randint(20, 60))) + '\n'
    out.append(line)
    size += len(line.encode('utf-8'))
text = ''.join(out)
open(utf8, 'w', encoding='utf-8').write(text)
open(gb, 'wb').write(text.encode('gb18030'))
PY
fi

win() { echo "Z:${1//\//\\}"; }
best() { # best of three wall-clock seconds of the command
  local b=
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 </dev/null; e=$(date +%s.%N)
    b=$(python3 -c "t=$e-$s; b='$b'; print(t if not b or t < float(b) else b)")
  done
  echo "$b"
}
tool() { wine "$build/bin/nuvtool.exe" "$@"; }

echo "bench-tool: corpus $(stat -c %s "$utf8") bytes UTF-8, $(stat -c %s "$gb") bytes GB18030"
t_start=$(best tool --version)
t_iconv=$(best iconv -f GB18030 -t UTF-8 "$gb" -o "$work/out.iconv")
t_plain=$(best tool convert -f GB18030 -t UTF-8 "$(win "$gb")" -o "$(win "$work/out.nuvtool")")
cmp -s "$work/out.iconv" "$work/out.nuvtool" && same=same || same=DIFFERENT
t_opencc=$(best opencc -c s2t -i "$utf8" -o "$work/out.opencc")
t_s2t=$(best tool convert -f UTF-8 -t UTF-8 --s2t "$(win "$utf8")" -o "$(win "$work/out.s2t")")
python3 - "$t_start" "$t_iconv" "$t_plain" "$t_opencc" "$t_s2t" "$same" "$mib" <<'PY'
import sys
t0, ti, tp, to, ts, same, mib = sys.argv[1:]
t0, ti, tp, to, ts = map(float, (t0, ti, tp, to, ts))
print(f"start-up (nuvtool --version under Wine, the library's attach included): {t0:.2f} s")
print(f"GB18030 to UTF-8, {mib} MiB: iconv {ti:.2f} s, nuvtool {tp:.2f} s, nuvtool/iconv {tp/ti:.2f} end to end, "
      f"{(tp-t0)/ti:.2f} without start-up (output {same})")
print(f"UTF-8 s2t,        {mib} MiB: opencc {to:.2f} s, nuvtool {ts:.2f} s, opencc/nuvtool {to/ts:.1f} end to end, "
      f"{to/(ts-t0):.1f} without start-up")
PY
rm -f "$work"/out.*

# twice the corpus in one stream, to /dev/null: the tool's own peak memory
# (private bytes; the working set also counts Wine's own mapped files)
wine "$build/bin/memwatch.exe" "$build/bin/nuvtool.exe" --version </dev/null >/dev/null 2>"$work/memwatch.txt" || true
echo "nuvtool --version: $(tail -1 "$work/memwatch.txt" | sed 's/^memwatch: //')"
wine "$build/bin/memwatch.exe" "$build/bin/nuvtool.exe" convert -f UTF-8 -t GB18030 --s2t \
  "$(win "$utf8")" "$(win "$utf8")" </dev/null >/dev/null 2>"$work/memwatch.txt" || true
echo "stream of $((2 * mib)) MiB UTF-8 to GB18030 --s2t: $(tail -1 "$work/memwatch.txt" | sed 's/^memwatch: //')"
