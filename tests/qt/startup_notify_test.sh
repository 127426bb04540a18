#!/usr/bin/env bash
# Startup notification of the real window under a virtual X server with a window manager: the
# desktop entry asks for it, and the program started with a DESKTOP_STARTUP_ID ends the desktop's
# "starting" state with one "remove" message of that id once its window shows; started without
# one, it sends none. Exits 77 (skipped) when the X tools are missing or no X server starts.
# Usage: startup_notify_test.sh PROGRAM WATCHER FILE DESKTOP_ENTRY
set -u
program=$1
watcher=$2
file=$3
entry=$4
here=$(dirname "$0")
. "$here/x_session.sh"

grep -qx "StartupNotify=true" "$entry" || fail "the desktop entry does not ask for startup notification"

x_start 1024x768

"$watcher" >"$work/messages" 2>"$work/watch.log" &
watch_pid=$!
trap 'kill $watch_pid 2>/dev/null; x_cleanup' EXIT
for _ in $(seq 100); do
  grep -qx ready "$work/messages" && break
  sleep 0.05
done
grep -qx ready "$work/messages" || fail "the watcher does not listen: $(cat "$work/watch.log")"

# Waits for the program's window to be viewable, then a little for late messages; ends it.
run_once() {
  "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 200); do
    app_alive || fail "the program ended early: $(cat "$work/app.log")"
    xwininfo -name "$file - Kavelo" 2>/dev/null | grep -q "Map State: IsViewable" && break
    sleep 0.05
  done
  xwininfo -name "$file - Kavelo" 2>/dev/null | grep -q "Map State: IsViewable" || fail "no window appeared"
  sleep 1
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

id="kavelo-check-$$_TIME0"
run_once env DESKTOP_STARTUP_ID="$id" "$program" "$file"
messages=$(grep -v '^ready$' "$work/messages")
[ "$messages" = "remove: ID=$id" ] || fail "with a startup id the messages are: $messages"

: >"$work/messages"
run_once env -u DESKTOP_STARTUP_ID "$program" "$file"
[ -z "$(cat "$work/messages")" ] || fail "without a startup id the messages are: $(cat "$work/messages")"
echo "startup notification: ok"
