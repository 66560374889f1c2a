#!/bin/bash
# The Windows packages, made with cpack from the build: the ZIP holds what it
# should; the NSIS installer, run silently under wine beside a git.exe that
# the registry names as Git for Windows, puts git-quill.exe on the user's
# PATH (a fresh process finds "git quill") and git-quill.html where git looks
# for HTML help; the registered uninstaller, run silently, leaves no file and
# no registry entry behind. The wine prefix is the test's own: the
# uninstaller finishes in a copy of itself, waited for with wineserver -w.
# Usage: package_test.sh CPACK BUILD_DIR GUARD GIT_EXE ECHO_ARGS WINE_RUN WINEPREFIX
# GUARD is 1 when the build has git-quill-guard, else 0.
cpack=$1 build=$2 guard=$3 git_exe=$4 echo_args=$5 wine_run=$6 wine_prefix=$7
. "$(dirname "$0")/windows-lib.sh"
require_built "$git_exe"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
settle() { WINEPREFIX="$wine_prefix" wineserver -w; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log"
    exit 1
}
zip=$(ls "$tmp"/package/git-quill-*-win64.zip)
installer=$(ls "$tmp"/package/git-quill-*-win64.exe)
name=$(basename "$zip" .zip)

expected="bin/git-quill.exe bin/git-quill-view.exe completion/git-quill.bash doc/git-quill.html doc/git-quill-view.html README.md"
[ "$guard" = 0 ] || expected="$expected bin/git-quill-guard.exe"
[ ! -f "$(dirname "$0")/../../LICENSE" ] || expected="$expected LICENSE"
expected=$(printf '%s\n' $expected | sort)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort)
[ "$listed" = "$expected" ] || fail "the ZIP holds: $(echo $listed)"
unzip -q "$zip" -d "$tmp/zip"
cmp -s "$tmp/zip/$name/doc/git-quill.html" "$build/git-quill.html" || fail "the ZIP's git-quill.html differs"

# Git for Windows as the installer finds it: a copy of git.exe's folder.
git_root="$tmp/Git"
cp -al "$(git_install_root "$git_exe")" "$git_root"
rm -f "$git_root/mingw64/libexec/git-core/git-web--browse"
cp "$echo_args" "$git_root/mingw64/libexec/git-core/git-web--browse.exe"
# No restricted handle list: under wine it fails now and then, and git warns.
printf '[help]\n\tformat = html\n[core]\n\trestrictInheritedHandles = false\n' >"$GIT_CONFIG_GLOBAL"
html="$git_root/mingw64/share/doc/git-doc/git-quill.html"
win reg add 'HKLM\SOFTWARE\GitForWindows' /v InstallPath /t REG_SZ /d "$(windows_path "$git_root")" /f >/dev/null
settle

# Files under drive C: (but temporary ones), and the parts of the registry
# that an installer writes to (programs' settings, the uninstall entries, the
# environment), without the times at which wine last wrote each key. The
# rest is wine's own (devices, for one), which it keeps changing.
snapshot() {
    settle
    (cd "$wine_prefix/drive_c" && find . -path '*/Temp' -prune -o -print | sort)
    awk '/^\[/ { keep = $0 ~ /^\[(Software|Environment|System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment)[]\\]/
                 sub(/\] [0-9]+$/, "]") }
         keep && !/^#time=/' "$wine_prefix/system.reg" "$wine_prefix/user.reg"
    ls -A "$git_root/mingw64/share/doc/git-doc"
}
snapshot >"$tmp/before"

win "$installer" /S >"$tmp/install.log" 2>&1 || fail "the installer exited with $?: $(cat "$tmp/install.log")"
settle
[ -f "$wine_prefix/drive_c/Program Files/git-quill/bin/git-quill.exe" ] || fail "no git-quill.exe in Program Files"
cmp -s "$html" "$build/git-quill.html" || fail "git-quill.html is not in git's HTML folder"

# Fresh processes, with only git's folder added to the PATH from the registry.
WINEPATH=$(windows_path "$git_root/mingw64/bin")
export WINEPATH
win cmd /c git quill -h >"$tmp/usage" 2>&1 || fail "git quill -h exited with $?: $(cat "$tmp/usage")"
[ "$(head -n 1 "$tmp/usage")" = "usage: git quill publish SERIES [-m MESSAGE]" ] ||
    fail "git quill -h: $(head -n 3 "$tmp/usage")"
win git quill --help >"$tmp/help" 2>&1 || fail "git quill --help exited with $?: $(cat "$tmp/help")"
[ "$(reported_args <"$tmp/help" | tail -n 1)" = "Z:$html" ] || fail "git quill --help: $(cat "$tmp/help")"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill'
uninstaller=$(win reg query "$key" /v UninstallString | sed -n 's/^ *UninstallString *REG_SZ *"\(.*\)"\r\?$/\1/p')
[ -n "$uninstaller" ] || fail "no uninstaller registered under $key"
win "$uninstaller" /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller exited with $?: $(cat "$tmp/uninstall.log")"
snapshot >"$tmp/after"
diff -u "$tmp/before" "$tmp/after" >"$tmp/left" || fail "left behind after uninstalling:
$(cat "$tmp/left")"

win reg delete 'HKLM\SOFTWARE\GitForWindows' /f >/dev/null
settle
[ "$failures" -eq 0 ] || exit 1
echo "installed, used and removed $(basename "$installer")"
