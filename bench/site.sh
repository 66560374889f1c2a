#!/bin/sh
# The web site of git-quill-view against its floor: the full site of 1000
# series (three versions each, a tenth landed, a tenth closed) with 100
# reviewers noting every tenth series, and the rerun after one publish.
#
# The floor is bench/floor-run replaying the git children of the run, logged
# by tests/e2e/git-wrapper.sh, back to back. The object reader's requests
# are not replayed (the wrapper cannot see them): the floor only starts and
# stops the reader, so it is a little lower than the true one and the ratio
# errs against git-quill-view. Prints the rows for bench/RESULTS.md.
#
#   bench/site.sh [--build DIR] [--runs N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build/bench
runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
    esac
done
view=$build/git-quill-view
quill=$build/git-quill
floor_run=$build/bench/floor-run
for tool in "$view" "$quill" "$floor_run"; do
    [ -x "$tool" ] || { echo "missing $tool; build the bench preset first" >&2; exit 2; }
done
real_git=$(command -v git)
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-site-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/wrap"
ln -s "$root/tests/e2e/git-wrapper.sh" "$work/wrap/git"
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=Bench GIT_COMMITTER_EMAIL=bench@example.com
git config --global init.defaultBranch main
git config --global protocol.file.allow always

git init --quiet --bare "$work/origin.git"
"$here/make-origin.sh" -v 3 -t -r 100 "$work/origin.git" 1000
git -C "$work/origin.git" pack-refs --all
git clone --quiet --no-local "file://$work/origin.git" "$work/clone"
cd "$work/clone"

seconds() {  # COMMAND...: wall-clock seconds of one run, output dropped
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v t=$((end - start)) 'BEGIN { printf "%.3f\n", t / 1e9 }'
}
median() { sort -g | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# ROW LABEL PREPARE: RUNS runs of the site and of its floor, taking turns,
# PREPARE (a shell text) untimed before each.
row() {
    label=$1 prepare=$2
    sh -c "$prepare"
    : >"$work/log"
    PATH="$work/wrap:$PATH" QUILL_GIT_LOG="$work/log" QUILL_REAL_GIT="$real_git" \
        "$view" html "$work/site" >/dev/null
    children=$(grep -c "$(printf '\036')" "$work/log")
    : >"$work/none"
    : >"$work/a" && : >"$work/b"
    i=0
    while [ "$i" -lt "$runs" ]; do
        sh -c "$prepare"
        seconds "$view" html "$work/site" >>"$work/a"
        sh -c "$prepare"
        seconds "$floor_run" "$work/log" "$work/none" >>"$work/b"
        i=$((i + 1))
    done
    a=$(median <"$work/a") b=$(median <"$work/b")
    printf '| %s | %s | %s | %s | %s |\n' "$label" "$a" "$b" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" "$children"
    echo "$a" >"$work/last"
}

echo "| run | git-quill-view html (s) | floor (s) | ratio | git children |"
echo "|---|---|---|---|---|"
row "full site, 1000 series x 3 versions, 100 reviewers" "rm -rf '$work/site'"
full=$(cat "$work/last")
"$view" html "$work/site.base"
git checkout --quiet -b fresh
echo fresh >fresh && git add fresh && git commit --quiet -m fresh
"$quill" publish fresh -m "one more series" >/dev/null 2>&1
row "rerun after one publish" "rm -rf '$work/site' && cp -a '$work/site.base' '$work/site'"
incremental=$(cat "$work/last")
awk -v i="$incremental" -v f="$full" 'BEGIN { printf "\nrerun / full site: %.1f%%\n", 100 * i / f }'
