#!/bin/sh
# Builds the Debian package from a configured build directory, installs it on
# this machine with dpkg, checks that git, man and the completions find what
# it installed, and removes it again. Needs root (CI runs as root).
# Usage: scripts/check-package.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build/default}" && pwd)
out="$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
deb=$(ls "$out"/git-quill_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo dpkg -i "$deb"
trap '$sudo dpkg -r git-quill >/dev/null' EXIT

# Only the package's files: nothing from /usr/local or a build directory.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
unset MANPATH GIT_EXEC_PATH
export MANPAGER=cat PAGER=cat MANWIDTH=80

test "$(command -v git-quill)" = /usr/bin/git-quill
git quill -h
page=$(man -w git-quill)
echo "man page: $page"
case "$page" in /usr/share/man/man1/git-quill.1.gz) ;; *) exit 1 ;; esac
man git-quill | grep -q 'git-quill - review patch series'
# git turns "git quill --help" into "git help quill", which runs man.
git quill --help | grep -q 'atomic push'
test -f /usr/share/bash-completion/completions/git-quill
# git-quill-view beside it, with its manual page and completions.
test "$(command -v git-quill-view)" = /usr/bin/git-quill-view
git quill-view -h | grep -q '^usage: git quill-view show'
test "$(man -w git-quill-view)" = /usr/share/man/man1/git-quill-view.1.gz
git quill-view --help | grep -q 'git-quill-view - show a version'
test -f /usr/share/bash-completion/completions/git-quill-view
# git-quill-ci, likewise.
test "$(command -v git-quill-ci)" = /usr/bin/git-quill-ci
git quill-ci -h | grep -q '^usage: git quill-ci --as BOT'
test "$(man -w git-quill-ci)" = /usr/share/man/man1/git-quill-ci.1.gz
git quill-ci --help | grep -q 'git-quill-ci - run a check'
test -f /usr/share/bash-completion/completions/git-quill-ci
# The guard, as origin's pre-receive hook runs it, refuses input that is not
# git's with its one line and status 1.
test "$(command -v git-quill-guard)" = /usr/bin/git-quill-guard
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; $sudo dpkg -r git-quill >/dev/null' EXIT
git init --quiet --bare "$scratch/origin.git"
status=0
(cd "$scratch/origin.git" && echo garbage | GIT_DIR=. git-quill-guard) 2>"$scratch/err" || status=$?
test "$status" = 1
test "$(cat "$scratch/err")" = "git-quill-guard: -: cannot check: malformed hook input"
rm -rf "$scratch"
trap '$sudo dpkg -r git-quill >/dev/null' EXIT
test -f /usr/share/zsh/vendor-completions/_git-quill
test -f /usr/share/zsh/vendor-completions/_git-quill-view
test -f /usr/share/zsh/vendor-completions/_git-quill-ci
# The licence in Debian's copyright format, whose text Debian keeps in
# common-licenses; the README of the package, not of the sources.
copyright=/usr/share/doc/git-quill/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
grep -qx 'Files: \*' "$copyright"
test "$(grep -c '^License: Apache-2.0$' "$copyright")" = 2
grep -q '/usr/share/common-licenses/Apache-2.0' "$copyright"
test -f /usr/share/common-licenses/Apache-2.0
readme=/usr/share/doc/git-quill/README
test "$(head -n 1 "$readme")" = "git-quill $(dpkg-query -W -f='${Version}' git-quill)"
grep -q 'man git-quill' "$readme"

$sudo dpkg -r git-quill
trap - EXIT
! command -v git-quill >/dev/null
echo "package check: ok"
