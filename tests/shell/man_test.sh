#!/bin/bash
# The manual page renders without a single groff or man warning, and its
# synopsis is the usage text of the built binary (git-quill or
# git-quill-view), every command of it with its entry under COMMANDS.
# Usage: man_test.sh PAGE PROGRAM
page=$1 quill=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v groff >/dev/null; then
	echo "SKIP: groff is not installed"
	exit 77
fi
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff exited with $?"
[ -z "$warnings" ] || fail "groff warns: $warnings"

if command -v man >/dev/null; then
	warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man exited with $?"
	[ -z "$warnings" ] || fail "man warns: $warnings"
fi

# Wide enough that no synopsis line wraps.
rendered=$(groff -man -Tutf8 -rLL=200n -P-cbou "$page" 2>/dev/null)
synopsis=$(printf '%s\n' "$rendered" | sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' |
	sed '1d;$d;/^ *$/d;s/^ *//' | grep -v -- '(-h | --help)')
# The usage lines are those before the first empty line.
usage=$("$quill" -h | sed '/^$/,$d' | sed 's/^usage: //;s/^ *//')
if [ "$synopsis" != "$usage" ]; then
	fail "the synopsis differs from the usage text"
	diff <(printf '%s\n' "$usage") <(printf '%s\n' "$synopsis")
fi
grep -q '@' <<<"$(printf '%s\n' "$rendered" | tail -n 1)" && fail "version placeholder left in the footer"

# Every command of the usage text has its entry under COMMANDS.
for command in $(printf '%s\n' "$usage" | cut -d' ' -f3 | sort -u); do
	printf '%s\n' "$rendered" | grep -qE "^       $command( |$)" || fail "no entry for $command"
done

[ $failures -eq 0 ] || exit 1
echo "manual page: ok"
