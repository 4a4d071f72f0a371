#!/usr/bin/env bash
# check_layers_test.sh CHECKER: the layer check, run on the small tree beside this script (its src/
# and server/), flags exactly the includes that point up or sideways, however they are spelled,
# and none that point down (the same folder spelled "./", a lower one reached through "../",
# headers not ours): the console into the program or the server, the server into the game, and a
# file loose in src/.
set -u
checker=$1
fixture=$(dirname "$0")
expected='console/net/client.cpp:4
console/net/client.cpp:5
console/screen.cpp:3
console/screen.cpp:4
console/screen.cpp:5
maze/upward.cpp:2
maze/upward.cpp:3
maze/upward.cpp:4
results/sideways.cpp:2
server/server.cpp:4
server/server.cpp:5'
out=$("$checker" "$fixture/src" "$fixture/server"); status=$?
flagged=$(printf '%s\n' "$out" | grep -oE '^[a-z/._]+:[0-9]+' | sort)
fail=0
case $out in
  *"loose.cpp: folder '.' has no place"*) ;;
  *) echo "FAIL: a file loose in src/ was not flagged"; fail=1 ;;
esac
[ $status = 1 ] || { echo "FAIL: the check ended with status $status on an upward include"; fail=1; }
if [ "$flagged" != "$expected" ]; then
  echo "FAIL: flagged"
  printf '%s\n' "$out"
  echo "expected exactly:"
  printf '%s\n' "$expected"
  fail=1
fi
[ $fail = 0 ] && echo "layer check: every spelling of an upward include flagged, nothing else"
exit $fail
