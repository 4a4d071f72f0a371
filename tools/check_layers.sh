#!/usr/bin/env bash
# The source folders are layers: each may include only from itself and the layers below it.
#   console <- game <- maze <- round, results <- shell <- src/ (main, options)
# console's frontends (console/sdl, console/headless, console/web) may use the console core, and the
# core knows none of them. Prints every include that points upward and fails if there is one.
# An include is judged by the file it names, found as the compiler finds it: a quoted name beside
# the including file first, then (quoted or in angle brackets) from src/, the one include folder
# of our own. Names that find no file of src/ are system or third-party headers.
set -u
src=${1:-$(dirname "$0")/../src}
cd "$src" || exit 2

allowed() {  # the folders that files in folder $1 may include from
  case $1 in
    console) echo "console console/fonts" ;;
    console/*) echo "console $1" ;;
    game) echo "console game" ;;
    maze) echo "console game maze" ;;
    round) echo "console game maze round" ;;
    results) echo "console game results" ;;
    shell) echo "console game maze round results shell" ;;
    .) echo "console console/headless console/net console/replay console/sdl console/web game maze round results shell ." ;;
    *) echo "" ;;
  esac
}

# $1 with its "." and ".." parts worked out, relative to src/; fails when it leaves src/.
normal() {
  local part out=() IFS=/
  for part in $1; do
    case $part in
      '' | .) ;;
      ..) [ ${#out[@]} -gt 0 ] || return 1; unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  printf '%s' "${out[*]}"
}

# The file of src/ that `#include` spelling $2 in folder $1 names ("" when none); $3 is "q" for a
# quoted name, "a" for angle brackets.
resolve() {
  local dir=$1 name=$2 style=$3 candidate
  if [ "$style" = q ]; then
    if candidate=$(normal "$dir/$name") && [ -f "$candidate" ]; then
      printf '%s' "$candidate"
      return
    fi
  fi
  if candidate=$(normal "$name") && [ -f "$candidate" ]; then printf '%s' "$candidate"; fi
}

status=0
while IFS= read -r file; do
  dir=$(dirname "$file"); dir=${dir#./}
  [ "$dir" = "" ] && dir=.
  ok=$(allowed "$dir")
  if [ -z "$ok" ]; then
    echo "$file: folder '$dir' has no place in the layers (add it to tools/check_layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r line spelled; do
    case $spelled in
      \"*) style=q name=${spelled#\"}; name=${name%%\"*} ;;
      \<*) style=a name=${spelled#<}; name=${name%%>*} ;;
      *) continue ;;
    esac
    target=$(resolve "$dir" "$name" "$style")
    [ -n "$target" ] || continue  # not one of our files (a system or third-party header)
    from=$(dirname "$target"); [ "$from" = "" ] && from=.
    case " $ok " in *" $from "*) continue ;; esac
    echo "$file:$line: includes $spelled ($target) from '$from', a layer above or beside '$dir'"
    status=1
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
           sed 's/^\([0-9]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find . -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sed 's|^\./||' | sort)
[ $status = 0 ] && echo "layers: every include points down"
exit $status
