#!/bin/sh
# Usage: fresh_run_test.sh E2E_BINARY TEST...
# Runs each end-to-end TEST alone as on a machine where no service ever ran:
# with /run empty and private to it, where a service keeps what it makes at
# its start (sshd's privilege separation directory). Whatever a test's
# server needs there, the test or the manual's set-up must make. Exit status
# 77: not root (a server started by another user needs nothing there), or no
# mount namespace to be had.
set -u
binary=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "not root: sshd keeps nothing in /run for other users"; exit 77; }
unshare --mount --propagation private sh -c 'mount -t tmpfs fresh /run' 2>/dev/null ||
    { echo "no private mount namespace here"; exit 77; }
status=0
for test in "$@"; do
    out=$(unshare --mount --propagation private sh -c \
        'mount -t tmpfs -o mode=755 fresh /run && exec "$0" --gtest_filter="$1" 2>&1' \
        "$binary" "$test")
    ran=$?
    case $out in
        *"[  SKIPPED ] 1 test"*) echo "$out"; exit 77 ;;
        *"[  PASSED  ] 1 test."*) [ "$ran" -eq 0 ] && { echo "passed on an empty /run: $test"; continue; } ;;
    esac
    printf '%s\nfailed on an empty /run: %s\n' "$out" "$test"
    status=1
done
exit "$status"
