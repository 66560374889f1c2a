#!/bin/sh
# Usage: wine-run.sh PREFIX PROGRAM [ARG...]
# Runs a Windows program under wine, quietly, in the wine prefix PREFIX, which
# is made on first use.
set -eu
# No Mono or Gecko installer, and no desktop menu entries for shortcuts.
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
shift
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Tests start in parallel: the first makes the prefix, the others wait.
    flock "$WINEPREFIX/.lock" sh -c \
        '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }' >/dev/null 2>&1
fi
exec wine "$@"
