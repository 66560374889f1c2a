#!/bin/bash
# "git quill --help" under wine, with git.exe set up as Git for Windows sets
# itself up (help.format html): without git-quill.html in the folder that
# `git --html-path` names, git refuses with "documentation file not found";
# with it there, git hands that file to its browser. The browser is our
# echo_args helper, installed as git-web--browse.exe, which reports what it got.
# Usage: help_test.sh QUILL_EXE HTML GIT_EXE ECHO_ARGS WINE_RUN WINEPREFIX
quill_exe=$1 html=$2 git_exe=$3 echo_args=$4 wine_run=$5 wine_prefix=$6
. "$(dirname "$0")/windows-lib.sh"
require_built "$git_exe"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of the git installation (hard links), changed only in the copy.
git_root="$tmp/Git"
cp -al "$(git_install_root "$git_exe")" "$git_root"
core="$git_root/mingw64/libexec/git-core"
rm -f "$core/git-web--browse"
cp "$echo_args" "$core/git-web--browse.exe"
# No restricted handle list: under wine it fails now and then, and git warns.
printf '[help]\n\tformat = html\n[core]\n\trestrictInheritedHandles = false\n' >"$GIT_CONFIG_GLOBAL"
WINEPATH="$(windows_path "$git_root/mingw64/bin");$(windows_path "$(dirname "$quill_exe")")"
export WINEPATH
html_dir=$(win git --html-path)
[ "$html_dir" = "Z:$git_root/mingw64/share/doc/git-doc" ] || fail "git --html-path: $html_dir"

win git quill --help >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -ne 0 ] || fail "without the HTML page, git quill --help exited with 0"
grep -q "git-quill.html': documentation file not found" "$tmp/err" ||
    fail "without the HTML page: $(cat "$tmp/err")"

cp "$html" "$git_root/mingw64/share/doc/git-doc/git-quill.html"
win git quill --help >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "git quill --help exited with $status: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "git quill --help wrote to stderr: $(cat "$tmp/err")"
opened=$(reported_args <"$tmp/out" | tail -n 1)
[ "$opened" = "$html_dir/git-quill.html" ] || fail "the browser was given: $opened"
grep -q 'git-quill - review patch series' "$html" || fail "$html is not the manual page"

[ "$failures" -eq 0 ] || exit 1
echo "git quill --help opens $opened"
