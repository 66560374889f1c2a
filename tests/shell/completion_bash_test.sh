#!/bin/bash
# The bash completion as bash runs it: git's completion script and ours
# sourced, COMP_WORDS/COMP_CWORD/COMP_LINE/COMP_POINT set, the completion
# function called, COMPREPLY checked. Then the same through bash-completion's
# on-demand loader, with our file only in an installed location.
# Usage: completion_bash_test.sh SOURCE_DIR
# No "set -u": the completion scripts, like interactive shells, do not use it.
src=$(cd "$1" && pwd)
ours="$src/contrib/completion/git-quill.bash"
view="$src/contrib/completion/git-quill-view.bash"
ci="$src/contrib/completion/git-quill-ci.bash"
git_completion=/usr/share/bash-completion/completions/git
if [ ! -f "$git_completion" ]; then
	echo "SKIP: git's bash completion is not installed ($git_completion)"
	exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_NAME=A GIT_AUTHOR_EMAIL=a@example.org
export GIT_COMMITTER_NAME=A GIT_COMMITTER_EMAIL=a@example.org
unset GIT_DIR GIT_WORK_TREE XDG_CONFIG_HOME
mkdir -p "$HOME"

# Every git child of the completion is logged: TAB must never reach origin.
real_git=$(command -v git)
mkdir -p "$tmp/bin"
cat >"$tmp/bin/git" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$tmp/git.log"
exec "$real_git" "\$@"
EOF
chmod +x "$tmp/bin/git"
: >"$tmp/git.log"

# Local review tags, notes references, branches and remote-tracking
# branches; origin itself does not exist.
repo="$tmp/repo"
"$real_git" init -q -b main "$repo"
cd "$repo" || exit 1
"$real_git" commit -q --allow-empty -m one
"$real_git" branch feature
"$real_git" remote add origin "$tmp/no-such-origin"
for ref in refs/tags/review/topic/v1 refs/tags/review/topic/v2 refs/tags/review/topic/v10 \
	refs/tags/review/docs/v1 refs/notes/reviews/qa refs/notes/reviews/lead \
	refs/remotes/origin/main refs/remotes/origin/release; do
	"$real_git" update-ref "$ref" HEAD
done
"$real_git" symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main
PATH="$tmp/bin:$PATH"

# shellcheck disable=SC1090
. "$git_completion"
# shellcheck disable=SC1090
. "$ours"
# shellcheck disable=SC1090
. "$view"
# shellcheck disable=SC1090
. "$ci"

failures=0

