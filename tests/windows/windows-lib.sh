# Shared by the shell tests of the Windows build; sourced after the caller
# set wine_run and wine_prefix. Gives a temporary directory $tmp, removed at
# exit, as HOME, and a git configuration of its own.
wine_run=$(realpath "$wine_run") wine_prefix=$(realpath -m "$wine_prefix")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while IFS= read -r name; do unset "$name"; done < <(env | sed -n 's/^\(GIT_[A-Za-z0-9_]*\)=.*/\1/p')
export HOME="$tmp/home" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$tmp/home/.gitconfig" LC_ALL=C.UTF-8
mkdir -p "$HOME"

# Exits with status 77 (skipped) when a file that the test needs has not been
# built, or with 1 when QUILL_REQUIRE_WINDOWS_GIT is set (as in CI).
require_built() {
    local file
    for file in "$@"; do
        [ -f "$file" ] && continue
        echo "missing: $file (the Linux build and scripts/build-windows-git.sh make it)"
        [ -z "${QUILL_REQUIRE_WINDOWS_GIT:-}" ] || exit 1
        exit 77
    done
}
# Runs a Windows program (looked up on its PATH by wine) under wine.
win() { "$wine_run" "$wine_prefix" "$@"; }
# wine's own services start with the first program of a session and keep its
# standard error open while the session lasts, and ctest counts a test as
# running until its output is closed: so a first program with nothing open,
# before a test's first one, and again after a pause without wine.
start_wine_session() { win cmd /c exit </dev/null >/dev/null 2>&1 || true; }
start_wine_session
# A Linux path as wine shows it on drive Z:.
windows_path() { printf 'Z:%s' "$(realpath -m -- "$1")" | sed 's|/|\\|g'; }
# The installation folder of a git.exe in Git for Windows' layout
# (FOLDER\mingw64\bin\git.exe).
git_install_root() { dirname "$(dirname "$(dirname "$1")")"; }
# The arguments that echo_args reported, one a line.
reported_args() { perl -ne 'print pack("H*", $1), "\n" if /^arg ([0-9a-f]*)/'; }
