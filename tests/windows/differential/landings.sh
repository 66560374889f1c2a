# The other ways to land: already contained, recorded only, attested by a
# squash; a conflict, then closed.
seed alice
clone bob
clone carol

# Already contained; recorded only; attested by a squash.
g alice fetch -q origin
g alice switch -q --detach origin/main
q alice publish inside -m "contained"
q carol land inside/v1 --into main
g alice switch -q -c rec origin/main
printf 'rec\n' >"$ROOT/alice/d.txt"
g alice add d.txt
g alice commit -q -m "recorded"
q alice publish rec -m ""
g alice push -q origin HEAD:main
q carol land rec/v1 --into main --record-only
q carol land rec/v1 --into main --record-only
g alice switch -q -c squash origin/main
printf 'squash\n' >"$ROOT/alice/e.txt"
g alice add e.txt
g alice commit -q -m "to squash"
printf 'twice\n' >>"$ROOT/alice/e.txt"
g alice commit -q -a -m "to squash, again"
q alice publish sqüash -m 'say "hi" to C:\dir\ and \\server\share\'
g alice switch -q --detach origin/main
g alice merge -q --squash squash
g alice commit -q -m "squashed"
squashed=$(in_clone alice pair_git rev-parse HEAD)
g alice push -q origin HEAD:main
q carol land sqüash/v1 --into main --record-only --commit "$squashed"
q carol status sqüash
q bob reply sqüash/v1 --as bób -m 'Verdict: approve "late" \'
q bob reply sqüash/v1 --as bób -m "Verdict: changes requested"
q carol status sqüash
show bob notes --ref reviews/bób show review/sqüash/v1

# A conflict, then closed.
g alice fetch -q origin
g alice switch -q -c clash origin/main
printf 'clash\n' >"$ROOT/alice/b.txt"
g alice commit -q -a -m "clash"
g bob pull -q origin main
printf 'other\n' >"$ROOT/bob/b.txt"
g bob commit -q -a -m "other"
g bob push -q origin HEAD:main
q alice publish clash -m "conflicting"
q carol land clash/v1 --into main
q carol close clash/v1 -m "superseded — ä"
q carol land clash/v1 --into main
