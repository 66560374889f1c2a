#!/bin/sh
# The interrupt stress test of the end-to-end tests at ten times its CI size
# (or SCALE times): concurrent clients publishing, replying, landing and
# closing over a plain-path and a git daemon origin, the guard on, every run
# signalled (SIGINT, SIGHUP, SIGTERM, SIGKILL to its process group) at a
# random moment. Prints each transport's figures (operations, signals that
# met a run, outcomes, anomalies); any anomaly fails it. Not a timed test:
# it needs the default build with the tests.
#
#   bench/stress.sh [--build DIR] [--scale N] [--seed N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(dirname "$here")/build/default
scale=10
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --seed) QUILL_STRESS_SEED=$2; export QUILL_STRESS_SEED; shift 2 ;;
    *) echo "usage: bench/stress.sh [--build DIR] [--scale N] [--seed N]" >&2; exit 2 ;;
    esac
done
QUILL_STRESS_SCALE=$scale exec "$build/tests/quill_e2e" --gtest_filter='Transports/InterruptStress.*'
