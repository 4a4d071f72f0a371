#!/usr/bin/env bash
# The source folders are layers: each may include only from itself and the layers below it.
#   console <- game <- maze <- round, results <- shell <- src/ (main, options)
# console's frontends (console/sdl, console/headless, console/web) may use the console core, and the
# core knows none of them. Prints every include that points upward and fails if there is one.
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
  while IFS=: read -r line target; do
    target=${target#*\"}; target=${target%\"*}
    case $target in */*) ;; *) continue ;; esac  # a file beside it or a library header
    from=$(dirname "$target")
    [ -d "$from" ] || continue  # not one of our folders (a system or third-party header)
    case " $ok " in *" $from "*) continue ;; esac
    echo "$file:$line: includes \"$target\" from '$from', a layer above or beside '$dir'"
    status=1
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):.*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find . -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sed 's|^\./||' | sort)
[ $status = 0 ] && echo "layers: every include points down"
exit $status
