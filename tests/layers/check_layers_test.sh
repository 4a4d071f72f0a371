#!/usr/bin/env bash
# check_layers_test.sh CHECKER: the layer check, run on the small tree beside this script, flags
# exactly the includes that point up or sideways, however they are spelled, and none that point
# down (the same folder spelled "./", a lower one reached through "../", headers not ours).
set -u
checker=$1
fixture=$(dirname "$0")/src
expected='maze/upward.cpp:2
maze/upward.cpp:3
maze/upward.cpp:4
results/sideways.cpp:2'
out=$("$checker" "$fixture"); status=$?
flagged=$(printf '%s\n' "$out" | grep -oE '^[a-z/._]+:[0-9]+' | sort)
fail=0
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
