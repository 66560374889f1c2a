# open into paths as Windows users give them: backslashes, a drive letter,
# spaces and non-ASCII letters.
seed alice
q alice publish topic -m "to open"
clone bob
windows_root=$(windows_path "$ROOT")
q bob open topic/v1 "$(pick "../trees/wt ä" '..\trees\wt ä')"
q bob open topic/v1 "$(pick "$ROOT/trees/drive two" "$windows_root\\trees\\drive two")"
q bob open topic/v1 "$(pick "sub dir/ü" 'sub dir\ü')"
q bob open topic/v1 "$(pick "trail/" 'trail\')"
q bob open topic/v1 "$(pick "../trees/wt ä" '..\trees\wt ä')"
show bob worktree list --porcelain
show "trees/wt ä" log -1 --format=%H%n%s
show "bob/sub dir/ü" status --short
