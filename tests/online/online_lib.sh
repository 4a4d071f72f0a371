# shellcheck shell=bash
# What the loopback online tests share, sourced after `build` is set: a scratch folder whose
# processes are ended with it, a failure that shows the end of each log, and the game's server
# and a private X server started and waited for.

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# node's warnings about its experimental WebSocket are noise in a log.
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.txt; do echo "== $f"; grep -v Warning "$f" | tail -5; done
  exit 1
}

# quorv2-server on a free loopback port; sets `port`.
start_server() {
  # shellcheck disable=SC2154 # the sourcing script sets build
  "$build/quorv2-server" --listen 127.0.0.1 --port 0 >"$work/server.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do grep -q listening "$work/server.txt" && break; sleep 0.1; done
  port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.txt")
  [ -n "$port" ] || fail "the server did not start"
}

# Xvfb on a display it picks itself; sets DISPLAY.
start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}

# The join code the host printed in $work/host.txt, within TENTHS of a second (50); sets `code`.
await_code() {
  code=""
  for _ in $(seq "${1:-50}"); do
    code=$(sed -n 's/^quorv2: join code \(.*\)$/\1/p' "$work/host.txt")
    [ -n "$code" ] && return 0
    sleep 0.1
  done
  fail "no join code"
}
