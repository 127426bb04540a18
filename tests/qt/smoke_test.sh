#!/usr/bin/env bash
# Smoke test of the real window: starts the program on a file under a virtual X server, waits
# for its window, takes a screenshot of the screen and checks the window's title and size and
# that the tree is drawn. Exits 77 (skipped) when the X tools are missing or no X server starts.
# The window is started here rather than by app_start: its own title and size are waited for.
# Usage: smoke_test.sh PROGRAM FILE
set -u
program=$1
file=$2
here=$(dirname "$0")
. "$here/x_session.sh"

for tool in import convert; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
x_start 1280x800

"$program" "$file" >"$work/app.log" 2>&1 &
app_pid=$!

title="$file - Kavelo"
info=""
for _ in $(seq 200); do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended early: $(cat "$work/app.log")"
  if info=$(xwininfo -name "$title" 2>/dev/null) && echo "$info" | grep -q "Map State: IsViewable"; then
    break
  fi
  info=""
  sleep 0.05
done
[ -n "$info" ] || fail "no viewable window titled \"$title\""

field() { echo "$info" | sed -n "s/^ *$1: *//p" | head -1; }
x=$(field "Absolute upper-left X")
y=$(field "Absolute upper-left Y")
w=$(field "Width")
h=$(field "Height")
[ "$w" -ge 1072 ] && [ "$h" -ge 524 ] || fail "window is ${w}x${h}, expected at least 1072x524"

# The tree is drawn once the files are loaded: wait until the top rows show text, up to 10 s.
shot="$work/shot.png"
colours=0
for _ in $(seq 50); do
  import -window root "$shot" 2>/dev/null || fail "import could not take a screenshot"
  # The first rows of the tree: captions are anti-aliased text on the base colour.
  colours=$(convert "$shot" -crop "$((w / 2))x60+$x+$y" +repage -format %k info:)
  [ "$colours" -gt 8 ] && break
  sleep 0.2
done
[ "$colours" -gt 8 ] || fail "the tree area shows $colours colours: nothing drawn"
whole=$(convert "$shot" -format %k info:)
[ "$whole" -gt 2 ] || fail "the screen is uniform"
if [ -n "${KAVELO_SMOKE_SHOT:-}" ]; then cp "$shot" "$KAVELO_SMOKE_SHOT"; fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
echo "window \"$title\" ${w}x${h} at $x,$y; tree area shows $colours colours"
