#!/bin/sh
# Median wall time of "git quill list --open" on synthetic origins of many
# open series, beside the floor: the same git commands run directly
# (bench/list-floor.sh). Two states of the clone: warm (the lifecycle heads
# are already local, as on every run after the first) and cold (a fresh
# clone that holds none of them). Uses hyperfine when installed, else a loop
# of timed runs (also when QUILL_BENCH_NO_HYPERFINE is set).
#
#   bench/bench-list.sh [GIT_QUILL] [COUNTS] [RUNS]
#   defaults: build/bench/git-quill or build/default/git-quill, "1000 10000", 10
set -eu
here=$(cd "$(dirname "$0")" && pwd)
quill=${1:-}
if [ -z "$quill" ]; then
    for candidate in "$here/../build/bench/git-quill" "$here/../build/default/git-quill"; do
        if [ -x "$candidate" ]; then quill=$candidate; break; fi
    done
fi
[ -n "$quill" ] && [ -x "$quill" ] || { echo "git-quill binary not found; build it first" >&2; exit 2; }
quill=$(cd "$(dirname "$quill")" && pwd)/$(basename "$quill")
counts=${2:-"1000 10000"}
runs=${3:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=Bench GIT_COMMITTER_EMAIL=bench@example.com
git config --global init.defaultBranch main
git config --global protocol.file.allow always

# Median in seconds of RUNS runs of a shell command; PREPARE runs untimed
# before each.
median() {
    prepare=$1 command=$2
    if [ -z "${QUILL_BENCH_NO_HYPERFINE-}" ] && command -v hyperfine >/dev/null; then
        hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
            --export-json "$work/run.json" "$command" >/dev/null
        sed -n 's/^ *"median": *\([0-9.e-]*\),*$/\1/p' "$work/run.json" | head -n 1
    else
        i=0
        : >"$work/times"
        while [ "$i" -lt "$runs" ]; do
            sh -c "$prepare"
            start=$(date +%s%N)
            sh -c "$command" >/dev/null
            end=$(date +%s%N)
            echo $((end - start)) >>"$work/times"
            i=$((i + 1))
        done
        sort -n "$work/times" | awk '{ t[NR] = $1 } END {
            m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            printf "%.6f\n", m / 1e9 }'
    fi
}

printf '%-8s %-5s %14s %14s %7s\n' series clone "list --open/s" "git floor/s" ratio
for count in $counts; do
    origin="$work/origin-$count.git"
    git init --quiet --bare "$origin"
    "$here/make-origin.sh" "$origin" "$count"
    git -C "$origin" pack-refs --all  # as a served repository keeps them
    git clone --quiet --no-local "file://$origin" "$work/warm-$count"
    (cd "$work/warm-$count" && "$quill" list --open | wc -l | grep -qx "$count") ||
        { echo "list --open did not print $count series" >&2; exit 1; }
    for state in warm cold; do
        dir="$work/$state-$count"
        prepare=:
        if [ "$state" = cold ]; then
            prepare="rm -rf '$dir' && git clone --quiet --no-local 'file://$origin' '$dir'"
        fi
        t_quill=$(median "$prepare" "cd '$dir' && '$quill' list --open")
        t_floor=$(median "$prepare" "cd '$dir' && sh '$here/list-floor.sh'")
        printf '%-8s %-5s %14.3f %14.3f %7.2f\n' "$count" "$state" "$t_quill" "$t_floor" \
            "$(awk -v a="$t_quill" -v b="$t_floor" 'BEGIN { print a / b }')"
    done
done
