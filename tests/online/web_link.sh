#!/usr/bin/env bash
# web_link.sh BUILD_DIR: the page's WebSocket client (built with emcc, run by node) hosts and
# joins a game through quorv2-server on loopback, and a code nobody started is refused.
# Skipped (77) where emcc or a node with WebSocket is missing.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
command -v emcc >/dev/null || { echo "SKIP: no emcc"; exit 77; }
node --experimental-websocket -e 'if (typeof WebSocket !== "function") process.exit(1)' \
  2>/dev/null || { echo "SKIP: node has no WebSocket"; exit 77; }
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

NODE_PATH=/usr/share/nodejs emcc -std=c++20 -fexceptions -O1 -I"$src/src" -I"$src" \
  "$here/web_link_check.cpp" "$src/src/console/net/web_link.cpp" \
  "$src/src/console/net/server_client.cpp" "$src/server/protocol.cpp" \
  -sASYNCIFY -sENVIRONMENT=node -sSINGLE_FILE=1 -lwebsocket.js -o "$work/check.js" \
  >"$work/emcc.txt" 2>&1 || fail "emcc"
run() { timeout 30 node --experimental-websocket "$work/check.js" "$@" 2>&1 | grep --line-buffered -v Warning; }

start_server
url=ws://127.0.0.1:$port/play

run "$url" >"$work/host.txt" &
pids+=($!)
code=""
for _ in $(seq 100); do
  code=$(sed -n 's/^code //p' "$work/host.txt")
  [ -n "$code" ] && break
  sleep 0.1
done
[ -n "$code" ] || fail "the page got no code"
run "$url" "$code" >"$work/guest.txt" || fail "the page did not join"
wait "${pids[-1]}" || fail "the hosting page ended with $?"
grep -q "received 0: hello from the guest page" "$work/host.txt" || fail "the host heard nothing"
grep -q "received 0: hello from the host page" "$work/guest.txt" || fail "the guest heard nothing"
run "$url" 23456789 >"$work/late.txt"
grep -q "there is no game with that code (it may have expired) (refused 1)" "$work/late.txt" ||
  fail "a code nobody started was not refused"
echo "PASS: the page's client hosts, joins and is refused as the window's is"
