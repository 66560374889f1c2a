#!/bin/sh
# Installs what building and testing git-quill needs on a Debian machine.
# Packages already present are left alone, so this is quick on a set-up box.
set -eu
# clang and its runtime libraries build the fuzz targets (preset "fuzz").
packages="g++ cmake ninja-build git libgtest-dev clang-19 libclang-rt-19-dev"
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
