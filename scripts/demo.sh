#!/bin/sh
# A whole review cycle with the just-built git-quill, against a throwaway
# origin in a temporary directory: an author publishes, a reviewer reviews
# in the editor (a script stands in for it) and another replies, the author
# answers on the line and publishes v2, the reviewer looks at it since their
# last review, with the comment carried, and at the inbox, both approve, and
# a maintainer checks the status and lands it. Prints every command and its output. Touches none of your
# repositories or configuration (own HOME, no system configuration) and
# removes everything afterwards, unless --keep is given.
# Usage: scripts/demo.sh [--keep] [BUILD_DIR]   (default: build/default)
set -eu

keep=no
if [ "${1-}" = "--keep" ]; then
    keep=yes
    shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
if [ ! -x "$build/git-quill" ]; then
    echo "demo: no git-quill in $build; build it first (cmake --build --preset default)" >&2
    exit 1
fi
build=$(cd "$build" && pwd)
PATH="$build:$PATH"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/git-quill-demo.XXXXXX")
if [ "$keep" = yes ]; then
    trap 'echo; echo "demo: kept in $tmp"' EXIT
else
    trap 'rm -rf "$tmp"' EXIT
fi
trap 'exit 1' INT TERM HUP

# A world of its own: nothing of the user's git set-up takes part.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_NAMESPACE \
    GIT_ALTERNATE_OBJECT_DIRECTORIES GIT_CEILING_DIRECTORIES GIT_CONFIG_PARAMETERS \
    GIT_CONFIG_COUNT GIT_CONFIG GIT_CONFIG_GLOBAL GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL \
    GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL XDG_CONFIG_HOME
HOME="$tmp/home"
GIT_CONFIG_NOSYSTEM=1
GIT_EDITOR=:
GIT_PAGER=cat
GIT_TERMINAL_PROMPT=0
LC_ALL=C
export HOME GIT_CONFIG_NOSYSTEM GIT_EDITOR GIT_PAGER GIT_TERMINAL_PROMPT LC_ALL
mkdir -p "$HOME"
git config --global init.defaultBranch main
git config --global advice.detachedHead false

# Prints an argument quoted for a shell when it needs it.
quote() {
    case $1 in
    *[!A-Za-z0-9_./:=@%+-]* | '') printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
    esac
}

# as WHO COMMAND...: shows "[WHO] $ COMMAND" and runs it in WHO's clone.
as() {
    who=$1
    shift
    line=""
    for arg in "$@"; do line="$line $(quote "$arg")"; done
    printf '\n[%s] $%s\n' "$who" "$line"
    (cd "$tmp/$who" && "$@") 2>&1
}

say() { printf '\n# %s\n' "$*"; }

# write WHO FILE TEXT: shows and does "echo TEXT > FILE" in WHO's clone.
write() {
    printf '\n[%s] $ echo %s > %s\n' "$1" "$(quote "$3")" "$2"
    printf '%s\n' "$3" >"$tmp/$1/$2"
}

say "Using $(command -v git-quill)."
say "origin is a bare repository in $tmp; ada writes, qa and lee review, lee lands."
git init -q --bare "$tmp/origin.git"
git init -q "$tmp/ada"
git -C "$tmp/ada" remote add origin "$tmp/origin.git"
echo "hello" >"$tmp/ada/greeting.txt"
git -C "$tmp/ada" add greeting.txt
git -C "$tmp/ada" -c user.name="Ada Author" -c user.email=ada@example.org commit -q -m "Start"
git -C "$tmp/ada" push -q origin main
for who in qa lee; do git clone -q "$tmp/origin.git" "$tmp/$who"; done
git -C "$tmp/ada" config user.name "Ada Author"
git -C "$tmp/ada" config user.email ada@example.org
git -C "$tmp/qa" config user.name "Quinn QA"
git -C "$tmp/qa" config user.email qa@example.org
git -C "$tmp/lee" config user.name "Lee Lead"
git -C "$tmp/lee" config user.email lee@example.org

# qa's editor, played by a script: it shows the file it was given, then
# writes what qa would type under two of its quoted lines.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/qa-types" <<'EOF'
#!/bin/sh
echo "---- the editor opens $1:"
cat "$1"
awk '{ print }
     $0 == "> Greet the world" { print "Short and to the point." }
     $0 == "> +Have a nice day." { print "Which day? Say \"every day\", or name it." }
     END { print ""; print "Verdict: rework" }' "$1" >"$1.typed" && mv "$1.typed" "$1"
echo "---- qa writes, and saves:"
grep -v '^>' "$1"
echo "----"
EOF
chmod +x "$tmp/bin/qa-types"
PATH="$tmp/bin:$PATH"

say "ada publishes a change as version 1 of the series greeting, and a second series."
as ada git switch -q -c greeting
write ada greeting.txt "hello, world
Have a nice day."
as ada git commit -q -a -m "Greet the world"
as ada git quill publish greeting -m "Greet the world"
as ada git switch -q -c docs main
write ada README "Run greeting.txt through cat."
as ada git add README
as ada git commit -q -m "Document the greeting"
as ada git quill publish docs -m "A README"
as ada git switch -q greeting

say "qa reviews v1 in the editor (qa-types stands in for it): under a diff line, a comment on it."
as qa env GIT_EDITOR=qa-types git quill-view review greeting --as qa
say "lee opens v1 in a worktree of its own and approves it."
as lee git quill open greeting/v1 ../lee-greeting-v1
as lee cat ../lee-greeting-v1/greeting.txt
as lee git quill reply greeting/v1 --as lee -m "Reads well.

Verdict: approve"

say "ada reads the reviews, qa's comment under its line, and answers it there."
as ada git quill-view show greeting --line-numbers
# Reading takes ada a moment: replies are dated to the second.
sleep 1
as ada git quill reply greeting/v1 --as ada -m "greeting.txt:2: Every day; it stays."

say "ada publishes version 2; the line qa asked about is still there."
write ada greeting.txt "Hello, world!
Have a nice day."
as ada git commit -q -a --amend -m "Greet the world loudly"
as ada git quill publish greeting -m "Louder, as asked"

say "qa looks at v2 since qa's own review (its comment carried to v2, with ada's answer)"
as qa git quill-view show greeting --for qa
say "and at what waits for qa; both reviewers approve v2."
as qa git quill-view inbox --reviewer qa
as qa git quill reply greeting/v2 --as qa -m "Verdict: approve"
as lee git quill reply greeting/v2 --as lee -m "Verdict: approve"

say "lee checks the series and the open ones, lands v2 into main, and closes docs."
as lee git quill status greeting
as lee git quill list --open
as lee git quill land greeting/v2 --into main
as lee git quill list --open
as lee git quill close docs/v1 -m "Folded into the greeting itself"
as lee git quill-view inbox --all
as lee git quill status greeting
as lee git fetch -q origin
as lee git log --oneline -2 origin/main

say "Done: the whole cycle ran against $tmp/origin.git."
