#!/bin/sh
# Builds the fuzz targets (preset "fuzz") and runs them all at once, each for
# SECONDS, starting from its committed corpus fuzz/corpus/TARGET. SECONDS 0
# only replays the committed corpora. New inputs go to build/fuzz/corpus/
# TARGET, crashes to build/fuzz/artifacts/, each target's output to
# build/fuzz/TARGET.log. Exits non-zero when any target fails.
# Usage: fuzz/run.sh [SECONDS [TARGET...]]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in '' | *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS [TARGET...]]" >&2; exit 2 ;; esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

if [ $# -gt 0 ]; then
    targets=$*
else
    targets=$(for f in fuzz/*.cc; do basename "$f" .cc; done)
fi
out=build/fuzz
mkdir -p "$out/artifacts"

pids=""
for t in $targets; do
    [ -x "$out/fuzz/$t" ] || { echo "$t: no such fuzz target" >&2; exit 2; }
    set -- -artifact_prefix="$out/artifacts/$t-" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1
    if [ "$seconds" -eq 0 ]; then
        set -- "$@" -runs=0 "fuzz/corpus/$t"
    else
        mkdir -p "$out/corpus/$t"
        [ -f "fuzz/dict/$t.dict" ] && set -- "$@" -dict="fuzz/dict/$t.dict"
        set -- "$@" -max_total_time="$seconds" "$out/corpus/$t" "fuzz/corpus/$t"
    fi
    "$out/fuzz/$t" "$@" >"$out/$t.log" 2>&1 &
    pids="$pids $t:$!"
done

failed=0
for entry in $pids; do
    t=${entry%%:*}
    if wait "${entry#*:}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
        echo "$t: ok, ${runs:-?} runs"
    else
        echo "$t: FAILED, see $out/$t.log and $out/artifacts/" >&2
        tail -n 30 "$out/$t.log" >&2
        failed=1
    fi
done
exit $failed
