#!/usr/bin/env bash
# check_layers.sh [SRC [SERVER]]: the source folders are layers, and each may include only from
# itself and the layers below it.
#   console <- game <- maze <- round, results <- shell <- app (the program: every main)
# console's frontends (console/sdl, console/headless, console/web, ...) may use the console core,
# and the core knows none of them. src/ holds only folders: a file loose in it has no layer.
# The server (SERVER, beside src/) is a program of its own: it includes only its own files, and
# the game reaches into it only for the protocol both speak (console/net) or, from app/, to run
# the server itself for a game on the local network.
# Prints every include that points upward or sideways and fails if there is one.
# An include is judged by the file it names, found as the compiler finds it: a quoted name beside
# the including file first, then (quoted or in angle brackets) from src/ and from the folder that
# holds src/ and the server, the include folders of our own. Names that find no file of ours are
# system or third-party headers.
set -u -f
here=$(dirname "$0")
src=$(realpath "${1:-$here/../src}") || exit 2
server=$(realpath "${2:-$here/../server}") || exit 2
if [ ! -d "$src" ] || [ ! -d "$server" ]; then
  echo "check_layers: no folder $src or $server"
  exit 2
fi
top=$(dirname "$server")

# What client and server share: the parts of the server's folder the game's client may include
# (the messages, and the socket settings both sides take).
protocol="protocol.h socket_options.h"

allowed() {  # the layers that files in layer $1 may include from (globs)
  case $1 in
    console) echo "console console/fonts" ;;
    console/net) echo "console console/net protocol" ;;
    console/*) echo "console $1" ;;
    game) echo "console game" ;;
    maze) echo "console game maze" ;;
    round) echo "console game maze round" ;;
    results) echo "console game results" ;;
    shell) echo "console game maze round results shell" ;;
    app) echo "console console/* game maze round results shell app protocol server" ;;
    server) echo "server protocol" ;;
    protocol) echo "protocol" ;;
    *) echo "" ;;
  esac
}

# The layer of file $1 (an absolute path): its folder under src/, "server" (or a folder under it),
# "protocol" for the shared protocol; "" when the file is none of ours.
layer() {
  local dir shared
  for shared in $protocol; do
    [ "$1" = "$server/$shared" ] && echo protocol && return
  done
  case $1 in
    "$server"/*) dir=$(dirname "${1#"$top"/}"); echo "$dir" ;;
    "$src"/*) dir=$(dirname "${1#"$src"/}"); echo "$dir" ;;
    *) echo "" ;;
  esac
}

# The file of ours that `#include` spelling $2 in folder $1 names ("" when none); $3 is "q" for a
# quoted name, "a" for angle brackets.
resolve() {
  local dir=$1 name=$2 style=$3 base candidate
  for base in $([ "$style" = q ] && echo "$dir") "$src" "$top"; do
    candidate=$(realpath -m "$base/$name")
    if [ -f "$candidate" ] && [ -n "$(layer "$candidate")" ]; then
      printf '%s' "$candidate"
      return
    fi
  done
}

# How a file is named in the report: from src/, or "server/..." for the server's.
shown() {
  case $1 in
    "$src"/*) printf '%s' "${1#"$src"/}" ;;
    *) printf '%s' "${1#"$top"/}" ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer "$file")
  name=$(shown "$file")
  ok=$(allowed "$from")
  if [ -z "$ok" ]; then
    echo "$name: folder '$from' has no place in the layers (add it to tools/check_layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r line spelled; do
    case $spelled in
      \"*) style=q inc=${spelled#\"}; inc=${inc%%\"*} ;;
      \<*) style=a inc=${spelled#<}; inc=${inc%%>*} ;;
      *) continue ;;
    esac
    target=$(resolve "$(dirname "$file")" "$inc" "$style")
    [ -n "$target" ] || continue  # not one of our files (a system or third-party header)
    to=$(layer "$target")
    fits=0
    for a in $ok; do
      # shellcheck disable=SC2053 # $a is a glob on purpose
      [[ $to == $a ]] && { fits=1; break; }
    done
    [ $fits = 1 ] && continue
    echo "$name:$line: includes $spelled ($(shown "$target")) from '$to', a layer above or beside '$from'"
    status=1
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
           sed 's/^\([0-9]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find "$src" "$server" \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -type f | sort)
[ $status = 0 ] && echo "layers: every include points down"
exit $status
