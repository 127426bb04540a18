#!/usr/bin/env bash
# Type-ahead over a huge level in the real window under Xvfb with openbox: each program opens the
# file, the first row is selected (Home), and a letter that no caption starts with is typed, so the
# whole list is compared; the key's time (the program's KAVELO_TIMING line) and the resident
# memory before and after it are taken. Several programs are run in turn in each round, so that
# builds compare in one run; medians of ROUNDS.
# Usage: bench/typeahead_bench.sh FILE ROUNDS KAVELO [KAVELO...]
# KAVELO_DISPLAY=:N uses that X display (with its window manager already running) instead of a
# server of its own. KAVELO_TYPED=TEXT types TEXT instead of "z". KAVELO_KEYS="KEY..." sends these
# keys (xdotool names, e.g. KP_Multiply) after Home, before the memory is first taken.
set -u
file=$1
rounds=$2
shift 2
programs=("$@")
typed=${KAVELO_TYPED:-z}
. "$(dirname "$0")/../tests/qt/x_session.sh"
if [ -n "${KAVELO_DISPLAY:-}" ]; then
  export DISPLAY=$KAVELO_DISPLAY QT_QPA_PLATFORM=xcb
else
  x_start 1280x800
fi

rss() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$app_pid/status"; }
declare -A samples
add() { samples["$1"]="${samples["$1"]:-} $2"; }
for round in $(seq "$rounds"); do
  for i in "${!programs[@]}"; do
    program=${programs[$i]}
    app_start "$file"
    app_key Home
    app_wait_line "key Home " 60
    if [ -n "${KAVELO_KEYS:-}" ]; then
      # shellcheck disable=SC2086
      app_key $KAVELO_KEYS
      keys=($KAVELO_KEYS)
      for _ in $(seq 2400); do
        [ "$(app_count_lines "kavelo: key ")" -ge $((1 + ${#keys[@]})) ] && break
        sleep 0.05
      done
    fi
    sleep 0.3
    before=$(rss VmRSS)
    lines=$(app_count_lines "kavelo: key ")
    app_type "$typed"
    for _ in $(seq 1200); do
      [ "$(app_count_lines "kavelo: key ")" -ge $((lines + ${#typed})) ] && break
      sleep 0.05
    done
    sleep 0.3
    after=$(rss VmRSS)
    t=$(grep -F "kavelo: key " "$work/app.log" | tail -"${#typed}" | awk '{s += $(NF-1)} END {print s}')
    add "$i time s" "$t"
    add "$i rss before kB" "$before"
    add "$i rss after kB" "$after"
    add "$i rss growth kB" "$((after - before))"
    [ -n "${KAVELO_SHOT:-}" ] && import -window root "${KAVELO_SHOT}-$i.png"
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for i in "${!programs[@]}"; do echo "$i = ${programs[$i]}"; done
printf "%-28s %12s   %s\n" "measure (median of $rounds)" "median" "runs"
for name in "${!samples[@]}"; do
  printf "%-28s %12s  %s\n" "$name" "$(echo "${samples[$name]}" | median)" "${samples[$name]}"
done | sort
