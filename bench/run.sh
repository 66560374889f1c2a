#!/bin/sh
# Times git-quill against its floor and writes bench/RESULTS.md.
#
# The floor of a command is the very git children that the command starts, in
# the same order, with the same arguments and environment, run back to back
# and nothing else: bench/floor-run.cc replays them from the command's own
# run under the logging wrapper tests/e2e/git-wrapper.sh, reads through a pipe
# what git-quill reads, and makes the object reader's requests one at a time,
# each after the previous response has been read whole, as git-quill must.
# Commands that change origin get its references set back before every run,
# of git-quill and of the floor alike. Runs of the two alternate, so that a
# change in the machine's load hits both.
#
# Measured: "list --open" on origins of N series (three versions each, a
# tenth landed, a tenth closed), "status" with R reviewers on an origin of
# 1000 series, and publish, reply, land (fast-forward and merge) and close on
# that origin with 100 reviewers. Per row: medians of git-quill and of the
# floor, their ratio, the git children that git-quill started, and the peak
# resident memory of the git-quill process alone (bench/peak-rss.cc). Then
# the commands that change origin once more, with git-quill-guard as origin's
# pre-receive hook against the same origin without it, and the in-process
# micro benchmarks (bench/micro.cc). git-quill-view is measured the same way:
# "inbox" on an origin of 1000 open series with 100 reviewers, and "show" of
# a version that every reviewer noted, on that origin.
#
#   bench/run.sh [--build DIR] [--runs N] [--quick] [--out FILE]
#
# DIR is a build of the bench preset (default build/bench: "cmake --preset
# bench && cmake --build --preset bench"). --quick measures N up to 1000 with
# fewer runs, to try the script out; it writes RESULTS.md only when --out
# names it. Each run is timed by hyperfine when it is installed (apt-get
# install hyperfine), else by date(1) around it (also when
# QUILL_BENCH_NO_HYPERFINE is set).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build/bench
runs=10
quick=0
out=
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--quick] [--out FILE]" >&2; exit 2 ;;
    esac
done
counts="10 100 1000 10000"
panel="1 10 100"
if [ "$quick" = 1 ]; then
    counts="10 100 1000"
    [ "$runs" = 10 ] && runs=3
else
    out=${out:-$here/RESULTS.md}
fi
quill=$build/git-quill
guard=$build/git-quill-guard
view=$build/git-quill-view
# The program that measure() runs: git-quill, or git-quill-view for its rows.
program=$quill
for tool in "$quill" "$guard" "$view" "$build/bench/floor-run" "$build/bench/peak-rss" "$build/bench/quill_micro"; do
    [ -x "$tool" ] || { echo "missing $tool; build the bench preset first" >&2; exit 2; }
done
floor_run=$build/bench/floor-run
peak_rss=$build/bench/peak-rss
real_git=$(command -v git)

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-bench.XXXXXX")
# QUILL_BENCH_KEEP keeps the origins, clones, logs and every run's time.
if [ -n "${QUILL_BENCH_KEEP-}" ]; then echo "working in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
mkdir "$work/home" "$work/wrap"
ln -s "$root/tests/e2e/git-wrapper.sh" "$work/wrap/git"
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=Bench GIT_COMMITTER_EMAIL=bench@example.com
unset QUILL_GIT_LOG QUILL_GIT_HOOK 2>/dev/null || :
git config --global init.defaultBranch main
git config --global protocol.file.allow always
rows=$work/rows.tsv
: >"$rows"
# git-quill's own CPU time, without its children, when perf may count it.
perf=0
perf stat -x, --no-inherit -e task-clock -o /dev/null true >/dev/null 2>&1 && perf=1

say() { printf '%s\n' "$*" >&2; }

# An origin of COUNT series made by make-origin.sh (OPTIONS), whose
# references it leaves packed, and a clone of it.
make_world() {
    name=$1 count=$2
    shift 2
    git init --quiet --bare "$work/$name.git"
    "$here/make-origin.sh" "$@" "$work/$name.git" "$count"
    git clone --quiet --no-local "file://$work/$name.git" "$work/$name"
}

