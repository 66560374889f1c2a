#!/bin/bash
# The Windows packages, made with cpack from the build: the ZIP holds what it
# should under its top folder, every program with its version resource; the
# NSIS installer, run silently under wine, first without Git for Windows,
# then beside a git.exe that the registry names as Git for Windows, puts
# git-quill.exe on the user's PATH (a fresh process finds "git quill"), the
# manual into the Start menu and git-quill.html where git looks for HTML
# help; run again over the installed copy, it keeps all of that; the
# registered uninstaller, run silently, leaves no file and no registry entry
# behind. The wine prefix is the test's own: the uninstaller finishes in a
# copy of itself, waited for with wineserver -w.
# Usage: package_test.sh CPACK BUILD_DIR VERSION GIT_EXE ECHO_ARGS RESOURCE_INFO WINE_RUN WINEPREFIX
cpack=$1 build=$2 version=$3 git_exe=$4 echo_args=$5 resource_info=$6 wine_run=$7 wine_prefix=$8
. "$(dirname "$0")/windows-lib.sh"
require_built "$git_exe"
source_dir=$(realpath "$(dirname "$0")/../..")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
settle() { WINEPREFIX="$wine_prefix" wineserver -w; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log"
    exit 1
}
name=git-quill-$version-win64
zip=$tmp/package/$name.zip installer=$tmp/package/$name.exe
[ -f "$zip" ] && [ -f "$installer" ] || fail "no $name.zip and $name.exe: $(ls "$tmp/package")"

# Every file under the top folder; the programs are those that the build
# gives a version resource (cmake/Windows.cmake).
unzip -Z1 "$zip" | grep -v "^$name/" >"$tmp/outside" && fail "outside $name/: $(cat "$tmp/outside")"
programs=$(cat "$build/windows-programs.txt")
expected="completion/git-quill.bash doc/git-quill.html doc/git-quill-view.html doc/git-quill-ci.html README.txt LICENSE"
for program in $programs; do expected="$expected bin/$program.exe"; done
expected=$(printf '%s\n' $expected | sort)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort)
[ "$listed" = "$expected" ] || fail "the ZIP holds: $(echo $listed)"
unzip -q "$zip" -d "$tmp/zip"
for page in git-quill git-quill-view git-quill-ci; do
    cmp -s "$tmp/zip/$name/doc/$page.html" "$build/$page.html" || fail "the ZIP's $page.html differs"
done
cmp -s "$tmp/zip/$name/LICENSE" "$source_dir/LICENSE" || fail "the ZIP's LICENSE differs"
# The package's README, for Notepad with CR LF, not the sources' README.
readme=$tmp/zip/$name/README.txt
[ "$(head -n 1 "$readme")" = "git-quill $version"$'\r' ] || fail "README.txt begins: $(head -n 1 "$readme")"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
grep -q 'doc\\git-quill.html' "$readme" || fail "README.txt does not say where the manual is"

# What the file properties show: the product, its version, the licence.
for program in $programs; do
    win "$resource_info" "$(windows_path "$tmp/zip/$name/bin/$program.exe")" >"$tmp/version" 2>&1 ||
        fail "$program.exe: no resources: $(cat "$tmp/version")"
    printf '%s\n' "icons 0" "version $version.0" ProductName=git-quill "ProductVersion=$version" \
        "FileVersion=$version" "LegalCopyright=Licensed under the Apache License 2.0" \
        "OriginalFilename=$program.exe" >"$tmp/version.expected"
    grep -v '^FileDescription=' "$tmp/version" | diff -u "$tmp/version.expected" - ||
        fail "$program.exe: the version resource differs"
    grep -q "^FileDescription=$program" "$tmp/version" || fail "$program.exe: $(grep FileDescription "$tmp/version")"
done

