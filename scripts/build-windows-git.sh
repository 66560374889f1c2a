#!/bin/sh
# Usage: scripts/build-windows-git.sh [DIR]
# Builds a git.exe for the Windows tests from Debian's git source package,
# cross-compiled with mingw-w64, into DIR/prefix (default build/windows-git),
# laid out as Git for Windows is (DIR/prefix/mingw64/bin/git.exe). It is a
# test stand-in, not Git for Windows: no sh.exe, no curl, no ssh; enough for
# a path or file:// origin under wine. A second run finds the finished build
# and returns at once.
set -eu
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build/windows-git}" && cd "${1:-build/windows-git}" && pwd)
here=$(pwd)
version=$(dpkg-query -W -f='${Version}' git)
stamp="$version $(cksum scripts/build-windows-git.sh scripts/windows-git-connect.patch | awk '{ printf "%s ", $1 }')"
if [ -f "$out/prefix/mingw64/bin/git.exe" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
rm -rf "$out/apt" "$out/src" "$out/prefix" "$out/stamp"
mkdir -p "$out/apt/lists/partial" "$out/apt/cache/archives/partial" "$out/apt/parts" "$out/src"

# A deb-src twin of each configured Debian source that offers the installed
# git, in a private apt state: the machine's own lists stay as they are.
# apt prints a URI without its trailing slash and file:///x as file:/x; both
# sides are compared in that form.
norm='function norm(x) { sub(/\/+$/, "", x); sub(/^file:\/\//, "file:", x); return x }'
uris=$(apt-cache policy git | awk "$norm"' $1 ~ /^[0-9]+$/ && $2 ~ /^[a-z0-9+]+:/ { print norm($2) }' | sort -u)
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v uris="$uris" "$norm"'
        BEGIN { n = split(uris, u, "\n"); for (i = 1; i <= n; i++) want[u[i]] = 1 }
        $1 == "deb" { for (i = 2; i <= NF; i++) if (norm($i) in want) { sub(/^deb/, "deb-src"); print; next } }
    ' "$f"
done >"$out/apt/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v uris="$uris" "$norm"'
        BEGIN { RS = ""; n = split(uris, u, "\n"); for (i = 1; i <= n; i++) want[u[i]] = 1 }
        {
            keep = 0; m = split($0, line, "\n"); text = ""
            for (i = 1; i <= m; i++) {
                if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
                if (line[i] ~ /^URIs:/) { k = split(line[i], w, " "); for (j = 2; j <= k; j++) if (norm(w[j]) in want) keep = 1 }
                text = text line[i] "\n"
            }
            if (keep && $0 ~ /(^|\n)Types:[^\n]*deb([ \n]|$)/) printf "%s\n", text
        }
    ' "$f"
done >"$out/apt/parts/git-src.sources"
apt_private="-o Dir::Etc::SourceList=$out/apt/sources.list -o Dir::Etc::SourceParts=$out/apt/parts
 -o Dir::State::Lists=$out/apt/lists -o Dir::Cache=$out/apt/cache"
# As root apt downloads as its own user, who may not write here.
[ "$(id -u)" -ne 0 ] || apt_private="$apt_private -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get -qq $apt_private update
# shellcheck disable=SC2086
(cd "$out/src" && apt-get -qq $apt_private source "git=$version" >/dev/null)
tree=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name 'git-*' | head -n 1)

# For a path or file:// remote git runs upload-pack and receive-pack through
# "sh -c", and there is no sh.exe here: start them directly instead.
patch -s -d "$tree" -p1 <"$here/scripts/windows-git-connect.patch"
# mingw-w64 has these headers in lower case only.
mkdir -p "$out/include"
for h in NTSecAPI.h Psapi.h tlHelp32.h; do
    lower=$(echo "$h" | tr '[:upper:]' '[:lower:]')
    printf '#include <%s>\n' "$lower" >"$out/include/$h"
done
cat >"$tree/config.mak" <<EOF
CC = x86_64-w64-mingw32-gcc-posix
AR = x86_64-w64-mingw32-ar
# An object file: this ld does not take the resource format.
RC = x86_64-w64-mingw32-windres -O coff
STRIP = x86_64-w64-mingw32-strip
CFLAGS = -O2 -I$out/include
# Without -static git.exe needs libssp-0.dll and zlib1.dll, and exits 53.
LDFLAGS = -static
NO_CURL = YesPlease
NO_EXPAT = YesPlease
NO_OPENSSL = YesPlease
NO_GETTEXT = YesPlease
NO_TCLTK = YesPlease
NO_PERL = YesPlease
NO_PYTHON = YesPlease
NO_ICONV = YesPlease
NEEDS_LIBICONV =
HAVE_LIBCHARSET_H =
USE_LIBPCRE =
# The MSYS terminal probe crashes git.exe under wine when its output is a pipe.
COMPAT_CFLAGS := \$(filter-out -DDETECT_MSYS_TTY,\$(COMPAT_CFLAGS))
EOF
make -C "$tree" -s -j"$(nproc)" uname_S=MINGW uname_O=Msys uname_M=x86_64 MSYSTEM=MINGW64 \
    prefix=/mingw64 DESTDIR="$out/prefix" install >"$out/make.log" 2>&1 || {
    tail -n 40 "$out/make.log" >&2
    exit 1
}
# Git for Windows has its HTML manual there (`git --html-path`); this git has none.
mkdir -p "$out/prefix/mingw64/share/doc/git-doc"
echo "$stamp" >"$out/stamp"