# Runs the program in the current directory with every git child logged to
# FILE, and the object reader's requests to $work/taps (bench/batch-tap.sh);
# the command's output is dropped.
logged() {
    file=$1
    shift
    : >"$file"
    : >"$work/taps"
    PATH="$work/wrap:$PATH" QUILL_GIT_LOG="$file" QUILL_REAL_GIT="$here/batch-tap.sh" \
        QUILL_BENCH_GIT="$real_git" QUILL_BENCH_REQUESTS="$work/taps" \
        "$program" "$@" >/dev/null
}

children() { grep -c "$(printf '\036')" "$1"; }

# What the children of a log were: "reader K" for the object reader of record
# K (counted from 0), "fetched ID" for each object ID that a fetch asked for,
# "listed K TIP" for an "ls-tree -r TIP" of record K.
children_of() {
    awk -v RS='\036\n' -F '\037' '{
        command = $5 == "-c" ? $7 : $5
        if (command == "cat-file" && $6 == "--batch") print "reader", NR - 1
        if (command == "ls-tree") print "listed", NR - 1, $NF
        if (command != "fetch") next
        for (j = 6; j <= NF && $(j - 1) != "origin"; j++) {}
        for (; j <= NF; j++) print "fetched", $j
    }' "$1"
}

# Seconds of one run of each of the two commands A and B (each one word
# list), the script PREPARE_A run untimed before A and PREPARE_B before B:
# "A B".
timed() {
    first_prepare=$1 first=$2 second_prepare=$3 second=$4
    if [ -z "${QUILL_BENCH_NO_HYPERFINE-}" ] && command -v hyperfine >/dev/null; then
        hyperfine --style none -N --runs 1 --prepare "sh $first_prepare" \
            --prepare "sh $second_prepare" --export-json "$work/run.json" "$first" "$second" >/dev/null
        sed -n 's/^ *"mean": *\([0-9.e-]*\),*$/\1/p' "$work/run.json" | tr '\n' ' '
        echo
        return
    fi
    for run in "$first_prepare	$first" "$second_prepare	$second"; do
        sh "${run%%	*}"
        start=$(date +%s%N)
        ${run#*	} >/dev/null 2>&1
        end=$(date +%s%N)
        printf '%s ' "$(awk -v t=$((end - start)) 'BEGIN { printf "%.6f", t / 1e9 }')"
    done
    echo
}

median() { sort -g "$1" | awk '{ t[NR] = $1 } END {
    printf "%.6f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# Medians in seconds of RUNS runs of the command A (a word list), the script
# PREPARE_A untimed before each, and of B after PREPARE_B, after one warm-up
# run of each. The two take turns, and which of them goes first alternates
# too, so that neither is always the one after the other. Prints "A B".
medians() {
    prepare_a=$1 a=$2 prepare_b=$3 b=$4
    : >"$work/a.times"
    : >"$work/b.times"
    i=0
    while [ "$i" -le "$runs" ]; do
        if [ $((i % 2)) = 0 ]; then
            set -- $(timed "$prepare_a" "$a" "$prepare_b" "$b")
            ta=$1 tb=$2
        else
            set -- $(timed "$prepare_b" "$b" "$prepare_a" "$a")
            ta=$2 tb=$1
        fi
        if [ "$i" -gt 0 ]; then
            echo "$ta" >>"$work/a.times"
            echo "$tb" >>"$work/b.times"
        fi
        i=$((i + 1))
    done
    paste "$work/a.times" "$work/b.times" >>"$work/all.times"
    echo "$(median "$work/a.times") $(median "$work/b.times")"
}

measure() {
    label=$1 size=$2 requests_of=$4
    printf '%s\n' "$3" >"$work/prepare.sh"
    shift 4
    say "  $label $size"
    sh "$work/prepare.sh"
    refs >"$work/refs.before"
    logged "$work/log" "$@" 2>/dev/null
    count=$(children "$work/log")
    refs >"$work/refs.quill"
    $requests_of "$work/requests"
    if [ -n "$(reader_record)" ] && [ ! -s "$work/requests" ]; then
        say "no requests for the reader of $label"
        exit 1
    fi
    sh "$work/prepare.sh"
    "$floor_run" "$work/log" "$work/requests" 2>/dev/null
    refs >"$work/refs.floor"
    # The floor must move the same references of origin as git-quill did.
    if [ "$(moved "$work/refs.quill")" != "$(moved "$work/refs.floor")" ]; then
        say "the floor of $label did not do what git-quill did"
        exit 1
    fi
    sh "$work/prepare.sh"
    "$peak_rss" "$work/peak" "$program" "$@" >/dev/null 2>&1
    peak=$(cat "$work/peak")
    cpu=-
    if [ "$perf" = 1 ]; then
        sh "$work/prepare.sh"
        perf stat -x, --no-inherit -e task-clock -o "$work/cpu" "$program" "$@" >/dev/null 2>&1
        cpu=$(awk -F, '$3 == "task-clock" { print $1 }' "$work/cpu")
    fi
    echo "$label $size" >>"$work/all.times"
    set -- $(medians "$work/prepare.sh" "$program $*" "$work/prepare.sh" \
        "$floor_run $work/log $work/requests")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$size" "$1" "$2" "$count" "$peak" "$cpu" \
        >>"$rows"
}

# origin's references, and the names of those that differ from refs.before.
refs() { git -C "$(git config --get remote.origin.url | sed 's|^file://||')" for-each-ref; }
moved() { diff "$work/refs.before" "$1" | sed -n 's/^[<>] [^ ]* [^ ]*\t//p' | sort -u; }

no_requests() { : >"$1"; }
# The number of the reader's record in the log.
reader_record() { children_of "$work/log" | awk '$1 == "reader" { print $2 }'; }

# The listing reads every fetched head, right after starting the reader.
list_requests() {
    children_of "$work/log" | awk -v k="$(reader_record)" '$1 == "fetched" { print k, $2 }' >"$1"
}

# list --open, warm: the lifecycle heads are local, as on every run but the
# first.
say "list --open"
for n in $counts; do
    make_world "list$n" "$n" -v 3 -t
    cd "$work/list$n"
    "$quill" list --open >/dev/null
    # A run at N = 10000 takes seconds: five of them do.
    all_runs=$runs
    [ "$n" -ge 10000 ] && [ "$runs" -gt 5 ] && runs=5
    measure "list --open" "N=$n" : list_requests list --open
    runs=$all_runs
    cd "$work"
done

# status of a series that every reviewer noted on every version: the reader
# reads its head, then after each reviewer's "ls-tree" the notes of that
# reviewer on the series' tags.
status_requests() {
    children_of "$work/log" >"$work/children"
    git for-each-ref --format='%(objectname)' 'refs/tags/review/s00000/' >"$work/tags"
    awk -v k="$(reader_record)" '$1 == "fetched" { print k, $2; exit }' "$work/children" >"$1"
    awk '$1 == "listed" { print $2, $3 }' "$work/children" | while read -r k tip; do
        git ls-tree -r "$tip" | awk -F '\t' -v k="$k" 'NR == FNR { keep[$1]; next }
            { key = $2; gsub("/", "", key); if (key in keep) { split($1, w, " "); print k, w[3] } }' \
            "$work/tags" -
    done >>"$1"
}
say "status"
for r in $panel; do
    make_world "status$r" 1000 -v 3 -t -r "$r"
    cd "$work/status$r"
    measure "status" "R=$r" : status_requests status s00000
    cd "$work"
done

# git-quill-view: the inbox of 1000 open series with 100 reviewers, and show
# of a series that every reviewer noted on its three versions. The reader's
# requests are the ones it made in the logged run.
tapped_requests() { cp "$work/taps" "$1"; }
say "git-quill-view"
make_world inbox 1000 -v 3 -r 100
cd "$work/inbox"
program=$view
measure "view inbox" "N=1000 R=100" : tapped_requests inbox
measure "view show" "N=1000 R=100" : tapped_requests show s00000
program=$quill
cd "$work"

# The commands that change origin, on the origin of 1000 series and 100
# reviewers. Before each run the references that the command moves are set
# back, on origin and in the clone.
say "changes on origin"
origin=$work/status100.git
cd "$work/status100"
git fetch --quiet origin "+refs/notes/reviews/r0001:refs/notes/reviews/r0001"
at() { git -C "$origin" rev-parse --verify "$1"; }
base=$(at refs/heads/main)
blob=$(printf 'trunk\n' | git hash-object -w --stdin)
tree=$({ git ls-tree "$base"; printf '100644 blob %s\tTRUNK\n' "$blob"; } | git mktree)
trunk=$(git commit-tree -p "$base" -m trunk "$tree")
git push --quiet origin "$trunk:refs/heads/trunk"
reset() {  # REF VALUE, on origin past its hooks; an empty VALUE deletes
    if [ -n "$2" ]; then echo "git -C '$origin' -c core.hooksPath=/dev/null update-ref '$1' '$2'"
    else echo "git -C '$origin' -c core.hooksPath=/dev/null update-ref -d '$1'"; fi
}
lifecycle() { reset "refs/quill/series/$1" "$(at "refs/quill/series/$1")"; }

# What sets each command's references back, read once: origin as it is now.
notes=refs/notes/reviews/r0001
publish_reset="$(lifecycle s00001); $(reset refs/tags/review/s00001/v4 ''); git tag -d review/s00001/v4 >/dev/null 2>&1 || :"
reply_reset="$(reset "$notes" "$(at "$notes")"); git update-ref $notes $(at "$notes")"
forward_reset="$(lifecycle s00004); $(reset refs/heads/main "$base")"
merge_reset="$(lifecycle s00005); $(reset refs/heads/trunk "$trunk")"
close_reset="$(lifecycle s00002)"
# Runs MEASURE (a function: LABEL SIZE PREPARE ARGS...) for each command.
changes() {
    $1 publish "N=1000 R=100" "$publish_reset" publish s00001 -m v4
    $1 reply "N=1000 R=100" "$reply_reset" reply s00006/v3 --as r0001 -m Verdict:approve
    $1 "land (fast-forward)" "N=1000 R=100" "$forward_reset" land s00004/v3 --into main
    $1 "land (merge)" "N=1000 R=100" "$merge_reset" land s00005/v3 --into trunk
    $1 close "N=1000 R=100" "$close_reset" close s00002/v3 -m superseded
}
against_floor() {
    label=$1 size=$2 prepare=$3
    shift 3
    measure "$label" "$size" "$prepare" no_requests "$@"
}
changes against_floor

# The same commands against origin with the guard as its pre-receive and
# reference-transaction hooks, as an administrator installs it (symlinks),
# with every rule on: the pusher's name in QUILL_USER, r0001 the maintainer.
# Against the same origin without the hooks, runs in turn. Also counted: the
# git children that the guard starts for the command's push, from git's
# trace2 events of one run (the processes whose parent is one of the hooks).
say "with the guard"
guard_on() {  # ORIGIN
    git -C "$1" config quill.guard.identityVariable QUILL_USER
    git -C "$1" config quill.guard.maintainer r0001
    hooks="$1/hooks/pre-receive $1/hooks/reference-transaction"
}
guard_on "$origin"
export QUILL_USER=r0001
# The git children of origin's pre-receive hook in a trace2 event file, one
# line each: the arguments after "git" and its leading "-c" settings, object
# IDs shown as ID. trace2's "cmd_ancestry" names a process's parents, nearest
# first.
hook_children() {
    awk '{
        match($0, /"sid":"[^"]*"/)
        sid = substr($0, RSTART + 7, RLENGTH - 8)
        if ($0 ~ /"event":"start"/) {
            a = $0
            sub(/.*"argv":\[/, "", a)
            sub(/\]\}$/, "", a)
            gsub(/"/, "", a)
            gsub(/\\\\/, "\\", a)
            n = split(a, w, ",")
            line = ""
            for (first = 2; w[first] == "-c"; first += 2) {}
            for (i = first; i <= n; i++) {
                if (w[i] ~ /^[0-9a-f]+$/ && length(w[i]) >= 40) w[i] = "ID"
                line = line (i > first ? " " : "") w[i]
            }
            argv[sid] = line
        }
        if ($0 ~ /"event":"cmd_ancestry"/ && $0 ~ /"ancestry":\["(pre-receive|reference-trans)/)
            hooked[sid] = 1
    } END { for (s in hooked) print argv[s] }' "$1"
}
# Runs git-quill (ARGS), which must succeed.
succeeds() {
    "$quill" "$@" >/dev/null 2>"$work/err" || {
        say "git-quill $* failed:"
        cat "$work/err" >&2
        exit 1
    }
}
# Seconds that the hooks took, all their runs together, as git saw them, in a
# trace2 event file: a "child_exit" matches its "child_start" by process and
# child ID.
hook_seconds() {
    awk '/"event":"child_(start|exit)"/ {
        match($0, /"sid":"[^"]*"/)
        key = substr($0, RSTART, RLENGTH)
        match($0, /"child_id":[0-9]+/)
        key = key substr($0, RSTART, RLENGTH)
        if ($0 ~ /"hook_name":"(pre-receive|reference-transaction)"/) hook[key] = 1
        if ($0 ~ /"event":"child_exit"/ && key in hook) {
            match($0, /"t_rel":[0-9.e-]+/)
            sum += substr($0, RSTART + 8, RLENGTH - 8)
        }
    } END { printf "%.6f\n", sum }' "$1"
}
guarded() {
    label=$1 size=$2
    printf '%s\nrm -f %s\n' "$3" "$hooks" >"$work/unguarded.sh"
    : >"$work/guarded.sh"
    printf '%s\n' "$3" >>"$work/guarded.sh"
    for hook in $hooks; do printf 'ln -sf %s %s\n' "$guard" "$hook" >>"$work/guarded.sh"; done
    shift 3
    say "  $label $size"
    sh "$work/unguarded.sh"
    refs >"$work/refs.before"
    succeeds "$@"
    refs >"$work/refs.unguarded"
    sh "$work/guarded.sh"
    rm -f "$work/trace"
    GIT_TRACE2_EVENT="$work/trace" succeeds "$@"
    refs >"$work/refs.guarded"
    if [ "$(moved "$work/refs.unguarded")" != "$(moved "$work/refs.guarded")" ]; then
        say "$label moved other references with the guard"
        exit 1
    fi
    hook_children "$work/trace" >"$work/guard.children"
    count=$(wc -l <"$work/guard.children")
    took=$(hook_seconds "$work/trace")
    kinds=$(sort "$work/guard.children" | uniq -c |
        awk '{ n = $1; sub(/^ *[0-9]+ /, ""); printf "%s%d x `%s`", sep, n, $0; sep = ", " }')
    echo "$label $size (guarded)" >>"$work/all.times"
    set -- $(medians "$work/unguarded.sh" "$quill $*" "$work/guarded.sh" "$quill $*")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$size" "$1" "$2" "$count" "$took" "$kinds" \
        >>"$work/guarded.tsv"
}
: >"$work/guarded.tsv"
changes guarded
rm -f $hooks
# The connectivity check of the pre-receive hook walks from every reference
# of origin: once more on an origin of ten times the series.
if [ "$quick" = 0 ]; then
    say "with the guard, N=10000"
    cd "$work"
    make_world guard10000 10000 -v 3 -t -r 100
    cd "$work/guard10000"
    origin=$work/guard10000.git
    guard_on "$origin"
    guarded publish "N=10000 R=100" \
        "$(lifecycle s00001); $(reset refs/tags/review/s00001/v4 ''); git tag -d review/s00001/v4 >/dev/null 2>&1 || :" \
        publish s00001 -m v4
    rm -f $hooks
fi
unset QUILL_USER
cd "$work"

say "micro benchmarks"
"$build/bench/quill_micro" --benchmark_out="$work/micro.csv" --benchmark_out_format=csv \
    >"$work/micro.txt" 2>&1

# The report.
row() { awk -F '\t' -v l="$1" -v s="$2" '$1 == l && $2 == s' "$rows"; }
field() { row "$1" "$2" | cut -f "$3"; }
ratio() { row "$1" "$2" | awk -F '\t' '{ printf "%.2f", $3 / $4 }'; }
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { if [ "$1" = 1 ]; then echo met; else echo "**missed**"; fi; }
# "N=A..B: c / w / f ms" for each step between the SIZES of COMMAND.
marginal() {
    command=$1 letter=$2 previous=
    for size in $3; do
        if [ -n "$previous" ]; then
            row "$command" "$letter=$previous" >"$work/a"
            row "$command" "$letter=$size" >"$work/b"
            paste "$work/a" "$work/b" | awk -F '\t' -v l="$letter" -v a="$previous" -v b="$size" '{
                n = b - a
                cpu = $7 == "-" || $14 == "-" ? "-" : sprintf("%.3f", ($14 - $7) / n)
                printf "%s%s=%s..%s: %s / %.3f / %.3f ms", sep, l, a, b, cpu,
                    ($10 - $3) * 1000 / n, ($11 - $4) * 1000 / n
            }'
            printf ', '
        fi
        previous=$size
    done | sed 's/, $//'
}
targets() {
    within=1 list=""
    for r in "list --open	N=1000" "status	R=100" "publish	N=1000 R=100" "reply	N=1000 R=100" \
        "land (fast-forward)	N=1000 R=100" "land (merge)	N=1000 R=100" "close	N=1000 R=100"; do
        label=${r%%	*} size=${r#*	}
        x=$(ratio "$label" "$size")
        [ -n "$x" ] || continue
        list="$list, $label $x"
        awk -v x="$x" 'BEGIN { exit !(x > 1.10) }' && within=0
    done
    echo "- Within 1.10 of the floor at N = 1000 and R = 100: $(verdict $within) (${list#, })."
    inbox=$(ratio "view inbox" "N=1000 R=100") show=$(ratio "view show" "N=1000 R=100")
    echo "- git-quill-view inbox within 1.10 of the floor at 1000 open series and 100 reviewers:"
    echo "  $(verdict "$(awk -v x="$inbox" 'BEGIN { print (x <= 1.10) }')") ($inbox); show of a version"
    echo "  within 1.15: $(verdict "$(awk -v x="$show" 'BEGIN { print (x <= 1.15) }')") ($show)."
    exact=1 list=""
    for n in $counts; do
        got=$(field "list --open" "N=$n" 5)
        want=$((2 + (n + 255) / 256))
        list="$list, N=$n $got of $want"
        [ "$got" = "$want" ] || exact=0
    done
    for r in $panel; do
        got=$(field status "R=$r" 5)
        want=$((r + 4))
        list="$list, R=$r $got of $want"
        [ "$got" = "$want" ] || exact=0
    done
    echo "- Children exactly the set the command must start: $(verdict $exact) (list: one"
    echo "  ls-remote, one fetch per 256 heads, one reader; status: the name check, one ls-remote,"
    echo "  one fetch, one reader, one ls-tree per reviewer; ${list#, })."
    echo "- Cost linear in N and R: the cost of each further series (list) and reviewer"
    echo "  (status) between two sizes, as git-quill's own CPU / git-quill's wall time / the"
    echo "  floor's wall time: $(marginal "list --open" N "$counts"); $(marginal status R "$panel")."
    last=${counts##* } rest=${counts% *}
    before=${rest##* } rest=${rest% *}
    first=${rest##* }
    growth=$(awk -v a="$(field "list --open" "N=$first" 3)" -v b="$(field "list --open" "N=$before" 3)" \
        -v c="$(field "list --open" "N=$last" 3)" -v n1="$first" -v n2="$before" -v n3="$last" \
        'BEGIN { printf "%.1f", ((c - b) / (n3 - n2)) / ((b - a) / (n2 - n1)) }')
    # git-quill's own CPU per further series from N=100 on, and per reviewer.
    flat=$(for steps in "$(marginal "list --open" N "${counts#* }")" "$(marginal status R "$panel")"; do
        echo "$steps" | tr ',' '\n' | awk -F '[:/]' '$2 + 0 > 0 {
            c = $2 + 0; if (!n++ || c < lo) lo = c; if (c > hi) hi = c }
            END { print (n > 0 && hi <= 2 * lo) }'
    done | awk '{ all = all && $1 } BEGIN { all = 1 } END { print all }')
    wall=$(awk -v g="$growth" 'BEGIN { print (g <= 2) }')
    echo "  In git-quill's own work: $(verdict "$flat") (its CPU per further series from N=100"
    echo "  on, and per further reviewer, within a factor of 2). In wall time: $(verdict "$wall"):"
    echo "  a further series of the listing costs $growth times as much from N=$before on as below,"
    echo "  for git-quill and its floor alike, in git itself (bench/README.md)."
    catalog=$(awk -F, '$1 ~ /Catalog100k/ { print $3 }' "$work/micro.csv")
    list="" within=1 larger=""
    while IFS="$(printf '\t')" read -r label size plain with count took kinds; do
        x=$(quotient "$with" "$plain")
        if [ "$size" != "N=1000 R=100" ]; then
            larger="$larger, $label $size $x"
            continue
        fi
        list="$list, $label $x"
        awk -v x="$x" 'BEGIN { exit !(x > 1.20) }' && within=0
    done <"$work/guarded.tsv"
    echo "- With the guard within 1.2 times the time without it, at N = 1000 and R = 100:"
    echo "  $(verdict $within) (${list#, }); on a larger origin: ${larger#, }."
    echo "- Catalog of 100000 references under 50 ms: $(verdict "$(awk -v t="$catalog" \
        'BEGIN { print (t < 50) }')") ($(printf '%.1f' "$catalog") ms)."
    peak=$(field "list --open" "N=$last" 6)
    echo "- Peak memory of git-quill under 32 MB at N = $last: $(verdict "$(awk -v k="$peak" \
        'BEGIN { print (k < 32768) }')") ($(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MB)."
}
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
{
    echo "# git-quill against its floor"
    echo
    echo "Written by \`bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'). The floor of a command is"
    echo "the git children that git-quill started for it, replayed back to back with nothing"
    echo "else (the object reader's requests one at a time, as git-quill makes them); see"
    echo "bench/README.md."
    echo
    echo "| command | size | git-quill median | floor median | ratio | git children | peak RSS of git-quill | CPU of git-quill |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|"
    while IFS="$(printf '\t')" read -r label size q f count peak cpu; do
        printf '| %s | %s | %s ms | %s ms | %s | %s | %s MB | %s |\n' "$label" "$size" "$(ms "$q")" \
            "$(ms "$f")" "$(quotient "$q" "$f")" "$count" \
            "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
            "$(awk -v c="$cpu" 'BEGIN { if (c == "-") print "-"; else printf "%.1f ms", c }')"
    done <"$rows"
    echo
    echo "Medians of $runs runs after one warm-up run, runs of git-quill and of the floor in"
    echo "turn, each timed by $(if [ -z "${QUILL_BENCH_NO_HYPERFINE-}" ] &&
        command -v hyperfine >/dev/null; then hyperfine --version; else echo "date(1)"; fi)."
    echo "Series have three versions each; a tenth are landed and a tenth closed."
    echo "\`list --open\` runs warm (the lifecycle heads are already local). \`status\` reads a"
    echo "series that every reviewer noted on all three versions, on an origin of 1000 series"
    echo "where each reviewer noted every tenth series. \`view inbox\` is git-quill-view's inbox"
    echo "of an origin of 1000 open series and 100 reviewers, cold in its first run only;"
    echo "\`view show\` shows s00000/v3 there, which every reviewer noted, with its range-diff"
    echo "from v2. For these two rows the git-quill columns are git-quill-view's."
    echo
    echo "The last column is the CPU time of the git-quill process alone, without its"
    echo "children (perf stat --no-inherit), from one run."
    echo
    echo "## With the guard"
    echo
    echo "| command | size | without the guard | with the guard | ratio | git children of the guard | time in the guard |"
    echo "|---|---|---:|---:|---:|---:|---:|"
    while IFS="$(printf '\t')" read -r label size plain with count took kinds; do
        printf '| %s | %s | %s ms | %s ms | %s | %s | %s ms |\n' "$label" "$size" "$(ms "$plain")" \
            "$(ms "$with")" "$(quotient "$with" "$plain")" \
            "$count" "$(ms "$took")"
    done <"$work/guarded.tsv"
    echo
    echo "The same commands on the same origin, with and without \`hooks/pre-receive\` and"
    echo "\`hooks/reference-transaction\` symlinks to git-quill-guard, runs of the two in turn,"
    echo "medians of $runs runs after one warm-up"
    echo "run. Every rule is on: \`quill.guard.identityVariable\` names QUILL_USER, which holds"
    echo "the maintainer r0001 (\`quill.guard.maintainer\`). The guard's git children of each"
    echo "push and the time that the hooks took (from start to exit, as receive-pack saw"
    echo "them: the pre-receive run and the reference transaction's three), from git's trace2"
    echo "events of one run (the children: processes whose parent is one of the hooks):"
    echo
    while IFS="$(printf '\t')" read -r label size plain with count took kinds; do
        echo "- $label: $kinds"
    done <"$work/guarded.tsv"
    echo
    echo "## Targets"
    echo
    targets
    echo
    echo "## In-process work (Google Benchmark)"
    echo
    echo '```'
    grep -E '^(Benchmark|Catalog|Decode|Framing|-)' "$work/micro.txt"
    echo '```'
    echo
    echo "## Machine"
    echo
    echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) processors"
    echo "- memory: $(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
    echo "- system: $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
    echo "- $(git --version)"
    echo "- $(c++ --version | head -n 1)"
} >"$work/RESULTS.md"
cat "$work/RESULTS.md"
if [ -n "$out" ]; then cp "$work/RESULTS.md" "$out"; fi
