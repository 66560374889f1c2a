#!/bin/sh
# Makes ORIGIN (a new bare repository) and WORK (a clone of it) hold one
# series, "talk", as a team leaves it after a long review: VERSIONS versions
# (default 5) of three commits each on a file of 300 lines, every version
# changing the same three lines anew, and REVIEWERS reviewers (default 20)
# who each reply once to every version, dated one minute apart, every reply
# with a verdict and an inline comment on a line of the diff's context that
# no version changes (so that it is carried to every later version). Everything
# is written by git-quill itself (QUILL: its program), as a team would.
#
#   bench/make-discussion.sh [-v VERSIONS] [-r REVIEWERS] QUILL ORIGIN WORK
set -eu
usage() {
    echo "usage: $0 [-v VERSIONS] [-r REVIEWERS] QUILL ORIGIN WORK" >&2
    exit 2
}
versions=5 reviewers=20
while getopts v:r: option; do
    case $option in
    v) versions=$OPTARG ;;
    r) reviewers=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || usage
quill=$1 origin=$2 work=$3
export GIT_AUTHOR_NAME=Ada GIT_AUTHOR_EMAIL=ada@example.com
export GIT_COMMITTER_NAME=Ada GIT_COMMITTER_EMAIL=ada@example.com
# Every commit one minute after the one before, from 2026-01-01 on.
clock=1767225600
tick() {
    clock=$((clock + 60))
    export GIT_AUTHOR_DATE="@$clock +0000" GIT_COMMITTER_DATE="@$clock +0000"
}
tick

git init --quiet --bare --initial-branch=main "$origin"
git init --quiet --initial-branch=main "$work"
cd "$work"
git remote add origin "$origin"
awk 'BEGIN { for (i = 1; i <= 300; i++) printf "int line%d = %d;\n", i, i }' >talk.c
git add talk.c
git commit --quiet -m "The file under review"
git push --quiet origin main
git -C "$origin" symbolic-ref HEAD refs/heads/main
git checkout --quiet -b talk

# Version K: three commits that change lines 231, 261 and 291 to -K, each
# version anew from the base (a rebased series).
v=1
while [ "$v" -le "$versions" ]; do
    git reset --quiet --hard main
    for c in 1 2 3; do
        tick
        line=$((201 + 30 * c))
        sed -i "${line}s/.*/int line${line} = -${v};/" talk.c
        git commit --quiet -am "talk: change $c"
    done
    tick
    "$quill" publish talk -m "Talk, version $v" >/dev/null 2>&1 || { echo "publish failed" >&2; exit 1; }
    r=0
    while [ "$r" -lt "$reviewers" ]; do
        tick
        name=$(printf 'r%02d' "$r")
        # One of the six context lines around one of the changed lines.
        o=$((r / 3 % 6))
        line=$((231 + 30 * (r % 3) + (o < 3 ? o - 3 : o - 2)))
        GIT_AUTHOR_NAME=$name GIT_AUTHOR_EMAIL=$name@example.com \
            GIT_COMMITTER_NAME=$name GIT_COMMITTER_EMAIL=$name@example.com \
            "$quill" reply "talk/v$v" --as "$name" \
            -m "$(printf 'Read v%s.\n\ntalk.c:%s: %s on v%s, still to settle\n\nVerdict: rework' \
                "$v" "$line" "$name" "$v")" >/dev/null 2>&1 || { echo "reply failed" >&2; exit 1; }
        r=$((r + 1))
    done
    v=$((v + 1))
done
git -C "$origin" pack-refs --all
