#!/usr/bin/env bash
# The window's goals, measured on the real program under Xvfb with openbox: each key's time from
# its arrival to the end of the window's repaint (the program's KAVELO_TIMING lines), the median
# of REPEAT runs, for a million levels of objects and of arrays, the 100 MB records file, and the
# memory of a million shown rows against kavelo-tree's for the same rows, and the window's peak
# memory after keypad * and End on the records.
# Usage: bench/window_bench.sh KAVELO KAVELO_TREE [REPEAT] [ARRAY_DEPTH]
# KAVELO_DISPLAY=:N uses that X display (with its window manager already running) instead of a
# server of its own; KAVELO_RECORDS_FILE=FILE takes that file as the records instead of making one.
set -u
program=$1
tree_tool=$2
repeat=${3:-3}
array_depth=${4:-1000000}
. "$(dirname "$0")/../tests/qt/x_session.sh"
if [ -n "${KAVELO_DISPLAY:-}" ]; then
  export DISPLAY=$KAVELO_DISPLAY QT_QPA_PLATFORM=xcb
else
  x_start 1280x800
fi

data=$work/data
mkdir -p "$data"
nest() {
  awk -v o="$1" -v c="$2" -v n="$3" 'BEGIN { for (i = 0; i < 1000; i++) { so = so o; sc = sc c }
    for (i = 0; i < int(n / 1000); i++) printf "%s", so; for (i = 0; i < n % 1000; i++) printf "%s", o;
    printf "1";
    for (i = 0; i < int(n / 1000); i++) printf "%s", sc; for (i = 0; i < n % 1000; i++) printf "%s", c }' >"$4"
}
nest '{"a":' '}' 1000000 "$data/objects.json"
nest '[' ']' "$array_depth" "$data/arrays.json"
# About 370,000 records of some 280 bytes: 100 MB.
records=${KAVELO_RECORDS_FILE:-$data/records.json}
[ -n "${KAVELO_RECORDS_FILE:-}" ] || awk 'BEGIN { srand(7); split("alpha beta gamma delta omega kappa sigma theta lambda zeta", w, " ");
  printf "["; size = 0;
  for (n = 0; size < 104857600; n++) {
    r = sprintf("{\"id\": %d, \"name\": \"%s %s\", \"email\": \"user%d@example.com\", \"active\": %s, \"score\": %.3f, \"tags\": [\"%s\", \"%s\", \"%s\"], \"address\": {\"street\": \"%d %s Street\", \"city\": \"%s\", \"zip\": \"%05d\"}, \"note\": \"%s %s %s %s %s %s %s %s\"}",
      n, w[int(rand()*10)+1], w[int(rand()*10)+1], n, rand() < 0.5 ? "true" : "false", rand() * 100,
      w[int(rand()*10)+1], w[int(rand()*10)+1], w[int(rand()*10)+1], int(rand()*999)+1, w[int(rand()*10)+1],
      w[int(rand()*10)+1], int(rand()*99999), w[int(rand()*10)+1], w[int(rand()*10)+1], w[int(rand()*10)+1],
      w[int(rand()*10)+1], w[int(rand()*10)+1], w[int(rand()*10)+1], w[int(rand()*10)+1], w[int(rand()*10)+1]);
    printf "%s%s", (n ? ", " : ""), r; size += length(r) + 2 }
  printf "]" }' >"$records"
awk 'BEGIN { srand(3); printf "["; for (i = 0; i < 1000000; i++) printf "%s%d", (i ? ", " : ""), int(rand() * 100000); printf "]" }' >"$data/rows.json"

declare -A samples
record() { # record NAME KEY-LABEL: the time of the last such key line
  local t
  t=$(grep -F "kavelo: key $2 " "$work/app.log" | tail -1 | awk '{print $(NF-1)}')
  samples[$1]="${samples[$1]:-} $t"
}
quit_app() { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""; }
find_text() { app_key ctrl+f ctrl+a BackSpace; app_type "$1"; }

deep() { # deep FILE NAME: each measure in a window of its own, on a tree made at start only
  app_start "$1"
  find_text "no such text"
  app_key shift+F3; app_wait_line "key Shift+F3" 3000; record "$2: Search Previous without a match" "Shift+F3"
  quit_app
  app_start "$1"
  app_key Home; find_text "(i16) 1"
  app_key F3; app_wait_line "key F3" 3000; record "$2: Search Next to the innermost node" "F3"
  quit_app
  app_start "$1"
  app_key Home KP_Multiply; app_wait_line "key Num+*" 3000; record "$2: keypad * on the top node" "Num+*"
  app_key End; app_wait_line "key End" 600; record "$2: End after keypad *" "End"
  quit_app
}

for run in $(seq "$repeat"); do
  deep "$data/objects.json" "1,000,000 levels of objects"
  deep "$data/arrays.json" "$array_depth levels of arrays"

  app_start "$records"
  app_key Home KP_Multiply; app_wait_line "key Num+*" 600; record "records: keypad * on the root" "Num+*"
  app_key End; app_wait_line "key End" 60; record "records: End" "End"
  records_kb=$(awk '/VmHWM/ {print $2}' "/proc/$app_pid/status")
  samples["records: peak kB after keypad * and End"]="${samples["records: peak kB after keypad * and End"]:-} $records_kb"
  app_key Page_Up; sleep 0.2; record "records: Page Up near the end" "PgUp"
  app_key ctrl+Page_Up; sleep 0.2; record "records: scroll a page (Ctrl+Page Up)" "Ctrl+PgUp"
  app_key End Up Up Up Up Left; sleep 0.5; record "records: collapse a node near the end" "Left"
  app_key Right; sleep 0.2; record "records: expand a node near the end" "Right"
  quit_app

  app_start "$data/rows.json"
  window_kb=$(awk '/VmHWM/ {print $2}' "/proc/$app_pid/status")
  quit_app
  tree_kb=$( { /usr/bin/time -f '%M' "$tree_tool" "$data/rows.json" >/dev/null; } 2>&1 | tail -1)
  samples["memory of 1,000,000 shown rows: window kB"]="${samples["memory of 1,000,000 shown rows: window kB"]:-} $window_kb"
  samples["memory of 1,000,000 shown rows: kavelo-tree kB"]="${samples["memory of 1,000,000 shown rows: kavelo-tree kB"]:-} $tree_kb"
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf "%-62s %12s   %s\n" "measure (median of $repeat)" "median" "runs"
for name in "${!samples[@]}"; do
  printf "%-62s %12s  %s\n" "$name" "$(echo "${samples[$name]}" | median)" "${samples[$name]}"
done | sort
