# Sourced by the window benchmarks: starts Xvfb when it is installed (the window then really
# draws on an X server), else picks Qt's offscreen platform. Needs $work (a scratch folder) and
# sets $xvfb_pid (empty without Xvfb) and $platform (what was chosen, for the report).
xvfb_pid=""
if command -v Xvfb >/dev/null 2>&1; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
fi
if [ -s "$work/display" ]; then
  export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb
  platform="Xvfb $DISPLAY"
else
  export QT_QPA_PLATFORM=offscreen
  platform="offscreen"
fi
