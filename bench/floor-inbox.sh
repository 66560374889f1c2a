#!/bin/sh
# The minimal floor of an inbox: one ls-remote, the lifecycle heads and latest
# tags read through one cat-file --batch, every notes tree listed by one
# diff-tree -r --stdin, the notes on the latest tags read through the reader.
set -e
l=$(mktemp); git ls-remote --symref origin HEAD 'refs/quill/series/*' 'refs/tags/review/*/v*' 'refs/notes/reviews/*' >"$l"
e=$(git hash-object -t tree /dev/null)
awk -F'\t' '$2 ~ /^refs\/quill\/series\// {print $1}' "$l" >"$l.ids"
# the latest tag of each series: the last non-peeled review tag line per series
awk -F'\t' '$2 ~ /^refs\/tags\/review\// && $2 !~ /\^\{\}$/ {split($2,p,"/"); last[p[4]]=$1} END {for (s in last) print last[s]}' "$l" >"$l.tags"
cat "$l.tags" >>"$l.ids"
git cat-file --batch <"$l.ids" >/dev/null
awk -F'\t' '$2 ~ /^refs\/notes\/reviews\// {print $1"^{tree}"}' "$l" | git cat-file --batch-check='%(objectname)' | sed "s/^/$e /" | git diff-tree -r --stdin | tr -d / | awk 'NR==FNR {want[$1]=1; next} /^:/ {split($0,t,"\t"); if (want[t[2]]) {split(t[1],f," "); print f[4]}}' "$l.tags" - | git cat-file --batch >/dev/null
rm -f "$l" "$l.ids" "$l.tags"
