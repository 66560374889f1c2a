# bash completion for git quill-view -*- shell-script -*-
#
# Git's own completion calls _git_quill_view for "git quill-view <TAB>".
# Installed as bash-completion/completions/git-quill-view beside git-quill,
# whose helpers it uses; without bash-completion, source git-quill.bash and
# then this file from ~/.bashrc after git's completion script.
#
# Completes the commands, the options not given yet (each takes one place),
# series and versions from the local review tags (no network), versions vM
# after --since, branches after --base, reviewers after --reviewer and --as,
# and the site's folder after html; notify takes --deliver alone.

if ! declare -F __git_quill_versions >/dev/null 2>&1 &&
	declare -F __load_completion >/dev/null 2>&1
then
	__load_completion git-quill
fi

_git_quill_view ()
{
	local base=$(( ${__git_cmd_idx:-1} + 1 ))
	local pos=$(( cword - base + 1 ))
	local command="${words[base]-}"
	local previous="${words[cword - 1]-}"

	if [ $pos -eq 1 ]; then
		case "$cur" in
		-*) __gitcomp "-h --help" ;;
		*) __gitcomp "show inbox review html notify" ;;
		esac
		return
	fi
	if { [ "$command" = show ] || [ "$command" = review ]; } && [ $pos -eq 2 ]; then
		__gitcomp_nl "$(__git_quill_series; __git_quill_versions)"
		return
	fi
	if [ "$command" = html ] && [ $pos -eq 2 ]; then
		if declare -F _filedir >/dev/null 2>&1; then
			_filedir -d
		else
			COMPREPLY=($(compgen -d -- "$cur"))
		fi
		return
	fi
	case "$command,$previous" in
	show,--since)
		local series="${words[base + 1]%/v*}"
		__gitcomp_nl "$(__git_quill_versions | sed -n "s|^$series/||p")"
		return ;;
	show,--base|html,--base)
		__gitcomp_nl "$(__git_quill_branches)"
		return ;;
	inbox,--reviewer|review,--as)
		__gitcomp_nl "$(__git_quill_reviewers)"
		return ;;
	inbox,--tagger)
		COMPREPLY=()
		return ;;
	esac

	local options word given
	case "$command" in
	show) options="--since --base --line-numbers --json --color --no-color" ;;
	review) options="--as" ;;
	inbox) options="--reviewer --tagger --all --json --color --no-color" ;;
	html) options="--here --base --detach" ;;
	notify) options="--deliver" ;;
	*) COMPREPLY=(); return ;;
	esac
	# Each option once; --color and --no-color are one choice.
	for word in "${words[@]:base+1:pos-2}"; do
		given="${word%%=*}"
		[ "$given" = --no-color ] && given=--color
		options=" $options "
		options="${options/ $given / }"
		[ "$given" = --color ] && options="${options/ --no-color / }"
	done
	__gitcomp "$options"
}

# "git-quill-view <TAB>" as a command of its own, through git's wrapper.
if ! declare -F __git_complete >/dev/null 2>&1 &&
	declare -F __load_completion >/dev/null 2>&1
then
	__load_completion git
fi
if declare -F __git_complete >/dev/null 2>&1; then
	__git_complete git-quill-view _git_quill_view
fi
:
