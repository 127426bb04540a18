#!/usr/bin/env bash
# The bash completion of orvane and kavelo-tree, driven as bash drives it (COMP_WORDS and
# COMP_CWORD, then the completion function): options, values, files after "--"; and every option
# of each program's --help (its option list) is offered.
# Usage: completion_test.sh COMPLETION_FILE ORVANE KAVELO_TREE
set -uo pipefail
completion=$1 orvane=$2 tree=$3
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$(realpath "$orvane")" "$bin/orvane"
ln -s "$(realpath "$tree")" "$bin/kavelo-tree"
export PATH="$bin:$PATH"
# shellcheck disable=SC1090
source "$completion"

complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kavelo_complete
  printf '%s\n' "${COMPREPLY[*]}"
}

status=0
# words (the last one is completed) | what is offered
while IFS='|' read -r words expected; do
  [[ -z $words ]] && continue
  read -r -a argv <<<"$words"
  [[ $words == *' ' ]] && argv+=("")
  got=$(complete_words "${argv[@]}")
  if [[ $got != "$expected" ]]; then
    echo "completing \"$words\": expected \"$expected\", got \"$got\""
    status=1
  fi
done <<'CASES'
orvane --ind|--indent=
orvane --str|--strict
orvane --codepage |1252 65001
orvane --codepage = |1252 65001
orvane --codepage = 6|65001
orvane --codepage=1|--codepage=1252
orvane --indent = |
orvane --nothing-like-it|
orvane -- --ind|
orvane examples/|
kavelo-tree --f|--find=
kavelo-tree --pa|--paths
kavelo-tree --codepage |1252 65001
kavelo-tree --find = |
kavelo-tree --all -- --a|
CASES

# Each option of the program's option list, offered for "--".
for program in orvane kavelo-tree; do
  offered=" $(complete_words "$program" --) "
  while read -r option; do
    [[ $offered == *" $option "* ]] || { echo "$program: $option is not offered (offered:$offered)"; status=1; }
  done < <("$program" --help | sed -nE 's/^ +(-[a-z], )?(--[a-z][a-z0-9-]*=?).*/\2/p')
done
[[ $status == 0 ]] && echo "completion: every case and every option of both programs"
exit $status
