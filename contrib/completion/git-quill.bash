# bash completion for git quill -*- shell-script -*-
#
# Git's own completion calls _git_quill for "git quill <TAB>". Installed as
# bash-completion/completions/git-quill, bash-completion loads this file on
# demand; without bash-completion, source it from ~/.bashrc after git's
# completion script.
#
# Completes the command words, each option only at the one position where
# the command line accepts it, versions SERIES/vN and series names from the
# local review tags (no network), and branches after --into.

# Versions SERIES/vN of the local review tags, one a line.
__git_quill_versions ()
{
	__git for-each-ref --format='%(refname:strip=3)' 'refs/tags/review/*/v*' 2>/dev/null
}

# Series names of the local review tags, one a line.
__git_quill_series ()
{
	__git_quill_versions | sed -n 's|/v[0-9]*$||p' | sort -u
}

# Reviewer names of the local notes references, one a line.
__git_quill_reviewers ()
{
	__git for-each-ref --format='%(refname:strip=3)' 'refs/notes/reviews/*' 2>/dev/null
}

# Local branches and origin's remote-tracking branches, one a line.
__git_quill_branches ()
{
	{
		__git for-each-ref --format='%(refname:strip=2)' refs/heads 2>/dev/null
		__git for-each-ref --format='%(refname:strip=3)' refs/remotes/origin 2>/dev/null
	} | sed '/^HEAD$/d' | sort -u
}

_git_quill ()
{
	# Position 1 is the word after "quill" ("git quill") or after
	# "git-quill" (__git_complete wrapper, where __git_cmd_idx is 0).
	local base=$(( ${__git_cmd_idx:-1} + 1 ))
	local pos=$(( cword - base + 1 ))
	local command="${words[base]-}"

	if [ $pos -eq 1 ]; then
		case "$cur" in
		-*) __gitcomp "-h --help" ;;
		*) __gitcomp "publish open reply list status land close" ;;
		esac
		return
	fi

	case "$command,$pos" in
	publish,2|status,2)
		__gitcomp_nl "$(__git_quill_series)" ;;
	open,2|reply,2|land,2|close,2)
		__gitcomp_nl "$(__git_quill_versions)" ;;
	open,3)
		# A path: nothing offered here leaves it to bash's file names.
		COMPREPLY=() ;;
	publish,3|close,3|reply,5)
		__gitcomp "-m" ;;
	reply,3)
		__gitcomp "--as" ;;
	reply,4)
		__gitcomp_nl "$(__git_quill_reviewers)" ;;
	list,2)
		__gitcomp "--open" ;;
	land,3)
		__gitcomp "--into" ;;
	land,4)
		__gitcomp_nl "$(__git_quill_branches)" ;;
	land,5)
		__gitcomp "--record-only" ;;
	land,6)
		# "--commit" without "--record-only" is refused.
		[ "${words[base + 4]-}" = "--record-only" ] && __gitcomp "--commit" ;;
	*)
		# A message, a reason, a commit or past the end: nothing to offer.
		COMPREPLY=() ;;
	esac
}

# "git-quill <TAB>" as a command of its own, through git's wrapper.
if ! declare -F __git_complete >/dev/null 2>&1 &&
	declare -F __load_completion >/dev/null 2>&1
then
	__load_completion git
fi
if declare -F __git_complete >/dev/null 2>&1; then
	__git_complete git-quill _git_quill
fi
:
