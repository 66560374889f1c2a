#!/bin/sh
# Fills the bare repository ORIGIN with COUNT series named PREFIX00000,
# PREFIX00001, ... (PREFIX defaults to "s"), the way git-quill would have left
# them, but with git plumbing only: two git fast-import streams (version
# commits and annotated review tags, then the state commits and notes that
# need the tags' IDs), so that ten thousand series take seconds, not hours of
# git runs.
#
#   bench/make-origin.sh [-v VERSIONS] [-t] [-r REVIEWERS] ORIGIN COUNT [PREFIX]
#
# Each series has VERSIONS (default 1) versions: version K is a commit on
# ORIGIN's main that adds the file series/NAME, tagged review/NAME/vK, and
# recorded by a chain of state commits, the last one naming the latest
# version. With -t a tenth of the series (index ending in 3) is landed on main
# and a tenth (ending in 7) closed; all others are open. With -r, REVIEWERS
# notes references refs/notes/reviews/r0000, ... each hold a note with a
# verdict on every version of every tenth series (index ending in 0). ORIGIN's
# main is created when it has none. Used by the tests and by bench/run.sh.
set -eu
usage() {
    echo "usage: $0 [-v VERSIONS] [-t] [-r REVIEWERS] ORIGIN COUNT [PREFIX]" >&2
    exit 2
}
versions=1 terminal=0 reviewers=0
while getopts v:tr: option; do
    case $option in
    v) versions=$OPTARG ;;
    t) terminal=1 ;;
    r) reviewers=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
origin=$1
count=$2
prefix=${3-s}
ident="Quill Bench <bench@example.com> 1700000000 +0000"
export GIT_DIR="$origin"
marks=$(mktemp "${TMPDIR:-/tmp}/quill-marks.XXXXXX")
trap 'rm -f "$marks"' EXIT

if ! git rev-parse --quiet --verify refs/heads/main >/dev/null; then
    printf 'commit refs/heads/main\ncommitter %s\ndata 5\nbase\nM 644 inline README\ndata 5\nbase\n\n' \
        "$ident" | git fast-import --quiet
fi
base=$(git rev-parse --verify refs/heads/main^{commit})

# Marks: version K of series I is commit 2 * (I * VERSIONS + K) - 1, its tag
# the next number. Series names are only ever built here, in one format.
awk -v count="$count" -v versions="$versions" -v prefix="$prefix" -v ident="$ident" \
    -v base="$base" 'BEGIN {
    for (i = 0; i < count; i++) {
        name = sprintf("%s%05d", prefix, i)
        for (k = 1; k <= versions; k++) {
            mark = 2 * (i * versions + k) - 1
            content = "version " k "\n"
            printf "commit refs/quill/bench/scratch\nmark :%d\ncommitter %s\ndata 2\nv%d\nfrom %s\n", \
                mark, ident, k, base
            printf "M 644 inline series/%s\ndata %d\n%s\n", name, length(content), content
            printf "tag review/%s/v%d\nmark :%d\nfrom :%d\ntagger %s\ndata 3\nv%d\n\n", \
                name, k, mark + 1, mark, ident, k
        }
    }
}' | git fast-import --quiet --export-marks="$marks"
git update-ref -d refs/quill/bench/scratch

# Then one note blob mark per reviewer, then one mark per state commit.
awk -v count="$count" -v versions="$versions" -v prefix="$prefix" -v ident="$ident" \
    -v base="$base" -v terminal="$terminal" -v reviewers="$reviewers" '
    { sha[substr($1, 2)] = $2 }
    END {
        for (i = 0; i < count; i++) {
            name = sprintf("%s%05d", prefix, i)
            for (k = 1; k <= versions; k++) {
                mark = 2 * (i * versions + k) - 1
                disposition = "open"
                if (k == versions && terminal && i % 10 == 3) {
                    disposition = "landed\ndestination: origin refs/heads/main\nobserved tip: " \
                        base "\nlanding commit: " sha[mark] "\nevidence: reachable"
                } else if (k == versions && terminal && i % 10 == 7) {
                    disposition = "closed\nreason: superseded"
                }
                record = "quill-state 1\nversion " name "/v" k "\ntag " sha[mark + 1] "\n" disposition
                state = 2 * count * versions + reviewers + i * versions + k
                printf "commit refs/quill/series/%s\nmark :%d\ncommitter %s\ndata %d\n%s\nfrom :%d\n", \
                    name, state, ident, length(record), record, mark
                if (k > 1) printf "merge :%d\n", state - 1
                printf "\n"
            }
        }
        blobs = 2 * count * versions
        for (r = 0; r < reviewers; r++) {
            note = sprintf("Reviewed as r%04d.\n\nVerdict: approve\n", r)
            printf "blob\nmark :%d\ndata %d\n%s\n", blobs + r + 1, length(note), note
            printf "commit refs/notes/reviews/r%04d\ncommitter %s\ndata 6\nnotes\n", r, ident
            for (i = 0; i < count; i += 10) {
                for (k = 1; k <= versions; k++) {
                    tag = sha[2 * (i * versions + k)]
                    printf "M 100644 :%d %s/%s\n", blobs + r + 1, substr(tag, 1, 2), substr(tag, 3)
                }
            }
            printf "\n"
        }
    }' "$marks" | git fast-import --quiet --import-marks="$marks"

# fast-import leaves every reference loose, as no served origin keeps them
# for long: git gc packs them, and listing loose ones costs several times more.
git pack-refs --all
