#!/bin/sh
# Installs what building and testing git-quill needs on a Debian machine;
# with the argument "windows", also what the Windows cross build and its tests
# under wine need (mingw-w64 with POSIX threads, wine, GoogleTest's sources).
# Packages already present are left alone, so this is quick on a set-up box.
# The transport tests skip, with the reason, what is missing.
set -eu
# Build: g++ cmake ninja-build, nlohmann-json3-dev (git-quill-view's JSON). Tests: git libgtest-dev; groff-base and
# man-db render and show the manual page; bash-completion (git ships its own
# bash completion with it) and zsh run the completions; lighttpd,
# openssh-server and openssh-client serve origin over smart HTTP and ssh on
# loopback; lighttpd-mod-openssl and openssl serve the manual's HTTPS set-up
# with a throwaway certificate and hash its users' passwords; chromium loads
# the web pages of git-quill-view in the browser tests (headless); msmtp (as
# the sendmail program) and python3-aiosmtpd (an SMTP sink) carry the mails
# of git quill-view notify in its tests, and curl posts its webhooks. The Debian
# package: dpkg-dev and file, which cpack uses to find the shared-library
# dependencies. Fuzzing: clang-19 and libclang-rt-19-dev
# (libFuzzer and the sanitizers). The bench preset: libbenchmark-dev.
# unicode-data: the Unicode Character Database from which
# scripts/gen-unicode-tables.py writes src/support/unicode.cc.
# With the argument "windows", also what the tests against a real git.exe
# need: libz-mingw-w64-dev, make and dpkg-dev build one from Debian's git
# sources (scripts/build-windows-git.sh, run at the end); mandoc makes the
# HTML manual, nsis (makensis) the installer, and unzip lists the ZIP
# package in its test.
# With the argument "bench", also what bench/run.sh uses: hyperfine (timings;
# without it the script falls back to date(1)), linux-perf (git-quill's own
# CPU time, and profiling) and valgrind (callgrind). Not needed by the tests.
packages="g++ cmake ninja-build nlohmann-json3-dev git libgtest-dev groff-base man-db bash-completion zsh
lighttpd lighttpd-mod-openssl openssl chromium openssh-server openssh-client msmtp python3-aiosmtpd curl dpkg-dev file clang-19 libclang-rt-19-dev libbenchmark-dev unicode-data"
# The feed tests: python3-feedparser parses the site's Atom feeds.
packages="$packages python3-feedparser"
if [ "${1:-}" = windows ]; then
    packages="$packages g++-mingw-w64-x86-64-posix wine wine64 googletest
libz-mingw-w64-dev make mandoc nsis unzip"
fi
if [ "${1:-}" = bench ]; then
    packages="$packages hyperfine linux-perf valgrind"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    # Servers are only run by the tests, on loopback: keep the package
    # scripts from starting them (no init system in containers anyway).
    policy=/usr/sbin/policy-rc.d
    placed=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        placed=yes
    fi
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing || status=$?
    [ -z "$placed" ] || $sudo rm -f "$policy"
    [ "${status:-0}" -eq 0 ] || exit "$status"
fi
if [ "${1:-}" = windows ]; then
    "$(dirname "$0")/build-windows-git.sh"
fi
