#!/bin/sh
# Fills the bare repository ORIGIN with COUNT open series named PREFIX00000,
# PREFIX00001, ... (PREFIX defaults to "s"): each one published once, with the
# annotated tag refs/tags/review/NAME/v1 on one shared commit and a lifecycle
# head whose state record names that tag. Two git fast-import streams (tags,
# then the state commits that need the tags' IDs), so that thousands of
# series take a second, not thousands of git runs. The shared commit is
# ORIGIN's main, created when it has none. Used by the tests and by bench/.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 ORIGIN COUNT [PREFIX]" >&2
    exit 2
fi
origin=$1
count=$2
prefix=${3-s}
ident="Quill Bench <bench@example.com> 1700000000 +0000"
export GIT_DIR="$origin"

if ! git rev-parse --quiet --verify refs/heads/main >/dev/null; then
    printf 'commit refs/heads/main\ncommitter %s\ndata 5\nbase\nM 644 inline README\ndata 5\nbase\n\n' \
        "$ident" | git fast-import --quiet
fi
base=$(git rev-parse --verify refs/heads/main^{commit})

awk -v count="$count" -v prefix="$prefix" -v ident="$ident" -v base="$base" 'BEGIN {
    for (i = 0; i < count; i++) {
        printf "tag review/%s%05d/v1\nfrom %s\ntagger %s\ndata 3\nv1\n\n", prefix, i, base, ident
    }
}' | git fast-import --quiet

git for-each-ref --format='%(objectname) %(refname)' "refs/tags/review/" |
    awk -v prefix="$prefix" -v ident="$ident" -v base="$base" '{
        name = $2
        sub(/^refs\/tags\/review\//, "", name)
        if (sub(/\/v1$/, "", name) != 1) next
        digits = substr(name, length(prefix) + 1)
        if (substr(name, 1, length(prefix)) != prefix || digits !~ /^[0-9][0-9][0-9][0-9][0-9]$/) next
        record = "quill-state 1\nversion " name "/v1\ntag " $1 "\nopen"
        printf "commit refs/quill/series/%s\ncommitter %s\ndata %d\n%s\nfrom %s\n\n", \
            name, ident, length(record), record, base
    }' | git fast-import --quiet
