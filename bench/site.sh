#!/bin/sh
# The web site of git-quill-view, side by side with an earlier build of it
# (BEFORE: the build folder of the commit to compare with), on a synthetic
# origin of N series (three versions each, a tenth landed, a tenth closed)
# with 100 reviewers noting every tenth series:
#
# - the cold full build, both programs;
# - the rerun after each kind of push (publish, reply, a landing that moves
#   main, closing), both programs, as a share of their own cold build;
# - the pusher's wait for a landing with origin's post-receive hook
#   ("html --here --detach") against the same landing without a hook, and
#   how long after the push the site is current.
#
# Git children are counted with tests/e2e/git-wrapper.sh. Prints the rows
# for bench/RESULTS.md.
#
#   bench/site.sh --before DIR [--build DIR] [--series N] [--runs N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build/bench
before=
series=1000
runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --series) series=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 --before DIR [--build DIR] [--series N] [--runs N]" >&2; exit 2 ;;
    esac
done
[ -n "$before" ] || { echo "usage: $0 --before DIR [--build DIR] [--series N] [--runs N]" >&2; exit 2; }
view=$build/git-quill-view
old=$before/git-quill-view
quill=$build/git-quill
for tool in "$view" "$old" "$quill"; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }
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
"$here/make-origin.sh" -v 3 -t -r 100 "$work/origin.git" "$series"
git -C "$work/origin.git" pack-refs --all
git clone --quiet --no-local "file://$work/origin.git" "$work/clone"
cd "$work/clone"

now() { date +%s%N; }
since() { awk -v t=$(($(now) - $1)) 'BEGIN { printf "%.3f\n", t / 1e9 }'; }
median() { sort -g | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", 100 * a / b }'; }

# SITE PROGRAM BASE: median seconds of RUNS builds of the site into SITE,
# each from a copy of BASE (an empty folder when BASE is "-"), then the git
# children of one more.
timed() {
    site=$1 program=$2 base=$3
    : >"$work/times"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$site"
        [ "$base" = - ] || cp -a "$base" "$site"
        start=$(now)
        "$program" html "$site" >/dev/null 2>&1
        since "$start" >>"$work/times"
        i=$((i + 1))
    done
    rm -rf "$site"
    [ "$base" = - ] || cp -a "$base" "$site"
    : >"$work/log"
    PATH="$work/wrap:$PATH" QUILL_GIT_LOG="$work/log" QUILL_REAL_GIT="$real_git" \
        "$program" html "$site" >/dev/null 2>&1
    echo "$(median <"$work/times") $(grep -c "$(printf '\036')" "$work/log")"
}

echo "| run | before (s) | now (s) | now / before | git children before | now |"
echo "|---|---|---|---|---|---|"
set -- $(timed "$work/old" "$old" -)
old_full=$1 old_children=$2
set -- $(timed "$work/new" "$view" -)
new_full=$1 new_children=$2
printf '| cold full build, %s series x 3 versions, 100 reviewers | %s | %s | %s | %s | %s |\n' \
    "$series" "$old_full" "$new_full" "$(ratio "$new_full" "$old_full")" "$old_children" "$new_children"
cp -a "$work/old" "$work/old.base"
cp -a "$work/new" "$work/new.base"

# PUSH LABEL COMMAND...: the push untimed, then each program's rerun over
# its site of before the push; the bases then catch up.
after() {
    label=$1
    shift
    "$@" >/dev/null 2>&1
    set -- $(timed "$work/old" "$old" "$work/old.base")
    o=$1 oc=$2
    set -- $(timed "$work/new" "$view" "$work/new.base")
    n=$1 nc=$2
    printf '| rerun after %s | %s (%s of cold) | %s (%s of cold) | %s | %s | %s |\n' "$label" \
        "$o" "$(percent "$o" "$old_full")" "$n" "$(percent "$n" "$new_full")" "$(ratio "$n" "$o")" \
        "$oc" "$nc"
    rm -rf "$work/old.base" "$work/new.base"
    mv "$work/old" "$work/old.base"
    mv "$work/new" "$work/new.base"
}
git checkout --quiet -b fresh origin/main
echo fresh >fresh && git add fresh && git commit --quiet -m fresh
after "one publish" "$quill" publish fresh -m "one more series"
after "one reply" "$quill" reply s00010/v3 --as r0000 -m "Verdict: approve"
after "a landing that moves main" "$quill" land fresh/v1 --into main
after "one closing" "$quill" close s00011/v3 -m "not needed"

# The pusher's wait for a landing, without a hook and with the detached one.
land_one() {  # NAME: publish untimed, then the landing's wall-clock seconds
    git checkout --quiet -b "$1" origin/main
    echo "$1" >"$1" && git add "$1" && git commit --quiet -m "$1"
    "$quill" publish "$1" -m "$1" >/dev/null 2>&1
    start=$(now)
    "$quill" land "$1/v1" --into main >/dev/null 2>&1
    since "$start"
}
plain=$(land_one hookless)
site=$work/hooked
"$view" html "$site" >/dev/null 2>&1
printf '#!/bin/sh\nexec "%s" html "%s" --here --detach\n' "$view" "$site" >"$work/origin.git/hooks/post-receive"
chmod +x "$work/origin.git/hooks/post-receive"
start_all=$(now)
hooked=$(land_one hooked)
pushed=$(now)
while [ -e "$site/quill-site.wanted" ] || ! grep -q 'hooked/v1' "$site/index.html"; do sleep 0.05; done
# The builder may still be writing: its lock tells.
while ! flock -n "$site/quill-site.builder" true; do sleep 0.05; done
current=$(since "$pushed")
: "$start_all"
printf '\n| landing, %s open-ish series | without hook (s) | with html --detach hook (s) | extra wait (s) | site current after the push (s) |\n' "$series"
echo "|---|---|---|---|---|"
printf '| git quill land | %s | %s | %s | %s |\n' "$plain" "$hooked" \
    "$(awk -v a="$hooked" -v b="$plain" 'BEGIN { printf "%.3f", a - b }')" "$current"
