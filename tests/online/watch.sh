#!/usr/bin/env bash
# watch.sh BUILD_DIR: on loopback, a headless game for two through quorv2-server, followed by a
# watcher there before the guest and one arriving mid-game. Both watchers play the host's game
# to the byte (their recordings and shots are the host's), a watcher's recording replays alone, and codes
# that cannot be watched are refused with status 2.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/quorv2
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

start_server
at=127.0.0.1:$port

sed "s/DIFFICULTY/9/; s/^ROUNDEND /40 /" "$here/host.q2s" >"$work/host.q2s"
sed "s/^ROUNDEND /40 /" "$here/guest.q2s" >"$work/guest.q2s"
printf '8 shot maze.png\n200 quit\n' >"$work/watch.q2s"
mkdir -p "$work/h" "$work/g" "$work/early" "$work/late" "$work/replay"
(cd "$work/h" && exec "$bin" --headless --script ../host.q2s --host --server "$at" \
  --record ../host.q2r >../host.txt 2>&1) &
host=$!
pids+=("$host")
await_code
watcher() {  # watcher NAME: follows the game in the folder NAME
  (cd "$work/$1" && exec "$bin" --headless --script ../watch.q2s --watch "$at/$code" \
    --record "../$1.q2r" >"../$1.txt" 2>&1)
}
watcher early &
early=$!
pids+=("$early")
for _ in $(seq 50); do grep -q "to start" "$work/early.txt" && break; sleep 0.1; done
grep -q "to start" "$work/early.txt" || fail "the early watcher is not waiting for the start"
(cd "$work/g" && exec "$bin" --headless --script ../guest.q2s --join "$at/$code" \
  --record ../guest.q2r >../guest.txt 2>&1) &
guest=$!
pids+=("$guest")
# The late one comes once the round is on.
for _ in $(seq 300); do [ -s "$work/h/maze.png" ] && break; sleep 0.1; done
[ -s "$work/h/maze.png" ] || fail "the round did not come"
watcher late &
late=$!
pids+=("$late")

wait $host || fail "the host ended with $?"
wait $guest || fail "the guest ended with $?"
wait $early || fail "the early watcher ended with $?"
wait $late || fail "the late watcher ended with $?"
cmp -s "$work/host.q2r" "$work/guest.q2r" || fail "host and guest played different games"
for w in early late; do
  cmp -s "$work/host.q2r" "$work/$w.q2r" || fail "the $w watcher saw another game"
  # Its script runs on the game's clock: a shot at 8 s is the host's at 8 s.
  cmp -s "$work/h/maze.png" "$work/$w/maze.png" || fail "the $w watcher's round looks otherwise"
done
[ ! -e "$work/early/SCORE.DAT" ] && [ ! -e "$work/late/SCORE.DAT" ] ||
  fail "a watcher wrote a table of its own"
(cd "$work/replay" && "$bin" --headless --replay ../late.q2r >../replay.txt 2>&1) ||
  fail "the late watcher's recording did not replay alone"

# The game is over: its code cannot be watched, nor can one that never was.
check() {  # check MESSAGE ARGS...
  local message=$1
  shift
  (cd "$work/early" && "$bin" --headless --script ../watch.q2s "$@" >../third.txt 2>&1)
  local got=$?
  [ $got = 2 ] || fail "'$*' ended with $got, not 2"
  grep -qF "$message" "$work/third.txt" || fail "'$*' did not say '$message'"
}
check "there is no game with that code" --watch "$at/$code"
check "there is no game with that code" --watch "2345-6789" --server "$at"
check "no server to watch on" --watch "$code"
echo "PASS: two watchers, one early and one late, follow the game to the byte"