# Git for Windows as the installer finds it: a copy of git.exe's folder.
git_root="$tmp/Git"
cp -al "$(git_install_root "$git_exe")" "$git_root"
rm -f "$git_root/mingw64/libexec/git-core/git-web--browse"
cp "$echo_args" "$git_root/mingw64/libexec/git-core/git-web--browse.exe"
# No restricted handle list: under wine it fails now and then, and git warns.
printf '[help]\n\tformat = html\n[core]\n\trestrictInheritedHandles = false\n' >"$GIT_CONFIG_GLOBAL"
html_dir="$git_root/mingw64/share/doc/git-doc" html="$git_root/mingw64/share/doc/git-doc/git-quill.html"
instdir="$wine_prefix/drive_c/Program Files/git-quill" bin='C:\Program Files\git-quill\bin'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill'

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
    ls -A "$html_dir"
}
# A value as reg query shows it; nothing when there is none. A query that
# fails otherwise than by finding no such key or value (wine, now and then,
# under load) is asked again.
reg_value() {
    local out try
    for try in 1 2 3; do
        out=$(win reg query "$1" /v "$2" 2>&1) && break
        case $out in *"Unable to find the specified registry"*) break ;; esac
    done
    printf '%s\n' "$out" | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *\(.*\)$/\1/p"
}
install() {
    win "$installer" /S >"$tmp/install.log" 2>&1 || fail "the installer exited with $?: $(cat "$tmp/install.log")"
    settle
}
uninstall() {
    local uninstaller
    uninstaller=$(reg_value "$key" UninstallString | sed 's/^"\(.*\)"$/\1/')
    [ -n "$uninstaller" ] || fail "no uninstaller registered under $key"
    win "$uninstaller" /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller exited with $?: $(cat "$tmp/uninstall.log")"
}
# What every install leaves, with or without Git for Windows; $1 says when.
check_installed() {
    local when=$1 value
    [ -f "$instdir/bin/git-quill.exe" ] || fail "$when: no git-quill.exe in Program Files"
    cmp -s "$instdir/LICENSE" "$source_dir/LICENSE" || fail "$when: no LICENSE in Program Files"
    cmp -s "$instdir/README.txt" "$readme" || fail "$when: no README.txt in Program Files"
    # The choices of the options page (cmake/nsis), as the installer recorded
    # them: the user's PATH, and no desktop icon to ask about.
    for value in DoNotAddToPath=0 AddToPathAllUsers=0 AddToPathCurrentUser=1 InstallToDesktop=; do
        [ "$(reg_value "$key" "${value%=*}")" = "${value#*=}" ] ||
            fail "$when: ${value%=*} is $(reg_value "$key" "${value%=*}")"
    done
    # The uninstall entry's icon: the uninstaller's, which it has.
    value=$(reg_value "$key" DisplayIcon)
    [ "$value" = 'C:\Program Files\git-quill\Uninstall.exe' ] ||
        fail "$when: the uninstall entry's icon is $value"
    win "$resource_info" "$value" 2>&1 | grep -qx 'icons [1-9][0-9]*' ||
        fail "$when: $value has no icon: $(win "$resource_info" "$value" 2>&1)"
    # The Start menu: the manual beside Uninstall.
    local menu
    menu=$(find "$wine_prefix/drive_c" -path '*/Start Menu/Programs/git-quill' -type d)
    [ "$(ls "$menu" 2>/dev/null)" = $'Uninstall.lnk\ngit-quill manual.lnk' ] ||
        fail "$when: the Start menu holds: $(ls "$menu" 2>&1)"
    grep -aq 'doc.git-quill\.html' "$menu/git-quill manual.lnk" 2>/dev/null ||
        fail "$when: the Start menu's manual does not name doc\\git-quill.html"
    # Once on the user's PATH, where a fresh process finds "git quill".
    value=$(reg_value 'HKCU\Environment' PATH | tr ';' '\n' | grep -cixF "$bin")
    [ "$value" = 1 ] || fail "$when: the user's PATH holds $bin $value times: $(reg_value 'HKCU\Environment' PATH)"
    win cmd /c git quill -h >"$tmp/usage" 2>&1 || fail "$when: git quill -h exited with $?: $(cat "$tmp/usage")"
    [ "$(head -n 1 "$tmp/usage")" = "usage: git quill publish SERIES [-m MESSAGE]" ] ||
        fail "$when: git quill -h: $(head -n 3 "$tmp/usage")"
}
# What Git for Windows gets: the manual where git quill --help finds it.
check_git_help() {
    local when=$1
    cmp -s "$html" "$build/git-quill.html" || fail "$when: git-quill.html is not in git's HTML folder"
    cmp -s "$html_dir/git-quill-view.html" "$build/git-quill-view.html" ||
        fail "$when: git-quill-view.html is not in git's HTML folder"
    cmp -s "$html_dir/git-quill-ci.html" "$build/git-quill-ci.html" ||
        fail "$when: git-quill-ci.html is not in git's HTML folder"
    win git quill --help >"$tmp/help" 2>&1 || fail "$when: git quill --help exited with $?: $(cat "$tmp/help")"
    [ "$(reported_args <"$tmp/help" | tail -n 1)" = "Z:$html" ] || fail "$when: git quill --help: $(cat "$tmp/help")"
}
# Fresh processes, with only git's folder added to the PATH from the registry.
WINEPATH=$(windows_path "$git_root/mingw64/bin")
export WINEPATH

# Without Git for Windows: the installer finishes on its own (the box that
# says so answers itself), the manual stays in Program Files.
snapshot >"$tmp/before"
install
check_installed "without Git for Windows"
[ ! -e "$html" ] || fail "without Git for Windows: git-quill.html went into $html_dir"
[ ! -e "$html_dir/git-quill-view.html" ] || fail "without Git for Windows: git-quill-view.html went into $html_dir"
[ -z "$(reg_value "$key" GitHtmlFile)" ] || fail "without Git for Windows: GitHtmlFile is $(reg_value "$key" GitHtmlFile)"
uninstall
snapshot >"$tmp/after"
diff -u "$tmp/before" "$tmp/after" >"$tmp/left" || fail "left behind after uninstalling without Git for Windows:
$(cat "$tmp/left")"

win reg add 'HKLM\SOFTWARE\GitForWindows' /v InstallPath /t REG_SZ /d "$(windows_path "$git_root")" /f >/dev/null
snapshot >"$tmp/before"
install
check_installed "installed"
check_git_help "installed"

# Again over the installed copy (a repair, or an upgrade), started from a
# process that has the folder on its PATH already, as a user's console has.
win cmd /c echo '%PATH%' | tr ';\r' '\n\n' | grep -qixF "$bin" || fail "a fresh process's PATH lacks $bin"
install
check_installed "installed again"
check_git_help "installed again"

uninstall
snapshot >"$tmp/after"
diff -u "$tmp/before" "$tmp/after" >"$tmp/left" || fail "left behind after uninstalling:
$(cat "$tmp/left")"

win reg delete 'HKLM\SOFTWARE\GitForWindows' /f >/dev/null
settle
[ "$failures" -eq 0 ] || exit 1
echo "installed, installed again, used and removed $(basename "$installer")"
