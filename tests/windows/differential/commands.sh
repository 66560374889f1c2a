# Every command: usage, reviews, list and status; land by fast-forward and
# by a clean merge; the refusals; git-quill-view's show and inbox. Non-ASCII series, reviewer and message
# texts, a non-ASCII working folder.
seed alice
clone bob
clone carol
clone dave

q alice
q alice -h
q alice land x/v1 --into main --commit 1234

# Fast-forward, after a review.
g alice switch -q -c fast
printf 'two\n' >>"$ROOT/alice/a.txt"
g alice commit -q -a -m "fast change"
q alice publish fast -m "Schnell: ä ö ü"
q bob reply fast/v1 --as bób -m "Verdict: approve
looks good ✓"
q carol reply fast/v1 --as carol -m "Verdict: changes requested"
# A long message of quotes and backslash runs, and a note of 300 KB that
# status reads through the object reader's pipes.
long=$(for i in $(seq 200); do printf '%s' "\"$i\" \\\\\"\\ a\\\\b "; done)
q dave reply fast/v1 --as dave -m "$long"
show dave notes --ref reviews/dave show review/fast/v1
for i in $(seq 6000); do printf 'line %s of a long review, with text to fill it\n' "$i"; done >"$ROOT/big.txt"
printf 'Verdict: approve 😀\n' >>"$ROOT/big.txt"
g bob fetch -q origin "refs/tags/review/fast/v1:refs/tags/review/fast/v1"
g bob notes --ref reviews/big add -F "$ROOT/big.txt" review/fast/v1
g bob push -q origin refs/notes/reviews/big
q bob list --open
q carol status fast
v carol show fast
v bob inbox --reviewer bób
q carol land fast/v1 --into main
q carol status fast
v carol show fast --json
q alice publish fast -m "again 😀"
q alice close fast/v1 -m "done"

# A clean merge, and a version that is no longer the latest.
g alice switch -q -c mesh main
printf 'side\n' >"$ROOT/alice/c.txt"
g alice add c.txt
g alice commit -q -m "mesh one"
q alice publish mesh -m "v1"
printf 'more\n' >>"$ROOT/alice/c.txt"
g alice commit -q -a -m "mesh two"
q alice publish mesh -m "v2"
q carol land mesh/v1 --into main
q carol land mesh/v2 --into main
show carol ls-remote origin refs/heads/main
v dave show mesh
v dave show mesh/v1 --json
v dave inbox --all --json
q alice publish "smile-😀" -m "😀 outside the Basic Multilingual Plane"
q bob status "smile-😀"

# Refusals from origin's configuration.
g alice switch -q -c later origin/main
printf 'later\n' >"$ROOT/alice/f.txt"
g alice add f.txt
g alice commit -q -m "later"
g alice remote set-url --push origin "$ROOT/elsewhere.git"
q alice publish later -m "pushed elsewhere"
g alice remote set-url --delete --push origin "$ROOT/elsewhere.git"
g alice config --add remote.origin.fetch "+refs/heads/*:refs/heads/*"
q alice publish later -m "branches written"
g alice config --unset remote.origin.fetch "refs/heads/\*:refs/heads/\*"
q alice publish later -m "fine"
q bob list --open
show bob ls-remote origin

# A clone in a folder with a non-ASCII name; a message with CR LF; what
# fails: a lifecycle reference that is not one, an unknown series, an
# unknown branch.
clone zoë
q zoë reply later/v1 --as zoë -m $'Verdict: approve\r\nwith CR LF\r\n'
q zoë status later
g alice push -q origin HEAD:refs/quill/series/bogus
q zoë list --open
q zoë status nothing
q zoë land later/v1 --into nowhere
q zoë close later/v1 -m ""
show zoë ls-remote origin "refs/notes/*"

# Review in the editor: the editor git names, started with the quotation's
# path; one that changes nothing replies nothing.
export GIT_EDITOR="$REPORTER"
v bob review later --as bob
unset GIT_EDITOR
