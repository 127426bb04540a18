#!/usr/bin/env bash
# The real window under address-space limits, driven as a user would under a virtual X server
# with a window manager: a file of records loaded, then searched for a text found nowhere (every
# node made on the way), opened whole with keypad *, its value copied, or its JSON text copied.
# At every limit each run must end with the error box ("Kavelo", over the window or alone) or
# with the program's own end, "Out of memory" and status 2; never a signal, never a program that
# waits with nothing on screen. Exits 77 (skipped) when the X tools are missing or no X server
# starts.
# Usage: memory_window_test.sh PROGRAM [LIMITS_KIB]
set -u
program=$1
limits=${2:-"150000 400000 700000 900000"}
here=$(dirname "$0")
. "$here/x_session.sh"

x_start 1280x800

file=$work/records.json
awk 'BEGIN { printf "["; for (i = 0; i < 300000; i++) printf "%s{\"id\":%d,\"name\":\"name %d\",\"tags\":[\"alpha\",\"beta\"],\"score\":%d.5,\"ok\":true}", (i ? "," : ""), i, i, i; printf "]" }' >"$file"

box_window() { # the visible window named "Kavelo" of the program: the error box
  local w
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Kavelo" ] && { echo "$w"; return; }
  done
}

# Waits up to SECS for the box, the program's end or (with "ready") the first paint or (with
# "key" and the key's name) the end of that key's handling, which the program prints with
# KAVELO_TIMING once it has drawn what the key did; prints which.
wait_for() { # wait_for SECS [ready | key NAME]
  for _ in $(seq $(($1 * 10))); do
    app_alive || { echo ended; return; }
    [ -n "$(box_window)" ] && { echo box; return; }
    [ "${2:-}" = ready ] && grep -qF "kavelo: ready" "$work/app.log" && { echo ready; return; }
    [ "${2:-}" = key ] && grep -qF "kavelo: key $3 " "$work/app.log" && { echo handled; return; }
    sleep 0.1
  done
  echo nothing
}

# The end of a run: fine with the box up, or with the program ended by itself with status 2
# and the message.
settle() { # settle LIMIT WHAT STATE
  local state=$3 status
  if [ "$state" = ended ]; then
    wait "$app_pid"
    status=$?
    app_pid=""
    [ "$status" -eq 2 ] || fail "$1 KiB, $2: the program ended with status $status: $(tail -3 "$work/app.log")"
    grep -qx "kavelo: Out of memory" "$work/app.log" || fail "$1 KiB, $2: ended without the message"
    echo "$1 KiB, $2: out of memory, status 2"
    return
  fi
  [ "$state" = box ] || [ "$state" = done ] || fail "$1 KiB, $2: neither the box nor an end ($state)"
  echo "$1 KiB, $2: ${state/done/done, no box}"
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

for limit in $limits; do
  for action in search star copy json; do
    : >"$work/app.log"
    (ulimit -v "$limit"; KAVELO_TIMING=1 exec "$program" "$file") >"$work/app.log" 2>&1 &
    app_pid=$!
    state=$(wait_for 90 ready)
    if [ "$state" != ready ]; then
      settle "$limit" "loading" "$state"
      continue
    fi
    win=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1)
    focused=0
    for _ in $(seq 100); do
      xdotool windowactivate --sync "$win" >/dev/null 2>&1
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && { focused=1; break; }
      [ -n "$(box_window)" ] || ! app_alive && break
      sleep 0.05
    done
    if [ "$focused" = 0 ]; then
      # A box over the window already (memory ran out as it was drawn), or the program's end.
      state=$(wait_for 10)
      settle "$limit" "drawing" "$state"
      continue
    fi
    case $action in
      search) app_key ctrl+f; app_type zzzq; app_key Return; last=Return ;;
      star) app_key Home KP_Multiply; last=Num+* ;;
      copy) app_key Home ctrl+shift+c; last=Ctrl+Shift+C ;;
      json) app_key Home ctrl+alt+j; last=Ctrl+Alt+J ;;
    esac
    # Until the last key was handled (a search that completes ends there), then a little longer
    # for a box or an end that comes with what follows it.
    state=$(wait_for 60 key "$last")
    [ "$state" = handled ] && state=$(wait_for 3)
    [ "$state" = nothing ] && state=done
    settle "$limit" "$action" "$state"
  done
done
echo "every run ended with the box or the program's own end"
