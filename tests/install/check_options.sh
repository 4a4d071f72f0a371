#!/usr/bin/env bash
# check_options.sh README PAGE GAME SERVER: every place that lists the options names the same
# ones. For the game: its --help, the manual's SYNOPSIS and OPTIONS, the README's synopsis and
# its list. For the server (which has no manual page): its --help's Usage line and option lines,
# and the README's paragraph on the server. Only long options count (`--[a-z-]+`).
set -uo pipefail
readme=$1 page=$2 game=$3 server=$4
status=0

options() { grep -oE -- '--[a-z][a-z-]*' | sed 's/-*$//' | sort -u; }

# A roff section's lines, from `.SH NAME` to the next `.SH`, with roff's \- made plain.
manSection() {
  awk -v want="$1" '/^\.SH/ { on = ($0 ~ "^\\.SH \"?" want "\"?$"); next } on' "$page" |
    sed 's/\\-/-/g'
}
# A README section's lines, from `## NAME` to the next `## `.
readmeSection() {
  awk -v want="$1" '/^## / { on = ($0 == "## " want); next } on' "$readme"
}

# compare WHAT REFERENCE-NAME REFERENCE OTHER-NAME OTHER: both name the same options.
compare() {
  local what=$1 refName=$2 ref=$3 name=$4 set=$5
  if [ -z "$set" ]; then
    echo "$what: found no option in $name (has its layout changed?)"
    status=1
    return
  fi
  local missing extra
  missing=$(comm -23 <(printf '%s\n' "$ref") <(printf '%s\n' "$set") | tr '\n' ' ')
  extra=$(comm -13 <(printf '%s\n' "$ref") <(printf '%s\n' "$set") | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "$what: $name lacks ${missing% } (named by $refName)"
    status=1
  fi
  if [ -n "$extra" ]; then
    echo "$what: $name names ${extra% }, which $refName does not"
    status=1
  fi
}

# --- the game ------------------------------------------------------------------------------
# Its --help lists one option a line, each line's first word.
help=$("$game" --help | grep -E '^ +--[a-z]' | awk '{ print $1 }' | options)
if [ -z "$help" ]; then
  echo "quorv2: found no option in --help"
  exit 1
fi
synopsis=$(manSection SYNOPSIS | options)
# Each entry of OPTIONS is the line after its .TP.
entries=$(manSection OPTIONS | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' | options)
readmeOptions=$(readmeSection Options)
# The synopsis is the section's code block; the list is its lines of `- ` and what continues them.
readmeSynopsis=$(printf '%s\n' "$readmeOptions" | awk '/^```/ { on = !on; next } on' | options)
readmeList=$(printf '%s\n' "$readmeOptions" |
  awk '/^- / { on = 1 } /^$/ || /^```/ { on = 0 } on' | options)
compare quorv2 --help "$help" "the manual's SYNOPSIS" "$synopsis"
compare quorv2 --help "$help" "the manual's OPTIONS" "$entries"
compare quorv2 --help "$help" "the README's synopsis of Options" "$readmeSynopsis"
compare quorv2 --help "$help" "the README's list of Options" "$readmeList"

# --- the server ----------------------------------------------------------------------------
serverHelp=$("$server" --help)
serverLines=$(printf '%s\n' "$serverHelp" | grep -E '^ +--[a-z]' | awk '{ print $1 }' | options)
if [ -z "$serverLines" ]; then
  echo "quorv2-server: found no option in --help"
  exit 1
fi
usage=$(printf '%s\n' "$serverHelp" | grep -E '^Usage:' | options)
# The README's paragraph that begins "**The server**".
readmeServer=$(awk '/^\*\*The server\*\*/ { on = 1 } /^$/ { on = 0 } on' "$readme" | options)
compare quorv2-server "the option lines of --help" "$serverLines" "the Usage line" "$usage"
compare quorv2-server "the option lines of --help" "$serverLines" "the README's paragraph" \
  "$readmeServer"

[ $status = 0 ] && echo "the options agree: --help, the manual and the README, for both programs"
exit $status
