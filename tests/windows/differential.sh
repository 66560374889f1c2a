#!/bin/bash
# Runs one scenario (a bash file of steps, see below) twice in the same
# directory: with the Linux git-quill and Linux git, the oracle, then with
# git-quill.exe and a Windows git.exe under wine. git-quill-view is taken
# from beside each git-quill. The transcripts (stdout,
# stderr and status of every recorded step) must be equal byte for byte,
# once the drive prefix that git.exe gives the paths it prints ("Z:/") is
# taken off.
# Usage: differential.sh SCENARIO ORACLE QUILL_EXE GIT_EXE WINE_RUN WINEPREFIX GATE_EXE
# QUILL_TRANSCRIPTS=DIR keeps the transcripts there. Exit status 77: the
# oracle or git.exe has not been built (see require_built in windows-lib.sh).
#
# Steps a scenario uses; CLONE is a directory under the scenario's root, and
# every run in it has the identity of a user named after it:
#   clone CLONE             clone origin (made empty at the start)
#   seed CLONE              clone it, and push a first commit to main
#   g CLONE ARGS...         git, for setting up: must succeed, not recorded
#   show CLONE ARGS...      git, recorded
#   q CLONE ARGS...         git-quill, recorded
#   v CLONE ARGS...         git-quill-view, recorded
#   race CLONE CLONE ARGS...  git-quill in both clones at once, both pushes
#                           held at origin until both arrived; the two records
#                           in sorted order, each with the clone's tags
#   pick LINUX WINDOWS      prints the text that the running pair takes
# The variable ROOT holds the scenario's directory; REPORTER names a program
# that prints each of its arguments as "arg HEX" and changes nothing: a
# script for Linux, echo_args.exe (built beside GATE_EXE) for Windows.
set -u
[ $# -eq 7 ] || { echo "usage: $0 SCENARIO ORACLE QUILL_EXE GIT_EXE WINE_RUN WINEPREFIX GATE_EXE" >&2; exit 2; }
for arg in "$@"; do absolute+=("$(realpath -m -- "$arg")"); done
set -- "${absolute[@]}"
scenario=$1 oracle=$2 quill_exe=$3 git_exe=$4 wine_run=$5 wine_prefix=$6 gate_exe=$7
. "$(dirname "$0")/windows-lib.sh"
view_oracle="$(dirname "$oracle")/git-quill-view"
view_exe="$(dirname "$quill_exe")/git-quill-view.exe"
require_built "$oracle" "$git_exe" "$view_oracle" "$view_exe"
base=$tmp
ROOT="$base/root"
export GIT_CONFIG_GLOBAL="$ROOT/home/.gitconfig" HOME="$ROOT/home"
export TZ=UTC GIT_AUTHOR_DATE="1700000000 +0000" GIT_COMMITTER_DATE="1700000000 +0000"
WINEPATH=$(windows_path "$(dirname "$git_exe")")
export WINEPATH

step=0 broken=0
out="" side=""
pair_git() {
    if [ "$pair" = linux ]; then git "$@"; else win "$git_exe" "$@"; fi
}
pair_quill() {
    if [ "$pair" = linux ]; then "$oracle" "$@"; else win "$quill_exe" "$@"; fi
}
pair_view() {
    if [ "$pair" = linux ]; then "$view_oracle" "$@"; else win "$view_exe" "$@"; fi
}
pick() { if [ "$pair" = linux ]; then printf '%s' "$1"; else printf '%s' "$2"; fi; }
in_clone() {
    local clone=$1 user
    shift
    user=$(basename "$clone")
    (
        cd "$ROOT/$clone" || exit 1
        export GIT_AUTHOR_NAME="$user" GIT_AUTHOR_EMAIL="$user@example.com"
        export GIT_COMMITTER_NAME="$user" GIT_COMMITTER_EMAIL="$user@example.com"
        "$@"
    )
}
# Counts a step and keeps its command line, for the reader of a failure.
note_step() {
    local label=$1
    shift
    step=$((step + 1))
    printf '%s %s:' "$step" "$label" >>"$side"
    printf ' %q' "$@" >>"$side"
    printf '\n' >>"$side"
}
# One record: the step, what it wrote and how it ended.
record() {
    local clone=$1 what=$2 status=$3 stdout=$4 stderr=$5
    printf '== %s %s: %s\nstatus %s\n-- stdout\n' "$step" "$clone" "$what" "$status"
    cat "$stdout"
    printf '\n-- stderr\n'
    cat "$stderr"
    printf '\n'
}
run_recorded() {
    local kind=$1 label=$2 clone=$3
    shift 3
    note_step "$clone" "$@"
    in_clone "$clone" "$kind" "$@" >"$base/stdout" 2>"$base/stderr"
    record "$clone" "$label ${1:-}" $? "$base/stdout" "$base/stderr" >>"$out"
}
q() { run_recorded pair_quill quill "$@"; }
v() { run_recorded pair_view quill-view "$@"; }
show() { run_recorded pair_git git "$@"; }
g() {
    local clone=$1
    shift
    if ! in_clone "$clone" pair_git "$@" >"$base/setup" 2>&1; then
        printf 'setup failed in %s (%s): git %s\n' "$clone" "$pair" "$*"
        cat "$base/setup"
        broken=1
    fi
}
clone() {
    mkdir -p "$ROOT/$1"
    (cd "$ROOT" && pair_git clone -q origin.git "$1" 2>&1) >"$base/setup" || {
        printf 'clone %s failed (%s)\n' "$1" "$pair"
        cat "$base/setup"
        broken=1
    }
}
seed() {
    clone "$1"
    printf 'one\n' >"$ROOT/$1/a.txt"
    printf 'base\n' >"$ROOT/$1/b.txt"
    g "$1" add a.txt b.txt
    g "$1" commit -q -m "root"
    g "$1" push -q origin HEAD:main
}
race() {
    local a=$1 b=$2 c
    shift 2
    note_step "race $a $b" "$@"
    if [ "$pair" = linux ]; then
        # gate.cc for Linux git.
        cat >"$ROOT/origin.git/hooks/pre-receive" <<'HOOK'
#!/bin/sh
cat >/dev/null
await() {
    n=0
    while [ ! -d "$1" ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n + 1)); done
}
if mkdir gate-first 2>/dev/null; then await gate-second; else mkdir gate-second; await gate-done; fi
HOOK
        printf '#!/bin/sh\ncat >/dev/null\nmkdir -p gate-done\n' >"$ROOT/origin.git/hooks/post-receive"
        chmod +x "$ROOT/origin.git/hooks/pre-receive" "$ROOT/origin.git/hooks/post-receive"
    else
        cp "$gate_exe" "$ROOT/origin.git/hooks/pre-receive.exe"
        cp "$gate_exe" "$ROOT/origin.git/hooks/post-receive.exe"
    fi
    local pid status_a status_b
    in_clone "$a" pair_quill "$@" >"$base/a.stdout" 2>"$base/a.stderr" &
    pid=$!
    in_clone "$b" pair_quill "$@" >"$base/b.stdout" 2>"$base/b.stderr"
    status_b=$?
    wait "$pid"
    status_a=$?
    rm -rf "$ROOT"/origin.git/hooks/p*-receive* "$ROOT"/origin.git/gate-*
    record race "quill $1" "$status_a" "$base/a.stdout" "$base/a.stderr" >"$base/a.record"
    record race "quill $1" "$status_b" "$base/b.stdout" "$base/b.stderr" >"$base/b.record"
    printf -- '-- tags\n' | tee -a "$base/a.record" >>"$base/b.record"
    in_clone "$a" pair_git tag -l >>"$base/a.record" 2>&1
    in_clone "$b" pair_git tag -l >>"$base/b.record" 2>&1
    if [[ "$(cat "$base/a.record")" < "$(cat "$base/b.record")" ]]; then
        cat "$base/a.record" "$base/b.record" >>"$out"
    else
        cat "$base/b.record" "$base/a.record" >>"$out"
    fi
}

