#!/bin/sh
# The floor under "git quill list --open": the same git children run back
# to back without git-quill (one ls-remote, fetches of 256 heads each, one
# cat-file --batch reading every head). Run inside a clone of origin.
set -eu
tmp=${TMPDIR:-/tmp}/quill-floor.$$
trap 'rm -f "$tmp".ads "$tmp".heads' EXIT
export GIT_NO_REPLACE_OBJECTS=1 GIT_GRAFT_FILE=/dev/null
g() { git -c advice.graftFileDeprecated=false "$@"; }
g ls-remote origin 'refs/quill/series/*' 'refs/tags/review/*/v*' >"$tmp.ads"
awk -F '\t' 'index($2, "refs/quill/series/") == 1 { print $1 }' "$tmp.ads" >"$tmp.heads"
if [ -s "$tmp.heads" ]; then
    xargs -n 256 git -c advice.graftFileDeprecated=false fetch --quiet --no-tags --no-prune \
        --no-write-fetch-head --no-recurse-submodules --refmap= origin <"$tmp.heads"
    g cat-file --batch <"$tmp.heads" >/dev/null
fi
