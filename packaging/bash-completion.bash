# Bash completion for orvane and kavelo-tree (installed as both names under
# share/bash-completion/completions): long options as the program's own --help lists them, so
# a new option is offered as soon as the program has it; the values of options that take one of
# a few; file names otherwise, and after "--".

# The values of the options that take one of a few, one line per option.
declare -gA _kavelo_option_values=(
  [--codepage]="1252 65001"
)

# The long options of a program, read once from its --help: "--name", or "--name=" for one that
# takes a value.
_kavelo_options() {
  local program=$1 cache
  cache=_kavelo_options_cache_${program//[^A-Za-z0-9]/_}
  if [[ -z ${!cache-} ]]; then
    # Named in the text as "--find" and listed as "--find=TEXT": the option takes a value.
    printf -v "$cache" '%s' "$("$program" --help 2>/dev/null | grep -oE -- '--[a-z][a-z0-9-]*=?' | sort -u |
                              awk '{ seen[$0] = 1 } END { for (o in seen) if (!(o "=" in seen)) print o }' |
                              sort | tr '\n' ' ')"
  fi
  printf '%s' "${!cache}"
}

_kavelo_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" before="" i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return 0 # files only
  done
  local options
  options=$(_kavelo_options "${COMP_WORDS[0]}")
  # A value: "--option=VALUE" as one word, or split at "=" (bash's word breaks), or after the
  # option as the next word.
  local option="" value=$cur prefix=""
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=} prefix="$option="
  elif [[ $cur == = && $prev == --* ]]; then
    option=$prev value=""
  elif [[ $prev == = && $before == --* ]]; then
    option=$before
  elif [[ $prev == --* && " $options " == *" $prev= "* ]]; then
    option=$prev
  fi
  if [[ -n $option ]]; then
    local choice
    for choice in ${_kavelo_option_values[$option]-}; do
      [[ $choice == "$value"* ]] && COMPREPLY+=("$prefix$choice")
    done
    return 0
  fi
  if [[ $cur == -* ]]; then
    local candidate
    for candidate in $options; do
      [[ $candidate == "$cur"* ]] && COMPREPLY+=("$candidate")
    done
    # An option that takes a value goes on right after its "=".
    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  fi
  return 0
}

complete -o default -o bashdefault -F _kavelo_complete orvane kavelo-tree
