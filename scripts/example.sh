#!/usr/bin/env bash
# Builds one program of examples/ against the package installed in
# BUILD_DIR/stage (scripts/package-check.sh) exactly as a user would, with
# find_package, runs it under Wine and checks what it does.
# Usage: scripts/example.sh BUILD_DIR NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
name=$2
out=$build/examples/$name
rm -rf "$out"
mkdir -p "$build/examples"
cmake -S "$root/examples/$name" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_PREFIX_PATH="$build/stage" -DCMAKE_BUILD_TYPE=Release >"$out.configure.log" 2>&1 ||
  { cat "$out.configure.log"; exit 1; }
cmake --build "$out" >"$out.build.log" 2>&1 || { cat "$out.build.log"; exit 1; }
[ -f "$out/nuvkit32.dll" ] || { echo "example: the DLL was not copied beside $name.exe"; exit 1; }

# Windows programs end their lines with CR LF.
run() { (cd "$out" && "$build/wine-run" "./$name.exe" "$@") | tr -d '\r'; }
expect() { # text pattern
  grep -qE -- "$2" <<<"$1" || { echo "example $name: expected /$2/ in:"; echo "$1"; exit 1; }
}

case $name in
convert_big5)
  printf '简体中文转换为繁体：这里的发展\n' >"$out/in-utf8.txt"
  iconv -f UTF-8 -t GB18030 "$out/in-utf8.txt" >"$out/in-gb.txt"
  for pair in in-utf8.txt:utf-8 in-gb.txt:gb18030; do
    text=$(run "${pair%%:*}" "${pair#*:}" big5.txt)
    echo "$text"
    expect "$text" "big5.txt: [0-9]+ bytes in, [0-9]+ bytes of BIG5 out"
    got=$(iconv -f BIG5 -t UTF-8 "$out/big5.txt")
    [ "$got" = "簡體中文轉換為繁體：這裡的發展" ] || [ "$got" = "簡體中文轉換為繁體：這裏的發展" ] ||
      { echo "example $name: BIG5 output reads '$got'"; exit 1; }
  done
  ;;
ini_profile)
  printf '# settings of the sample\n[server]\nhost = example.org\nport = 8080\n\n[client]\n# retries\nretries = 3\n' \
    >"$out/app.ini"
  text=$(run app.ini server port 9090)
  echo "$text"
  expect "$text" "^host = example.org"
  expect "$text" "^port = 8080"
  text=$(run app.ini client timeout 30)
  expect "$text" "^retries = 3"
  want=$'# settings of the sample\n[server]\nhost = example.org\nport = 9090\n\n[client]\n# retries\nretries = 3\ntimeout = 30'
  got=$(tr -d '\r' <"$out/app.ini")
  [ "$got" = "$want" ] || { echo "example $name: the profile reads:"; echo "$got"; exit 1; }
  ;;
walk_tree)
  text=$(run --demo)
  echo "$text"
  expect "$text" "^3 files match \*报告\*\.txt$"
  expect "$text" "文档\\\\二〇二六\\\\归档\\\\报告草稿\.txt"
  [ -d "$out/文档/二〇二六/归档" ] || { echo "example $name: the names on disk are not the Chinese ones"; exit 1; }
  ;;
thread_pool)
  text=$(run)
  echo "$text"
  expect "$text" "^primes in \[0, 50000\): 5133$"
  expect "$text" "^primes below 400000: 33860$"
  ;;
share_token)
  text=$(run)
  echo "$text"
  expect "$text" "^counter 1000 after 500 rounds in each of two processes \(child exit 0\)$"
  ;;
error_record)
  text=$(run)
  echo "$text"
  expect "$text" '^T_OpenFile failed: error 17403, prompt ".*no such file\.txt'
  expect "$text" '^T_ConvertStream failed: error 17490'
  expect "$text" '^the sample failed: error 50001, prompt "\{[0-9]+@main\.c\}the sample.s own failure"$'
  ;;
*) echo "example: no check for $name"; exit 1 ;;
esac
echo "example $name: ok"
