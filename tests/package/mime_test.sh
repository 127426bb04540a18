#!/usr/bin/env bash
# The .jsonz MIME type as a desktop sees it: a database made from the installed MIME file (with
# the freedesktop.org types it refines), asked through GIO. Only a lower-case ".jsonz" is the
# compressed type, since only such a name is inflated when loading.
# Usage: mime_test.sh MIME_XML
set -euo pipefail
xml=$1
for tool in update-mime-database gio; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$xml" "$work/mime/packages/kavelo.xml"
[ -f /usr/share/mime/packages/freedesktop.org.xml ] && cp /usr/share/mime/packages/freedesktop.org.xml "$work/mime/packages/"
update-mime-database "$work/mime" >/dev/null 2>&1
grep -qx '50:application/x-kavelo-jsonz:\*.jsonz:cs' "$work/mime/globs2" ||
  { echo "the glob *.jsonz is not case-sensitive:"; grep jsonz "$work/mime/globs2"; exit 1; }
# A zlib stream of nothing, under names of every case.
status=0
for row in "a.jsonz application/x-kavelo-jsonz" "B.JSONZ -" "c.Jsonz -" "d.jsonZ -"; do
  name=${row% *} expected=${row#* }
  printf 'x\234\003\000\000\000\000\001' >"$work/$name"
  type=$(XDG_DATA_HOME="$work" XDG_DATA_DIRS="$work" gio info -a standard::content-type "$work/$name" |
         sed -n 's/^ *standard::content-type: //p')
  echo "$name: $type"
  if [ "$expected" = "-" ]; then
    [ "$type" != application/x-kavelo-jsonz ] || { echo "  $name should not be a compressed JSON document"; status=1; }
  else
    [ "$type" = "$expected" ] || { echo "  $name should be $expected"; status=1; }
  fi
done
exit $status
