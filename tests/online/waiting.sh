#!/usr/bin/env bash
# waiting.sh BUILD_DIR: on loopback, a headless host that no guest joins, and a watcher of a game
# that never starts, each run their scripts while they wait: the shots and dumps come at their
# time, of the blank screen before the game, and the quit ends the program at its time, status 0.
set -uo pipefail
build=$(cd "$1" && pwd)
bin=$build/quorv2
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

start_server
at=127.0.0.1:$port
printf '1 shot wait.png\n1.5 dump wait.txt\n2 quit\n# never reached\n3 key enter\n' >"$work/wait.q2s"
mkdir -p "$work/h" "$work/w"

# The program started in folder DIR with ARGS, which must end of its script's quit: after 2 s and
# well before the 30 s that `timeout` gives it.
check() {
  local dir=$1
  shift
  local began=$SECONDS
  (cd "$work/$dir" && exec timeout 30 "$bin" --headless --script ../wait.q2s "$@" \
    >"../$dir.txt" 2>&1)
  local status=$? took=$((SECONDS - began))
  [ $status = 0 ] || fail "$dir ended with $status"
  [ "$took" -ge 1 ] && [ "$took" -le 10 ] || fail "$dir ended after $took s, not at its quit"
  [ -s "$work/$dir/wait.png" ] || fail "$dir took no shot while it waited"
  [ "$(tr -d ' \n' <"$work/$dir/wait.txt")" = "" ] && [ "$(wc -l <"$work/$dir/wait.txt")" = 25 ] ||
    fail "$dir's dump is not the blank screen"
}
check h --host --server "$at"
code=$(sed -n 's/^quorv2: join code \(.*\)$/\1/p' "$work/h.txt")
[ -n "$code" ] || fail "the host gave no code"

# A game hosted by a program that stands still: nothing starts it.
printf '60 quit\n' >"$work/idle.q2s"
mkdir -p "$work/i"
(cd "$work/i" && exec "$bin" --headless --script ../idle.q2s --host --server "$at" >../host.txt 2>&1) &
pids+=($!)
await_code
check w --watch "$at/$code"
echo "PASS: a waiting host and a waiting watcher run their scripts on the clock while they wait"
