#!/bin/bash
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
# A wine client that connects just as the wineserver of a finished program
# shuts down dies at once with "wine client error:...: recvmsg: Connection
# reset by peer", before the program runs. That start is made again (the line
# kept off standard error, which tests compare), at most twice.
mark=$(mktemp)
trap 'rm -f "$mark"' EXIT
exec 3>&1
for attempt in 1 2 3; do
    : >"$mark"
    # Standard error through the filter, standard output as it is.
    set +e
    wine "$@" 2>&1 >&3 3>&- | MARK=$mark perl -ne 'BEGIN { $| = 1 }
        if (/^wine client error:[0-9a-f]*: recvmsg: Connection reset by peer\r?$/) {
            open(my $f, ">", $ENV{MARK}) or die; print $f $_; close $f; next }
        print' >&2 3>&-
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" -ne 0 ] && [ -s "$mark" ] || exit "$status"
    [ "$attempt" -lt 3 ] || { cat "$mark" >&2; exit "$status"; }
done
