#!/usr/bin/env bash
# window_host.sh BUILD_DIR: the window hosts an online game under Xvfb, on loopback: its title
# shows the code while it waits, the input delay once the guest (headless) is there, and that
# the guest left when it did; the game goes on.
set -uo pipefail
build=$(cd "$1" && pwd)
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

start_x
start_server

mkdir -p "$work/host" "$work/guest"
(cd "$work/host" && exec env -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER \
  XDG_CONFIG_HOME="$work/host" XDG_DATA_HOME="$work/host" \
  "$build/quorv2" --host --server "127.0.0.1:$port" --seed 7 --mute >../host.txt 2>&1) &
pids+=($!)
id=$(timeout 20 xdotool search --sync --name '^Quorv-2' | head -1)
[ -n "$id" ] || fail "no window"
title() { xdotool getwindowname "$id"; }
waitTitle() {  # waitTitle TEXT: within 20 s
  for _ in $(seq 200); do title | grep -qF "$1" && return 0; sleep 0.1; done
  fail "the title never said '$1' (it says '$(title)')"
}
code=$(sed -n 's/^quorv2: join code \(.*\)$/\1/p' "$work/host.txt")
[ -n "$code" ] || fail "no join code"
waitTitle "waiting for player 2: code $code"

printf '3 key right\n6 quit\n' >"$work/guest.q2s"
(cd "$work/guest" && "$build/quorv2" --headless --script ../guest.q2s \
  --join "127.0.0.1:$port/$code" >../guest.txt 2>&1) &
guest=$!
pids+=("$guest")
waitTitle "online, delay "
echo "title: $(title)"
wait $guest || fail "the guest ended with $?"
waitTitle "player 2 left the game: the game goes on without their keys"
echo "title: $(title)"
xdotool windowclose "$id" 2>/dev/null || true
echo "PASS: the window's title follows the online game"
