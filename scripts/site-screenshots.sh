#!/bin/sh
# The README's pictures of the web site of git-quill-view: a throwaway
# origin with a few series (two versions, reviews with an inline comment, a
# landed and a closed one), its site made with the just-built programs and
# photographed by headless chromium, as a wide and a narrow (phone) window,
# light and dark. Touches none of your repositories or configuration.
# Usage: scripts/site-screenshots.sh [BUILD_DIR]   (default: build/default)
# Writes docs/images/site-*.png.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$root/build/default"}" && pwd)
out="$root/docs/images"
mkdir -p "$out"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/git-quill-site.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

export PATH="$build:$PATH" HOME="$tmp" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
# The time of what follows: a reply is dated by its notes commit's author,
# a version by its tagger, so both move together.
at() { export GIT_AUTHOR_DATE="$1" GIT_COMMITTER_DATE="$1"; }
at 2026-12-20T09:00:00Z
git config --global user.name "Ada Author"
git config --global user.email ada@example.org
git config --global init.defaultBranch main
git config --global advice.detachedHead false
# Each reviewer writes notes as themselves: the site marks a reply by the
# version's tagger as the author's.
as_person() {  # NAME EMAIL COMMAND...
    name=$1 email=$2
    shift 2
    GIT_AUTHOR_NAME=$name GIT_AUTHOR_EMAIL=$email GIT_COMMITTER_NAME=$name \
        GIT_COMMITTER_EMAIL=$email "$@"
}
cd "$tmp"
git init -q --bare origin.git
git clone -q origin.git work 2>/dev/null
cd work
printf 'def parse(text):\n    return text.split()\n\ndef main():\n    print(parse(input()))\n' > parser.py
printf '# Parser\n' > README
git add . && git commit -qm "Start the parser"
git push -q origin main

git checkout -qb parser
printf 'def parse(text):\n    """Split TEXT into words."""\n    words = text.split()\n    return [w.lower() for w in words]\n\ndef main():\n    print(parse(input()))\n' > parser.py
git commit -qam "parser: lower-case every word"
git quill publish parser -m "Parser: lower-case words

Words are compared without case from now on, so the parser
folds them when it splits the text." >/dev/null 2>&1
at 2026-12-21T11:15:00Z
as_person "Bea Reviewer" bea@example.org git quill reply parser/v1 --as bea -m "parser.py:4: lower() is not enough for non-ASCII; use casefold().
parser.py:7: main() could take the text as an argument,
  so that the tests need no terminal.
Otherwise fine.
Verdict: needs-work" >/dev/null 2>&1
sed -i 's/w.lower()/w.casefold()/' parser.py
git commit -qam "parser: casefold rather than lower"
at 2026-12-23T15:30:00Z
git quill publish parser -m "Parser: fold the case of words

v2: casefold() instead of lower(), as Bea suggested." >/dev/null 2>&1
at 2026-12-24T08:40:00Z
as_person "Bea Reviewer" bea@example.org git quill reply parser/v2 --as bea -m "Verdict: approve" >/dev/null 2>&1
at 2026-12-24T10:05:00Z
as_person "Carl Reviewer" carl@example.org git quill reply parser/v2 --as carl -m "parser.py:2: Nice docstring.
Verdict: approve" >/dev/null 2>&1

at 2026-12-24T12:30:00Z
git checkout -q main
git checkout -qb docs
printf '# Parser\n\nRun `python3 parser.py` and type a line.\n' > README
git commit -qam "docs: how to run it"
git quill publish docs -m "README: how to run the parser" >/dev/null 2>&1
git quill land docs/v1 --into main >/dev/null 2>&1

at 2026-12-24T14:00:00Z
git checkout -q main
git checkout -qb cli
printf 'import sys\n' > cli.py
git add cli.py && git commit -qm "cli: a start"
git quill publish cli -m "A command line front end (draft)" >/dev/null 2>&1
git quill close cli/v1 -m "superseded by parser's main()" >/dev/null 2>&1

git checkout -q main
git checkout -qb lexer
printf 'TOKENS = "()"\n' > lexer.py
git add lexer.py && git commit -qm "lexer: the token table"
at 2026-12-24T18:00:00Z
git quill publish lexer -m "Lexer: a table of tokens" >/dev/null 2>&1

git quill-view html "$tmp/site"

shoot() {  # PAGE NAME WIDTH HEIGHT [dark]
    set -- "$@" ""
    flags=""
    [ "$(id -u)" = 0 ] && flags="--no-sandbox"
    [ "$5" = dark ] && flags="$flags --force-dark-mode --blink-settings=preferredColorScheme=0"
    # shellcheck disable=SC2086
    chromium --headless --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$tmp/chromium-$2" --hide-scrollbars $flags \
        --window-size="$3,$4" --screenshot="$out/site-$2.png" "file://$tmp/site/$1" \
        >/dev/null 2>&1
}
# Wide (1400 px) and phone (360 px): the index, a version page with its
# version bar and a carried comment, the series page; one dark page.
shoot index.html index 1400 800
shoot index.html index-phone 360 1400
shoot series/parser/v2.html version 1400 1500
shoot series/parser/v2.html version-phone 360 2400
shoot series/parser/index.html series 1400 900
shoot series/parser/index.html series-phone 360 1600
shoot series/parser/v2.html version-dark 1400 1500 dark
echo "site-screenshots: wrote $out/site-*.png"
