#!/usr/bin/env bash
# The window as a player's desktop starts it: no renderer named, so SDL takes its default, OpenGL
# (Mesa's under Xvfb), framed by openbox. It stays open, a round is played in it, and the frame's
# close button ends it: last.q2r replays to that round. Fails when Xvfb or openbox cannot start.
#
#   tests/window/window_default_renderer_e2e.sh path/to/quorv2
set -euo pipefail

GAME=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2default.XXXXXX)
# shellcheck source=window_lib.sh
. "$HERE/window_lib.sh"

unset SDL_RENDER_DRIVER SDL_VIDEODRIVER SDL_FRAMEBUFFER_ACCELERATION
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
export SDL_AUDIODRIVER=dummy HOME="$WORK/home"
mkdir -p "$HOME" "$WORK/run" "$WORK/replay"
DATA="$HOME/.local/share/quorv2"

start_x 1280x1024x24
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until wm_up || fail "openbox did not start: $(cat "$WORK/openbox.log")"
framed() { xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }

started=$(date +%s%N)
launch_window --trace "$WORK/trace.txt"
wait_until framed || fail "openbox did not frame the window"
timeout 10 xdotool windowfocus --sync "$WID" 2>/dev/null || true
wait_until window_drawn || fail "the window showed no title screen"
xdotool key --delay 150 space Return Return Return Return Return
sleep 3 # the maze is carved and the round begins
xdotool key --delay 100 Right Down Right Down
while [ $(($(date +%s%N) - started)) -lt 5500000000 ]; do sleep 0.1; done
kill -0 "$GAME_PID" 2>/dev/null || fail "the window did not stay open for 5 s"
xdotool getwindowname "$WID" >/dev/null 2>&1 || fail "the window found at the start is gone"

# The close button at the right end of openbox's title bar.
read -r x y w _ <<<"$(xwininfo -id "$WID" | awk '/Absolute upper-left X/ {x=$4}
  /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')"
read -r _ right top _ <<<"$(xprop -id "$WID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
xdotool mousemove $((x + w + right - 11)) $((y - top / 2)) click 1
ended() { ! kill -0 "$GAME_PID" 2>/dev/null; }
wait_until ended || fail "the close button did not end the game"
status=0
wait "$GAME_PID" || status=$?
GAME_PID=""
[ "$status" = 0 ] || fail "closed, the game ended with status $status"
[ -s "$WORK/game.log" ] && fail "the window printed something"

renderer=$(sed -n 's/^renderer //p' "$WORK/trace.txt")
[ "$renderer" = opengl ] ||
  fail "SDL drew with '$renderer', not OpenGL (Xvfb needs Mesa's GLX: libgl1-mesa-dri, libglx-mesa0)"

printf '9999 dump end.txt\n' >"$WORK/replay/end.q2s"
(cd "$WORK/replay" && timeout 60 "$GAME" --headless --replay "$DATA/last.q2r" --script end.q2s) ||
  fail "last.q2r does not replay to its end"
grep -q 'Time left:' "$WORK/replay/end.txt" ||
  fail "last.q2r ends outside a round: $(cat "$WORK/replay/end.txt")"
echo "window on the default renderer: ok"
