#!/bin/bash
# "cmake --install" into a fresh prefix puts the executables, the manual page
# and the completions where git, man, bash-completion and zsh look, and the
# package's README into its doc folder; with only that prefix's bin on PATH,
# "git quill --help" and "man git-quill" show the page.
# Usage: install_test.sh CMAKE BUILD_DIR
cmake=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
	cat "$tmp/install.log"
	exit 1
}
for file in bin/git-quill bin/git-quill-guard bin/git-quill-view bin/git-quill-ci share/man/man1/git-quill.1 \
	share/man/man1/git-quill-view.1 share/man/man1/git-quill-ci.1 share/bash-completion/completions/git-quill \
	share/bash-completion/completions/git-quill-view share/bash-completion/completions/git-quill-ci \
	share/zsh/site-functions/_git-quill share/zsh/site-functions/_git-quill-view \
	share/zsh/site-functions/_git-quill-ci share/doc/git-quill/README; do
	[ -f "$prefix/$file" ] || fail "missing $file"
done
for program in git-quill git-quill-guard git-quill-view git-quill-ci; do
	[ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

export HOME="$tmp/home" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C MANPAGER=cat PAGER=cat MANWIDTH=80
unset MANPATH GIT_EXEC_PATH
export PATH="$prefix/bin:/usr/bin:/bin"
mkdir -p "$HOME"

git quill -h >"$tmp/usage" || fail "git quill -h exited with $?"
head -n 1 "$tmp/usage" | grep -q '^usage: git quill publish' || fail "git quill -h: $(head -n 1 "$tmp/usage")"

git quill-ci -h >"$tmp/ci-usage" || fail "git quill-ci -h exited with $?"
head -n 1 "$tmp/ci-usage" | grep -q '^usage: git quill-ci --as BOT' ||
	fail "git quill-ci -h: $(head -n 1 "$tmp/ci-usage")"

git quill-view -h >"$tmp/view-usage" || fail "git quill-view -h exited with $?"
head -n 1 "$tmp/view-usage" | grep -q '^usage: git quill-view show' ||
	fail "git quill-view -h: $(head -n 1 "$tmp/view-usage")"

if command -v man >/dev/null; then
	git quill-view --help >"$tmp/view-help" 2>&1 || fail "git quill-view --help exited with $?"
	grep -q 'git-quill-view - show a version' "$tmp/view-help" ||
		fail "git quill-view --help: $(head -n 3 "$tmp/view-help")"
	found=$(man -w git-quill 2>&1)
	[ "$found" = "$prefix/share/man/man1/git-quill.1" ] || fail "man -w git-quill: $found"
	man git-quill 2>&1 | grep -q 'git-quill - review patch series' || fail "man git-quill does not show the page"
	# git turns "git quill --help" into "git help quill", which runs man.
	git quill --help >"$tmp/help" 2>&1 || fail "git quill --help exited with $?"
	grep -q 'git-quill - review patch series' "$tmp/help" || fail "git quill --help: $(head -n 3 "$tmp/help")"
else
	echo "note: man is not installed; git quill --help is not tested"
fi

# The guard as origin's pre-receive hook: input that is not git's is refused
# with its one line and status 1.
git init --quiet --bare "$tmp/origin.git"
ln -s "$prefix/bin/git-quill-guard" "$tmp/origin.git/hooks/pre-receive"
(cd "$tmp/origin.git" && echo garbage | GIT_DIR=. hooks/pre-receive) >"$tmp/guard.out" 2>"$tmp/guard.err"
status=$?
[ $status -eq 1 ] || fail "the guard exited with $status on malformed input"
[ "$(cat "$tmp/guard.err")" = "git-quill-guard: -: cannot check: malformed hook input" ] ||
	fail "the guard said: $(cat "$tmp/guard.err")"
[ -s "$tmp/guard.out" ] && fail "the guard wrote to standard output: $(cat "$tmp/guard.out")"

[ $failures -eq 0 ] || exit 1
echo "install: ok"
