# bash completion for git quill-ci -*- shell-script -*-
#
# Git's own completion calls _git_quill_ci for "git quill-ci <TAB>".
# Installed as bash-completion/completions/git-quill-ci beside git-quill,
# whose helpers it uses; without bash-completion, source git-quill.bash and
# then this file from ~/.bashrc after git's completion script.
#
# Completes the options not given yet (--once and --every are one choice),
# reviewers after --as (from the local notes references, no network), and
# after "--" a command, then files.

if ! declare -F __git_quill_reviewers >/dev/null 2>&1 &&
	declare -F __load_completion >/dev/null 2>&1
then
	__load_completion git-quill
fi

_git_quill_ci ()
{
	local base=$(( ${__git_cmd_idx:-1} + 1 ))
	local previous="${words[cword - 1]-}"
	local word i
	for (( i = base; i < cword; i++ )); do
		if [ "${words[i]}" = -- ]; then
			if [ $i -eq $(( cword - 1 )) ]; then
				COMPREPLY=($(compgen -c -- "$cur"))
			else
				COMPREPLY=($(compgen -f -- "$cur"))
			fi
			return
		fi
	done
	case "$previous" in
	--as)
		__gitcomp_nl "$(__git_quill_reviewers)"
		return ;;
	--every|--timeout)
		COMPREPLY=()
		return ;;
	esac
	local options="--as --once --every --timeout --"
	[ $cword -eq $base ] && [[ "$cur" == -* ]] && options="$options -h --help"
	for word in "${words[@]:base:cword-base}"; do
		options=" $options "
		options="${options/ $word / }"
		case "$word" in
		--once) options="${options/ --every / }" ;;
		--every) options="${options/ --once / }" ;;
		esac
	done
	# Not __gitcomp, which takes "--" for the "--no-..." of git's options.
	__gitcomp_nl "$(printf '%s\n' $options)"
}

# "git-quill-ci <TAB>" as a command of its own, through git's wrapper.
if ! declare -F __git_complete >/dev/null 2>&1 &&
	declare -F __load_completion >/dev/null 2>&1
then
	__load_completion git
fi
if declare -F __git_complete >/dev/null 2>&1; then
	__git_complete git-quill-ci _git_quill_ci
fi
:
