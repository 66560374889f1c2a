#!/bin/sh
# Stands for git behind tests/e2e/git-wrapper.sh in the logged runs of
# bench/run.sh: the requests that the object reader ("cat-file --batch", or
# "--batch-command" for git-quill-view)
# gets go on to git unchanged, and each is noted in QUILL_BENCH_REQUESTS as
# "K ID", K the record of the wrapper's log of the last child started, which
# is the point of the run where the floor makes that request. Other children
# are git itself (QUILL_BENCH_GIT).
case " $* " in
*" cat-file --batch "|*" cat-file --batch-command ")
    mark=$(printf '\036')
    while IFS= read -r request; do
        printf '%s %s\n' "$(($(grep -c "$mark" "$QUILL_GIT_LOG") - 1))" "$request" \
            >>"$QUILL_BENCH_REQUESTS"
        printf '%s\n' "$request"
    done | exec "$QUILL_BENCH_GIT" "$@"
    ;;
*) exec "$QUILL_BENCH_GIT" "$@" ;;
esac
