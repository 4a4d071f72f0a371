#!/usr/bin/env bash
# bad_codes.sh BUILD_DIR: on loopback, a code nobody started, a game that already has two
# players, and a code that cannot be one each end the joining game at once with a clear message
# and status 2; the game in play goes on.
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
printf '1 quit\n' >"$work/third.q2s"
mkdir -p "$work/h" "$work/g" "$work/t"
(cd "$work/h" && exec "$bin" --headless --script ../host.q2s --host --server "$at" >../host.txt 2>&1) &
pids+=($!)
await_code
(cd "$work/g" && exec "$bin" --headless --script ../guest.q2s --join "$at/$code" >../guest.txt 2>&1) &
guest=$!
pids+=("$guest")
for _ in $(seq 50); do grep -q "joined the game" "$work/guest.txt" && break; sleep 0.1; done

check() {  # check STATUS MESSAGE ARGS...
  local want=$1 message=$2
  shift 2
  (cd "$work/t" && "$bin" --headless --script ../third.q2s "$@" >../third.txt 2>&1)
  local got=$?
  [ $got = "$want" ] || fail "'$*' ended with $got, not $want"
  grep -qF "$message" "$work/third.txt" || fail "'$*' did not say '$message'"
}
check 2 "that game already has two players" --join "$at/$code"
check 2 "that game already has two players" --join "$(echo "$code" | tr '[:upper:]' '[:lower:]' | tr -d -)" --server "$at"
check 2 "there is no game with that code" --join "$at/2345-6789"
check 2 "'ABCD-EFG0' is no join code" --join "$at/ABCD-EFG0"
check 2 "no server to join on" --join "$code"
check 2 "bad server address" --join "$code" --server "127.0.0.1:99999"

wait $guest || fail "the guest of the game in play ended with $?"
cmp -s "$work/h/maze.png" "$work/g/maze.png" || fail "the game in play went wrong"
echo "PASS: bad codes and full games are refused with status 2"
