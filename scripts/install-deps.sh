#!/bin/sh
# Installs what building and testing git-quill needs on a Debian machine.
# Packages already present are left alone, so this is quick on a set-up box.
set -eu
# Build: g++ cmake ninja-build. Tests: git libgtest-dev; groff-base and
# man-db render and show the manual page; bash-completion (git ships its own
# bash completion with it) and zsh run the completions. The Debian package:
# dpkg-dev and file, which cpack uses to find the shared-library dependencies.
# Fuzzing: clang-19 and libclang-rt-19-dev (libFuzzer and the sanitizers).
packages="g++ cmake ninja-build git libgtest-dev groff-base man-db bash-completion zsh dpkg-dev file clang-19 libclang-rt-19-dev"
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
