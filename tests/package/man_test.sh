#!/usr/bin/env bash
# Checks that a manual page made by help2man shows every usage form of the program's --help (the
# lines from "Usage:" to the first empty one) in its SYNOPSIS, and none of them in its DESCRIPTION;
# and that it has EXAMPLES and SEE ALSO sections.
# Usage: man_test.sh PAGE.1.gz PROGRAM
set -euo pipefail
page=$1 program=$2
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
# One blank between words: the page is justified and bold, the help text is not.
squeeze() { sed -e 's/\x1b\[[0-9;]*m//g' -e 's/.\x08//g' -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//'; }
rendered=$(MANWIDTH=1000 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | squeeze)
synopsis=$(printf '%s\n' "$rendered" | sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p')
description=$(printf '%s\n' "$rendered" | sed -n '/^DESCRIPTION$/,$p')
status=0
while IFS= read -r form; do
  if ! grep -qxF -- "$form" <<<"$synopsis"; then
    echo "$(basename "$page"): the synopsis lacks \"$form\""; status=1
  fi
  if grep -qF -- "$form" <<<"$description"; then
    echo "$(basename "$page"): the description holds the usage \"$form\""; status=1
  fi
done < <("$program" --help | awk '/^Usage: /{u=1} u&&/^$/{exit} u' | sed -e 's/^Usage: //' -e 's/^ *or: //' | squeeze)
# Examples, and the other programs of the package.
for section in EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || { echo "$(basename "$page"): no $section section"; status=1; }
done
[ $status -eq 0 ] && echo "$(basename "$page"): every usage form in the synopsis, examples, see also"
exit $status