# complete FUNCTION WORD... : completes the last word (empty for "after a
# space") and prints COMPREPLY sorted, one a line, without git's trailing space.
complete_words() {
	local fn=$1
	shift
	COMP_WORDS=("$@")
	COMP_CWORD=$(($# - 1))
	COMP_LINE="$*"
	COMP_POINT=${#COMP_LINE}
	COMPREPLY=()
	"$fn"
	local reply
	for reply in "${COMPREPLY[@]}"; do printf '%s\n' "${reply% }"; done | sort
}

# check LINE EXPECTED... : completing LINE (a trailing space starts a new
# word) through "git" offers exactly EXPECTED.
check_with() {
	local fn=$1 line=$2
	shift 2
	local -a words
	read -r -a words <<<"$line"
	[[ $line == *" " ]] && words+=("")
	local got want
	got=$(complete_words "$fn" "${words[@]}")
	want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
	if [ "$got" != "$want" ]; then
		echo "FAIL: '$line'"
		echo "  expected: $(echo $want)"
		echo "  got:      $(echo $got)"
		failures=$((failures + 1))
	fi
}
check() { check_with __git_wrap__git_main "$@"; }

versions=(docs/v1 topic/v1 topic/v10 topic/v2)
check "git quill " publish open reply list status land close
check "git quill pu" publish
check "git quill l" list land
check "git quill -" -h --help
check "git quill publish " docs topic
check "git quill publish t" topic
check "git quill publish topic " -m
check "git quill publish topic -m "
check "git quill publish topic -m msg "
check "git quill open " "${versions[@]}"
check "git quill open topic/v1" topic/v1 topic/v10
check "git quill open topic/v1 "
check "git quill open topic/v1 dir "
check "git quill reply " "${versions[@]}"
check "git quill reply topic/v2 " --as
check "git quill reply topic/v2 --as " lead qa
check "git quill reply topic/v2 --as qa " -m
check "git quill reply topic/v2 --as qa -m "
check "git quill reply topic/v2 --as qa -m text "
check "git quill list " --open
check "git quill list --open "
check "git quill status " docs topic
check "git quill status topic "
check "git quill land " "${versions[@]}"
check "git quill land topic/v2 " --into
check "git quill land topic/v2 --into " feature main release
check "git quill land topic/v2 --into ma" main
check "git quill land topic/v2 --into main " --record-only
check "git quill land topic/v2 --into main --record-only " --commit
check "git quill land topic/v2 --into main --commit "
check "git quill land topic/v2 --into main --record-only --commit "
check "git quill land topic/v2 --into main --record-only --commit abc "
check "git quill close " "${versions[@]}"
check "git quill close docs/v1 " -m
check "git quill close docs/v1 -m "
# Options are offered only where the grammar accepts them.
check "git quill publish -"
check "git quill land -"
check "git quill status -"

# Global options of git before the command, and another repository.
cd "$tmp" || exit 1
check "git -C repo quill publish " docs topic
check "git -C repo quill land topic/v2 --into " feature main release
check "git --no-pager -C repo quill close " "${versions[@]}"
# Outside any repository nothing is offered (and nothing fails).
check "git quill open "
cd "$repo" || exit 1

# "git-quill <TAB>": the file registers it through git's own wrapper.
check_with __git_wrap_git_quill "git-quill " publish open reply list status land close
check_with __git_wrap_git_quill "git-quill land topic/v2 --into main " --record-only
check_with __git_wrap_git_quill "git-quill reply topic/v1 --as " lead qa

# git quill-view: options anywhere after the command, each once.
check "git quill-view " show inbox review html notify
check "git quill-view -" -h --help
check "git quill-view show " docs topic "${versions[@]}"
check "git quill-view show to" topic topic/v1 topic/v10 topic/v2
check "git quill-view show topic " --since --base --line-numbers --json --color --no-color
check "git quill-view show topic/v2 --since " v1 v10 v2
check "git quill-view show topic --json --since v1 " --base --line-numbers --color --no-color
check "git quill-view show topic --base " feature main release
check "git quill-view show topic --no-color " --since --base --line-numbers --json
check "git quill-view inbox " --reviewer --tagger --all --json --color --no-color
check "git quill-view inbox --reviewer " lead qa
check "git quill-view inbox --tagger "
check "git quill-view inbox --all --color=never " --reviewer --tagger --json
check "git quill-view review " docs topic "${versions[@]}"
check "git quill-view review topic/v2 " --as
check "git quill-view review topic/v2 --as " lead qa
check "git quill-view review topic/v2 --as qa "
check "git quill-view html site " --here --base --detach
check "git quill-view html site --here " --base --detach
check "git quill-view html site --base " feature main release
check "git quill-view notify " --deliver
check "git quill-view notify --deliver "
check_with __git_wrap_git_quill_view "git-quill-view " show inbox review html notify
check_with __git_wrap_git_quill_view "git-quill-view inbox --reviewer " lead qa

# git quill-ci: options before "--", each once, --once and --every one choice.
check "git quill-ci " --as --once --every --timeout --
check "git quill-ci -" --as --once --every --timeout -- -h --help
check "git quill-ci --as " lead qa
check "git quill-ci --as qa --once " --timeout --
check "git quill-ci --as qa --every 60 " --timeout --
check "git quill-ci --as qa --timeout " 
check_with __git_wrap_git_quill_ci "git-quill-ci --as " lead qa

if grep -E '(^| )(ls-remote|fetch|push|remote)( |$)' "$tmp/git.log"; then
	echo "FAIL: completion ran git commands that reach origin (above)"
	failures=$((failures + 1))
fi

# bash-completion's loader: with our file only where an installation puts it,
# git's completion must find _git_quill on its own.
if [ -f /usr/share/bash-completion/bash_completion ]; then
	mkdir -p "$tmp/prefix/share/bash-completion/completions"
	cp "$ours" "$tmp/prefix/share/bash-completion/completions/git-quill"
	cp "$view" "$tmp/prefix/share/bash-completion/completions/git-quill-view"
	loader=$(
		unset -f _git_quill __git_wrap_git_quill _git_quill_view __git_wrap_git_quill_view
		export XDG_DATA_DIRS="$tmp/prefix/share:/usr/share"
		export BASH_COMPLETION_USER_DIR="$tmp/none"
		# shellcheck disable=SC1091
		. /usr/share/bash-completion/bash_completion
		__load_completion git || echo "cannot load git's completion"
		declare -F _git_quill >/dev/null && echo "_git_quill defined too early"
		complete_words __git_wrap__git_main git quill la
		declare -F _git_quill >/dev/null || echo "_git_quill not loaded"
		complete_words __git_wrap__git_main git quill land topic/v2 --into r
		unset -f _git_quill
		_completion_loader git-quill
		complete -p git-quill
		# git-quill-view's file loads git-quill's helpers itself.
		unset -f _git_quill __git_quill_versions __git_quill_series
		complete_words __git_wrap__git_main git quill-view show topic/v2 --since v1
	)
	want=$(printf '%s\n' land release "complete -o bashdefault -o default -o nospace -F __git_wrap_git_quill git-quill" v1 v10)
	if [ "$loader" != "$want" ]; then
		echo "FAIL: bash-completion's loader"
		echo "  expected: $(echo $want)"
		echo "  got:      $(echo $loader)"
		failures=$((failures + 1))
	fi
else
	echo "note: bash-completion is not installed; its loader is not tested"
fi

if [ $failures -ne 0 ]; then
	echo "$failures failure(s)"
	exit 1
fi
echo "bash completion: ok"
