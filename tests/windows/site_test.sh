#!/bin/bash
# Usage: site_test.sh E2E_BINARY VIEW_EXE GIT_EXE WINE_RUN WINEPREFIX
# The site that git-quill-view.exe writes under wine, checked in headless
# chromium by the Linux build's end-to-end test HtmlSiteOnWindows. Exit
# status 77: the Linux build or git.exe has not been built, or chromium is
# missing (a failure with QUILL_REQUIRE_WINDOWS_GIT, as in CI).
set -u
[ $# -eq 5 ] || { echo "usage: $0 E2E_BINARY VIEW_EXE GIT_EXE WINE_RUN WINEPREFIX" >&2; exit 2; }
e2e=$1 view_exe=$2 git_exe=$3 wine_run=$4 wine_prefix=$5
. "$(dirname "$0")/windows-lib.sh"
require_built "$e2e" "$git_exe" "$view_exe"
out=$(QUILL_WINDOWS_VIEW=$(realpath "$view_exe") QUILL_WINDOWS_GIT=$(realpath "$git_exe") \
    QUILL_WINE_RUN=$wine_run QUILL_WINE_PREFIX=$wine_prefix \
    "$e2e" --gtest_filter='HtmlSiteOnWindows.*' 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || exit "$status"
case $out in
    *"[  SKIPPED ]"*) [ -z "${QUILL_REQUIRE_WINDOWS_GIT:-}" ] || exit 1; exit 77 ;;
    *"[  PASSED  ] 1 test."*) exit 0 ;;
esac
exit 1
