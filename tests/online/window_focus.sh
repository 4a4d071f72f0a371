#!/usr/bin/env bash
# window_focus.sh BUILD_DIR: under Xvfb, the window hosts an online game on loopback that a
# headless guest plays (its keys drive the dialogs too). Mid-round another window takes the
# focus: the host's title never says "paused", the round's clock goes on for both, and the host's
# recording shows the screen the guest saw.
set -uo pipefail
build=$(cd "$1" && pwd)
bin=$build/quorv2
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

start_x
start_server

mkdir -p "$work/host" "$work/guest" "$work/replay"
(cd "$work/host" && exec env -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER \
  XDG_CONFIG_HOME="$work/host" XDG_DATA_HOME="$work/host" \
  "$bin" --host --server "127.0.0.1:$port" --seed 7 --mute >../host.txt 2>&1) &
hostPid=$!
pids+=("$hostPid")
id=$(timeout 20 xdotool search --sync --name '^Quorv-2' | head -1)
[ -n "$id" ] || fail "no window"
title() { xdotool getwindowname "$id"; }
await_code 100
# The window has the focus before the guest comes, as a player's window would.
timeout 10 xdotool windowfocus --sync "$id" || fail "the window cannot take the focus"

# Two players, difficulty 5; 6 s in the round is on, 14 s in it still is.
cat >"$work/guest.q2s" <<'EOF'
0.5 key enter
1.0 type 2
+0.1 key enter
+0.2 type 5
+0.1 key enter
+0.2 key enter
+0.2 key enter
+0.2 key enter
6 dump before.txt
14 dump after.txt
14 shot after.png
15 quit
EOF
(cd "$work/guest" && "$bin" --headless --script ../guest.q2s \
  --join "127.0.0.1:$port/$code" --record guest.q2r >../guest.txt 2>&1) &
guest=$!
pids+=("$guest")
for _ in $(seq 300); do [ -f "$work/guest/before.txt" ] && break; sleep 0.1; done
[ -f "$work/guest/before.txt" ] || fail "the round did not start"

xmessage -title 'another window' 'another window' >/dev/null 2>&1 &
pids+=($!)
other=$(timeout 10 xdotool search --sync --name '^another window$' | head -1)
[ -n "$other" ] || fail "no other window"
timeout 10 xdotool windowfocus --sync "$other" || fail "the other window cannot take the focus"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the focus did not move"
echo "focus moved to another window; title: $(title)"

# Until the guest has played its 14 s: polled in bounded steps.
for _ in $(seq 300); do
  title | grep -q paused && fail "the online game paused: '$(title)'"
  kill -0 $guest 2>/dev/null || break
  sleep 0.1
done
wait $guest || fail "the guest ended with $?"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the host's window took the focus back"
grep -q "has not answered" "$work/guest.txt" && fail "the host stood still: $(cat "$work/guest.txt")"

timeLeft() { sed -n 's/^ *Time left: *\([0-9]*\).*/\1/p' "$1"; }
left1=$(timeLeft "$work/guest/before.txt") left2=$(timeLeft "$work/guest/after.txt")
[ -n "$left1" ] && [ -n "$left2" ] && [ $((left1 - left2)) -ge 7 ] ||
  fail "the round's clock did not go on: '$left1' s left at 6 s, '$left2' s at 14 s"

# The host's own recording of the game shows at 14 s what the guest saw.
# As a player closing it would; the window ends the game and keeps it.
kill -TERM $hostPid
for _ in $(seq 100); do kill -0 $hostPid 2>/dev/null || break; sleep 0.1; done
[ -s "$work/host/quorv2/last.q2r" ] || fail "the host kept no recording"
printf '14 shot after.png\n' >"$work/replay.q2s"
(cd "$work/replay" && "$bin" --headless --replay ../host/quorv2/last.q2r --script ../replay.q2s \
  >../replay.txt 2>&1) || fail "the host's recording does not replay"
cmp -s "$work/replay/after.png" "$work/guest/after.png" || fail "the host's screen at 14 s was not the guest's"
echo "PASS: the online game went on while another window had the focus ($left1 s then $left2 s left)"
