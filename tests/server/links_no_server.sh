#!/usr/bin/env bash
# links_no_server.sh SERVER_ARCHIVE GAME_ARCHIVE...: the game's libraries use nothing the server's
# library defines, so an offline game never links the server in. What both need lives in the
# protocol library. Prints each use of the server and fails if there is one.
set -u
server=$1
shift
command -v nm >/dev/null || { echo "links_no_server: nm is missing"; exit 1; }
# The server's own definitions: weak ones are template code any object may carry a copy of.
defined=$(nm -g --defined-only "$server" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)
[ -n "$defined" ] || { echo "links_no_server: no symbols in $server"; exit 1; }
status=0
for archive in "$@"; do
  if ! undefined=$(nm -u "$archive"); then
    echo "links_no_server: cannot read $archive"
    status=1
    continue
  fi
  used=$(printf '%s\n' "$undefined" | awk 'NF { print $NF }' | sort -u |
         comm -12 - <(printf '%s\n' "$defined"))
  if [ -n "$used" ]; then
    echo "$archive uses the server's code:"
    printf '%s\n' "$used" | c++filt | sed 's/^/  /'
    status=1
  fi
done
[ $status = 0 ] && echo "links_no_server: $# game libraries use none of the server's code"
exit $status
