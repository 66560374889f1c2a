#!/bin/sh
# Installs what running bench/run.sh uses beyond scripts/install-deps.sh on a
# Debian machine: hyperfine (timings; without it the script falls back to
# date(1)), linux-perf (git-quill's own CPU time, and profiling) and valgrind
# (callgrind, for profiling). Not needed by the tests or CI. Packages already
# present are left alone.
set -eu
packages="hyperfine linux-perf valgrind"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
