#!/usr/bin/env bash
# The real window on hostile inputs, driven as a user would under a virtual X server with a
# window manager: nesting a million levels deep (objects and arrays), searched forwards to the
# innermost node, backwards for a text found nowhere, opened whole with keypad *, and End; a
# caption of 10 MB and one of 100,000 characters; an empty argument before a file; the window's
# size on a small screen at 1.5 times scaling; no display.
# Each step is checked through the clipboard (Ctrl+C, Ctrl+Alt+C) and the program must live on.
# Exits 77 (skipped) when the X tools are missing or no X server starts.
# Usage: deep_window_test.sh PROGRAM [OBJECT_DEPTH] [ARRAY_DEPTH]
set -u
program=$1
object_depth=${2:-1000000}
array_depth=${3:-1000000}
here=$(dirname "$0")
. "$here/x_session.sh"

# Without a display: a clear message and status 1, not an abort.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "without a display the status is $status: $out"
echo "$out" | grep -qx "kavelo: no display to open the window on: DISPLAY is not set" \
  || fail "without a display the message is: $out"
out=$(DISPLAY=:7919 QT_QPA_PLATFORM= "$program" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "with an unreachable display the status is $status: $out"
echo "$out" | grep -qx 'kavelo: cannot connect to the display ":7919"' \
  || fail "with an unreachable display the message is: $out"

x_start 1280x800

nest() { # nest OPEN CLOSE DEPTH FILE: OPEN DEPTH times, 1, CLOSE DEPTH times
  awk -v o="$1" -v c="$2" -v n="$3" 'BEGIN { s = ""; for (i = 0; i < 1000; i++) { so = so o; sc = sc c }
    for (i = 0; i < int(n / 1000); i++) printf "%s", so; for (i = 0; i < n % 1000; i++) printf "%s", o;
    printf "1";
    for (i = 0; i < int(n / 1000); i++) printf "%s", sc; for (i = 0; i < n % 1000; i++) printf "%s", c }' >"$4"
}

# Types a search text into the find box.
find_text() {
  app_key ctrl+f
  app_key ctrl+a BackSpace
  app_type "$1"
}

expect_clip() { # expect_clip WHAT EXPECTED
  local got
  for _ in $(seq 40); do
    got=$(clip)
    [ "$got" = "$2" ] && return 0
    sleep 0.05
  done
  fail "$1: the clipboard holds \"${got:0:200}\", expected \"${2:0:200}\""
}

copy_caption() { echo -n "" | xclip -selection clipboard; app_key ctrl+c; }
copy_path() { echo -n "" | xclip -selection clipboard; app_key ctrl+alt+c; }

deep_run() { # deep_run FILE INNERMOST_CAPTION PATH_LENGTH
  local file=$1 innermost=$2 path_length=$3
  echo "--- $file"
  app_start "$file"
  # Search Previous for a text that is nowhere, from nothing selected: the run starts and ends on
  # the last node of the tree, the innermost one.
  find_text "no such text"
  app_key shift+F3
  app_wait_line "key Shift+F3" 300
  copy_caption
  expect_clip "Search Previous without a match" "$innermost"
  copy_path
  for _ in $(seq 100); do [ "$(clip | wc -c)" -eq "$path_length" ] && break; sleep 0.05; done
  [ "$(clip | wc -c)" -eq "$path_length" ] || fail "the innermost path has $(clip | wc -c) characters, not $path_length"
  # Search Next from the top down to the innermost node (its parent's preview may match first).
  app_key Home
  copy_caption
  expect_clip "Home" "$top"
  find_text "(i16) 1"
  for round in 1 2; do
    app_key F3
    for _ in $(seq 6000); do [ "$(app_count_lines "key F3")" -ge "$round" ] && break; sleep 0.05; done
    copy_caption
    sleep 0.2
    [ "$(clip)" = "$innermost" ] && break
  done
  expect_clip "Search Next to the innermost node" "$innermost"
  # Everything open from the top, then End.
  app_key Home KP_Multiply
  app_wait_line "key Num+*" 300
  app_key End
  app_wait_line "key End" 60
  copy_caption
  expect_clip "End after keypad *" "$innermost"
  app_alive || fail "the window ended"
  # Ctrl+Q closes the window and ends the program.
  app_key ctrl+q
  for _ in $(seq 100); do app_alive || break; sleep 0.05; done
  app_alive && fail "Ctrl+Q left the window open"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

nest '{"a":' '}' "$object_depth" "$work/objects.json"
top='a { a:?}'
deep_run "$work/objects.json" "a (i16) 1" $((object_depth * 2))
nest '[' ']' "$array_depth" "$work/arrays.json"
top=' [var#1]'
# The innermost element's path: the file's array, then one [0] per level.
deep_run "$work/arrays.json" "#0 (i16) 1" $((1 + array_depth * 3))

# Long captions: drawn, scrollable to their end, copied whole.
echo "--- long captions"
awk 'BEGIN { printf "{\"a\": \""; for (i = 0; i < 100000; i++) printf "%c", 97 + i % 26;
  printf "\", \"b\": \""; for (i = 0; i < 10485760 / 64; i++) printf "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  printf "\"}" }' >"$work/long.json"
app_start "$work/long.json"
app_key Down
copy_caption
for _ in $(seq 40); do [ "$(clip | wc -c)" -eq 100008 ] && break; sleep 0.05; done
[ "$(clip | wc -c)" -eq 100008 ] || fail "the 100,000-character caption copies $(clip | wc -c) bytes"
app_key ctrl+End
app_key Down
app_wait_line "key Down" 30
copy_caption
for _ in $(seq 100); do [ "$(clip | wc -c)" -eq 10485768 ] && break; sleep 0.05; done
[ "$(clip | wc -c)" -eq 10485768 ] || fail "the 10 MB caption copies $(clip | wc -c) bytes"
app_alive || fail "the window ended on long captions"
kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""

# An empty argument counts as nothing.
echo "--- empty argument"
echo '{"k": 1, "l": 2}' >"$work/a.json"
app_start "" "$work/a.json"
title=$(xdotool getwindowname "$win")
[ "$title" = "$work/a.json - Kavelo" ] || fail "with an empty argument first, the title is \"$title\""
kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""

# A small screen at 1.5 times: the window fits it.
echo "--- scaling"
kill "$wm_pid" "$xvfb_pid"; wait 2>/dev/null; wm_pid=""; xvfb_pid=""
x_start 1400x900
export QT_SCALE_FACTOR=1.5
app_start "$work/a.json"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ $((X + WIDTH)) -le 1400 ] && [ $((Y + HEIGHT)) -le 900 ] || fail "at 1.5 times the window is ${WIDTH}x${HEIGHT} at $X,$Y"
[ "$WIDTH" -ge 1000 ] || fail "at 1.5 times the window is only $WIDTH wide"
unset QT_SCALE_FACTOR
echo "all steps passed"
