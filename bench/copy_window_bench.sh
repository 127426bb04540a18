#!/usr/bin/env bash
# The copy commands of the real window on the top node of a large file, each in a window of its
# own under a virtual X server with a window manager: the peak resident memory (VmHWM) once the
# window is ready, once the command was handled and once a reader (xclip) has taken the text
# twice, and the resident memory when ready and at the end; the time from the key to the end of
# its handling (the program's KAVELO_TIMING line; for a box, until it showed; for the double
# click, until the clipboard offers text) and the time xclip takes to read the text; whether the
# text read is the expected one, byte for byte.
# Usage: bench/copy_window_bench.sh KAVELO FILE [COMMAND...]
#   COMMAND: json (Ctrl+Alt+J), value (Ctrl+Shift+C), caption (Ctrl+C), double (a double click
#   on the top node); all four by default.
# EXPECT_json=FILE, EXPECT_value=FILE, ... name the expected text of a command (else it is
# only measured). KAVELO_DISPLAY=:N uses that display, with its window manager already running;
# KAVELO_SHOTS=DIR saves a screenshot after each command there. Run the window on files of a
# gigabyte under `flock /work/notes/big.lock` with `ulimit -v` set.
set -u
program=$1
file=$2
shift 2
commands=${*:-json value caption double}
. "$(dirname "$0")/../tests/qt/x_session.sh"
if [ -n "${KAVELO_DISPLAY:-}" ]; then
  export DISPLAY=$KAVELO_DISPLAY QT_QPA_PLATFORM=xcb
else
  x_start 1280x800
fi

hwm() { awk '/VmHWM/ {print $2}' "/proc/$app_pid/status"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$app_pid/status"; }
box_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$w" != "$win" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Kavelo" ] && { echo "$w"; return; }
  done
}
now() { date +%s.%N; }

printf "%-8s %11s %11s %11s %11s %11s %8s %8s %s\n" command "ready kB" "ready RSS" "copied kB" "read kB" "after RSS" "key s" "xclip s" "text"
for command in $commands; do
  app_start "$file"
  ready_kb=$(hwm)
  ready_rss=$(rss)
  case $command in
    json) key=ctrl+alt+j; label=Ctrl+Alt+J ;;
    value) key=ctrl+shift+c; label=Ctrl+Shift+C ;;
    caption) key=ctrl+c; label=Ctrl+C ;;
    double) key=""; label="" ;;
  esac
  xdotool key Home
  sleep 0.5
  start=$(now)
  if [ -n "$key" ]; then
    xdotool key "$key"
  else
    # The top node's row: the first row of the tree, a little inside its left edge.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove --window "$win" 60 12 click --repeat 2 --delay 80 1
  fi
  state=""
  for _ in $(seq 12000); do
    app_alive || { state=ended; break; }
    if [ -n "$label" ] && grep -qF "kavelo: key $label " "$work/app.log"; then state=handled; break; fi
    [ -n "$(box_window)" ] && { state=box; break; }
    if [ -z "$label" ] && [ "$(xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -c UTF8_STRING)" != 0 ]; then
      state=handled; break
    fi
    sleep 0.05
  done
  key_s=$(echo "$(now) - $start" | bc)
  [ -n "$label" ] && [ "$state" = handled ] && key_s=$(grep -F "kavelo: key $label " "$work/app.log" | tail -1 | awk '{print $(NF-1)}')
  [ "$state" = ended ] && { echo "$command: the program ended: $(tail -2 "$work/app.log")"; app_pid=""; continue; }
  copied_kb=$(hwm)
  if [ -n "${KAVELO_SHOTS:-}" ]; then
    mkdir -p "$KAVELO_SHOTS"
    import -window root "$KAVELO_SHOTS/$(basename "$file" .json)-$command.png" 2>/dev/null
  fi
  text=""
  xclip_s=""
  if [ "$state" = box ]; then
    text="box: $(xdotool getwindowname "$(box_window)") (message not read)"
  else
    start=$(now)
    xclip -selection clipboard -o >"$work/clip"
    xclip_s=$(echo "$(now) - $start" | bc)
    xclip -selection clipboard -o >"$work/clip2"
    cmp -s "$work/clip" "$work/clip2" || text="two reads differ; "
    expect_var=EXPECT_$command
    if [ -n "${!expect_var:-}" ]; then
      if cmp -s "$work/clip" "${!expect_var}"; then text="${text}as expected, $(stat -c %s "$work/clip") bytes"
      else text="${text}DIFFERS: $(cmp "$work/clip" "${!expect_var}" 2>&1 | head -1)"; fi
    else
      text="${text}$(stat -c %s "$work/clip") bytes, md5 $(md5sum <"$work/clip" | cut -c1-12)"
    fi
    [ -n "${KAVELO_KEEP:-}" ] && cp "$work/clip" "$KAVELO_KEEP.$command"
  fi
  read_kb=$(hwm)
  after_rss=$(rss)
  printf "%-8s %11s %11s %11s %11s %11s %8.3f %8s %s\n" "$command" "$ready_kb" "$ready_rss" "$copied_kb" "$read_kb" "$after_rss" "$key_s" "${xclip_s:--}" "$text"
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
  rm -f "$work/clip" "$work/clip2"
done