run_pair() {
    pair=$1 out="$base/$1.transcript" side="$base/$1.steps" step=0
    rm -rf "$ROOT"
    mkdir -p "$ROOT/home"
    if [ "$pair" = linux ]; then
        REPORTER="$base/reporter"
        printf '#!/bin/sh\nfor a in "$@"; do printf "arg %%s\\n" "$(printf %%s "$a" | od -An -tx1 | tr -d " \\n")"; done\n' >"$REPORTER"
        chmod +x "$REPORTER"
    else
        # Forward slashes: a backslash would send git's rule for a command to the shell.
        REPORTER="Z:$(dirname "$gate_exe")/echo_args.exe"
    fi
    : >"$out"
    : >"$side"
    # Under wine git.exe's restricted handle list for its children fails now
    # and then (error 1359); git then falls back and warns on stderr, which
    # Git for Windows on Windows does not. Linux git ignores the key.
    printf '[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n[core]\n\trestrictInheritedHandles = false\n' >"$GIT_CONFIG_GLOBAL"
    (cd "$ROOT" && pair_git init -q --bare origin.git)
    # shellcheck source=/dev/null
    . "$scenario"
    sed -i 's#\(^\|[^A-Za-z0-9]\)Z:/#\1/#g' "$out"
}

run_pair linux
start_wine_session
run_pair windows
if [ -n "${QUILL_TRANSCRIPTS:-}" ]; then
    mkdir -p "$QUILL_TRANSCRIPTS"
    cp "$base"/*.transcript "$base"/*.steps "$QUILL_TRANSCRIPTS"
fi
[ "$broken" -eq 0 ] || exit 1
if cmp -s "$base/linux.transcript" "$base/windows.transcript"; then
    echo "same transcript, $step steps"
    exit 0
fi
echo "The transcripts differ (- Linux, + Windows); the steps:"
cat "$base/windows.steps"
diff -u "$base/linux.transcript" "$base/windows.transcript"
exit 1
