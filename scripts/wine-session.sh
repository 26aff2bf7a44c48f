# Sourced by the scripts that run programs under Wine: starts a persistent
# wineserver for the build tree's prefix (or the one NUVKIT_WINEPREFIX names,
# which build/wine-run honours too) and stops it on exit, also on failure.
# Expects $build.
export WINEPREFIX=${NUVKIT_WINEPREFIX:-${build:?wine-session.sh needs \$build}/wineprefix} WINEARCH=win32 WINEDEBUG=-all
wine_session_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap wine_session_stop EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true
# start the prefix's services now, detached from our output
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
