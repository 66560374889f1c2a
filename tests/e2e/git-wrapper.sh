#!/bin/sh
# Stands first on PATH in the test sandboxes. When QUILL_GIT_LOG is set it
# appends one record per call: the two variables git-quill must set, then
# every argument, fields separated by 0x1f and records ended by 0x1e and a
# line feed. QUILL_GIT_HOOK, when set, runs with the same arguments first
# (tests use it to change origin at a chosen moment). Then the real git runs.
# QUILL_GIT_AFTER, when set, runs with the same arguments once git has ended,
# with interrupts ignored as by a child that has done its work; the wrapper
# then exits with git's status.
if [ -n "$QUILL_GIT_LOG" ]; then
    # One write per record: git-quill-view runs several gits at once, and
    # records written piecemeal would interleave. The x keeps an argument's
    # trailing newlines from the command substitution.
    record=$(
        printf 'GIT_NO_REPLACE_OBJECTS=%s\037GIT_GRAFT_FILE=%s' \
            "${GIT_NO_REPLACE_OBJECTS-(unset)}" "${GIT_GRAFT_FILE-(unset)}"
        for arg in "$@"; do printf '\037%s' "$arg"; done
        printf x
    )
    printf '%s\036\n' "${record%x}" >>"$QUILL_GIT_LOG"
fi
if [ -n "$QUILL_GIT_HOOK" ]; then
    "$QUILL_GIT_HOOK" "$@" || exit $?
fi
if [ -n "$QUILL_GIT_AFTER" ]; then
    "$QUILL_REAL_GIT" "$@"
    status=$?
    trap '' INT HUP TERM
    "$QUILL_GIT_AFTER" "$@"
    exit $status
fi
exec "$QUILL_REAL_GIT" "$@"
