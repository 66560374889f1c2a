#!/bin/sh
# Times "git quill status" on an origin with many reviewers beside the same
# git commands run by hand (one ls-remote, one fetch, one ls-tree per
# reviewer, one cat-file --batch), so the cost of git-quill itself shows.
#
# Usage: bench/status.sh [REVIEWERS [VERSIONS [RUNS]]]
# QUILL names the git-quill binary (default: build/default/git-quill).
set -eu

reviewers=${1:-100}
versions=${2:-3}
runs=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
quill=${QUILL:-$root/build/default/git-quill}
[ -x "$quill" ] || { echo "no git-quill at $quill; build first or set QUILL" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_NAME="A U Thor" GIT_AUTHOR_EMAIL=author@example.com
export GIT_COMMITTER_NAME="C O Mitter" GIT_COMMITTER_EMAIL=committer@example.com
mkdir -p "$HOME"
git config --global init.defaultBranch main
git config --global protocol.file.allow always

git init -q --bare "$work/origin.git"
git clone -q "$work/origin.git" "$work/author" 2>/dev/null
cd "$work/author"
v=1
while [ "$v" -le "$versions" ]; do
    echo "version $v" >file
    git add file
    git commit -q -m "work $v"
    "$quill" publish topic -m "version $v" >/dev/null 2>&1
    v=$((v + 1))
done

# Every reviewer notes every version; written straight into origin.
cd "$work/origin.git"
tags=$(git for-each-ref --format='%(objectname)' 'refs/tags/review/topic/')
r=1
while [ "$r" -le "$reviewers" ]; do
    name=$(printf 'r%04d' "$r")
    for tag in $tags; do
        git notes --ref="refs/notes/reviews/$name" add -m "Verdict: approve" "$tag"
    done
    r=$((r + 1))
done

git clone -q "$work/origin.git" "$work/reader" 2>/dev/null
cd "$work/reader"

now() { date +%s%N; }

by_hand() {
    ad=$(git ls-remote origin refs/quill/series/topic 'refs/tags/review/topic/v*' \
        'refs/notes/reviews/*')
    head=$(printf '%s\n' "$ad" | awk -F'\t' '$2 == "refs/quill/series/topic" { print $1 }')
    tips=$(printf '%s\n' "$ad" | awk -F'\t' '$2 ~ /^refs\/notes\/reviews\// && $2 !~ /\^\{\}$/ { print $1 }')
    # shellcheck disable=SC2086
    git fetch --no-tags --no-prune --no-write-fetch-head --no-recurse-submodules --refmap= \
        origin $head $tips 2>/dev/null
    blobs=""
    for tip in $tips; do
        blobs="$blobs $(git ls-tree -r "$tip" | awk '{ print $3 }')"
    done
    # shellcheck disable=SC2086
    printf '%s\n' $head $blobs | git cat-file --batch >/dev/null
}

time_runs() {
    start=$(now)
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$@" >/dev/null
        i=$((i + 1))
    done
    echo $(( ($(now) - start) / runs / 1000000 ))
}

# One untimed run of each downloads the objects and checks the report.
lines=$("$quill" status topic | wc -l)
[ "$lines" -eq $((versions + 2)) ] || { echo "unexpected status report" >&2; exit 1; }
by_hand >/dev/null

quill_ms=$(time_runs "$quill" status topic)
git_ms=$(time_runs by_hand)
echo "status of $reviewers reviewers x $versions versions, mean of $runs runs:"
echo "  git quill status      ${quill_ms} ms"
echo "  same git commands     ${git_ms} ms"
