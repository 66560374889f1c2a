#!/bin/bash
# The zsh completion function, autoloaded as zsh does from $fpath and called
# with words/CURRENT/PREFIX set as zsh's _git sets them for "git quill ...".
# zsh's completion builtins are replaced by stand-ins that print what would
# be offered, so no terminal is needed.
# Usage: completion_zsh_test.sh SOURCE_DIR
src=$(cd "$1" && pwd)
if ! command -v zsh >/dev/null; then
	echo "SKIP: zsh is not installed"
	exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
export GIT_AUTHOR_NAME=A GIT_AUTHOR_EMAIL=a@example.org
export GIT_COMMITTER_NAME=A GIT_COMMITTER_EMAIL=a@example.org
unset GIT_DIR GIT_WORK_TREE XDG_CONFIG_HOME
mkdir -p "$HOME"

repo="$tmp/repo"
git init -q -b main "$repo"
cd "$repo" || exit 1
git commit -q --allow-empty -m one
git branch feature
for ref in refs/tags/review/topic/v1 refs/tags/review/topic/v2 refs/tags/review/docs/v1 \
	refs/notes/reviews/qa refs/notes/reviews/lead \
	refs/remotes/origin/main refs/remotes/origin/release; do
	git update-ref "$ref" HEAD
done
git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main

SRC="$src" zsh -f <<'EOF'
fpath=($SRC/contrib/completion $fpath)
autoload -Uz _git-quill _git-quill-view _git-quill-ci

# Stand-ins for the completion system: print the offered words, one a line.
compadd() {
  local -a out
  while (( $# )); do
    case $1 in
      (-a) shift; out+=(${(P)1}) ;;
      (--) shift; out+=("$@"); break ;;
      (-*) ;;
      (*) out+=($1) ;;
    esac
    shift
  done
  (( $#out )) && print -l -- $out
  return 0
}
_wanted() { shift 3; "$@" }
_describe() { local name=$@[-1]; print -l -- ${${(P)name}%%:*} }
_message() { print -- "(message: $*)" }
_files() { print -- "(files $*)" }

integer failures=0
# check LINE EXPECTED... : LINE as zsh's _git hands it over, the last word
# being the one completed (a trailing space starts an empty one).
check() {
  local line=$1; shift
  local -a words
  words=(${(z)line})
  [[ $line == *' ' ]] && words+=('')
  local CURRENT=$#words PREFIX=$words[-1]
  local got want
  local fn=_git-quill
  [[ $words[1] == *quill-view ]] && fn=_git-quill-view
  [[ $words[1] == *quill-ci ]] && fn=_git-quill-ci
  got=$($fn | sort | grep -- "^${(b)PREFIX}\|^(")
  want=$(print -l -- "$@" | sed '/^$/d' | sort)
  if [[ $got != $want ]]; then
    print -- "FAIL: '$line'"
    print -- "  expected: ${(f)want}"
    print -- "  got:      ${(f)got}"
    (( failures++ ))
  fi
}

check 'quill ' publish open reply list status land close
check 'quill -' -h --help
check 'quill publish ' docs topic
check 'quill publish topic ' -m
check 'quill publish topic -m ' '(message: message)'
check 'quill open ' docs/v1 topic/v1 topic/v2
check 'quill open topic/v2 ' '(files -/)'
check 'quill reply topic/v2 ' --as
check 'quill reply topic/v2 --as ' lead qa
check 'quill reply topic/v2 --as qa ' -m
check 'quill list ' --open
check 'quill list --open ' '(message: no more arguments)'
check 'quill status ' docs topic
check 'quill land ' docs/v1 topic/v1 topic/v2
check 'quill land topic/v2 ' --into
check 'quill land topic/v2 --into ' feature main release
check 'quill land topic/v2 --into main ' --record-only
check 'quill land topic/v2 --into main --record-only ' --commit
check 'quill land topic/v2 --into main --commit '
check 'quill land topic/v2 --into main --record-only --commit ' '(message: full commit object ID)'
check 'quill close ' docs/v1 topic/v1 topic/v2
check 'quill close docs/v1 ' -m
check 'quill close docs/v1 -m ' '(message: reason)'
# As the command git-quill (#compdef git-quill).
check 'git-quill ' publish open reply list status land close
check 'git-quill land topic/v2 --into ' feature main release

check 'quill-view ' show inbox review html notify
check 'quill-view -' -h --help
check 'quill-view show ' docs topic docs/v1 topic/v1 topic/v2
check 'quill-view show topic ' --since --base --line-numbers --json --color --no-color
check 'quill-view show topic/v2 --since ' v1 v2
check 'quill-view show topic --json --color ' --since --base --line-numbers
check 'quill-view show topic --base ' feature main release
check 'quill-view inbox ' --reviewer --tagger --all --json --color --no-color
check 'quill-view review ' docs topic docs/v1 topic/v1 topic/v2
check 'quill-view review topic ' --as
check 'quill-view review topic --as ' lead qa
check 'quill-view html site ' --here --base --detach
check 'quill-view html site --base ' feature main release
check 'quill-view notify ' --deliver
check 'quill-view inbox --reviewer ' lead qa
check 'quill-view inbox --tagger ' '(message: tagger name)'
check 'git-quill-view inbox --all ' --reviewer --tagger --json --color --no-color
check 'quill-ci ' --as --once --every --timeout -- -h --help
check 'quill-ci --as ' lead qa
check 'quill-ci --as qa --once ' --timeout --
check 'git-quill-ci --as qa --every 60 ' --timeout --
check 'quill-ci --as qa --timeout ' '(message: duration (30m, 90s, 2h))'

(( failures )) && { print -- "$failures failure(s)"; exit 1 }
print -- "zsh completion: ok"
EOF
