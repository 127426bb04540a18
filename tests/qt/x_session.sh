# Shared part of the scripts that drive the real window: a virtual X server with a window
# manager, the program started on it, keys and clipboard through xdotool and xclip. Sourced;
# the caller sets `program` and defines nothing else of these names.
#
#   x_start WIDTHxHEIGHT [DPI]   starts Xvfb and openbox (exits 77, skipped, when they cannot run)
#   app_start ARG...             starts the program, waits for its window; sets app_pid, win
#   app_key KEY...               sends keys to the window (xdotool names, e.g. F3 ctrl+c KP_Multiply)
#   app_type TEXT                types text into the window
#   app_wait_line TEXT [SECS]    waits until the program's output holds TEXT
#   clip                         prints the clipboard's text
#   app_alive                    whether the program still runs

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; [ -n "${work:-}" ] && [ -f "$work/app.log" ] && tail -5 "$work/app.log"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
app_pid=""
x_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap x_cleanup EXIT

x_start() {
  local size=$1 dpi=${2:-96}
  for tool in Xvfb openbox xdotool xclip xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi "$dpi" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$work/display" ] || skip "Xvfb did not start: $(tail -1 "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
  xwininfo -root >/dev/null 2>&1 || skip "cannot reach the X server at $DISPLAY"
  openbox >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager owns the screen once it has set its supporting window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
}

app_alive() { kill -0 "$app_pid" 2>/dev/null; }

app_start() {
  : >"$work/app.log"
  KAVELO_TIMING=1 "$program" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  win=""
  for _ in $(seq 1200); do
    app_alive || fail "the program ended early: $(tail -3 "$work/app.log")"
    win=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || fail "no window appeared"
  app_wait_line "kavelo: ready" 60
  app_focus
}

# Keys go to the focused window through the X test extension, as a keyboard's would.
app_focus() {
  for _ in $(seq 100); do
    xdotool windowactivate --sync "$win" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && return 0
    sleep 0.05
  done
  fail "the window does not take the focus"
}

app_key() {
  xdotool key --delay 30 "$@"
}

app_type() {
  xdotool type --delay 20 -- "$1"
}

app_wait_line() {
  local text=$1 secs=${2:-30}
  for _ in $(seq $((secs * 20))); do
    grep -qF -- "$text" "$work/app.log" && return 0
    app_alive || fail "the program ended while waiting for \"$text\": $(tail -3 "$work/app.log")"
    sleep 0.05
  done
  fail "the program never printed \"$text\""
}

# The number of lines holding TEXT so far.
app_count_lines() { grep -cF -- "$1" "$work/app.log"; }

clip() { xclip -selection clipboard -o 2>/dev/null; }
