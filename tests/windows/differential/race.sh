# One user's two clones publish from the same observed state: exactly one
# wins, and the other has its local tag taken back. The same user and the
# same second make both pushes alike, so that either may win.
seed desk/alice
clone laptop/alice
race desk/alice laptop/alice publish rïval -m "first"
show desk/alice ls-remote origin
q laptop/alice publish rïval -m "second"
q desk/alice status rïval
