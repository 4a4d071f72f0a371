#!/usr/bin/env bash
# The window destroyed by another X client (`xdotool windowclose`, XDestroyWindow) while a round
# is played, framed by openbox: the game ends as its close button ends it, with one line on
# stderr; last.q2r is written and replays to the same end; the settings keep the place and size
# the window last had. The same while the game stands paused behind another window, when nothing
# asks the X server about the window any more, and when the X server itself goes away. Fails when
# Xvfb or openbox cannot start.
#
#   tests/window/window_destroyed_e2e.sh path/to/quorv2
set -euo pipefail

GAME=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2destroyed.XXXXXX)
# shellcheck source=window_lib.sh
. "$HERE/window_lib.sh"

unset SDL_RENDER_DRIVER
export SDL_AUDIODRIVER=dummy
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
mkdir -p "$WORK/run"

start_x 1280x1024x24
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until wm_up || fail "openbox did not start: $(cat "$WORK/openbox.log")"

title() { xdotool getwindowname "$WID" 2>/dev/null; }
framed() { xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
setting() { sed -n "s/^$1 = //p" "$CONF"; }
# The frame's corner on the screen: where the settings put the window.
frame_corner() {
  local x y left top
  x=$(xwininfo -id "$WID" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$WID" | awk '/Absolute upper-left Y/ {print $4}')
  read -r left _ top _ <<<"$(xprop -id "$WID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
  echo "$((x - left)),$((y - top))"
}

# A new player in $WORK/$1; the game started, given the focus, past the title and the dialog
# (every answer its default) into the first round.
start_round() {
  export HOME="$WORK/$1"
  mkdir -p "$HOME"
  DATA="$HOME/.local/share/quorv2"
  CONF="$HOME/.config/quorv2/quorv2.conf"
  : >"$WORK/game.log"
  launch_window
  wait_until framed || fail "openbox did not frame the window"
  timeout 10 xdotool windowfocus --sync "$WID" 2>/dev/null || true
  wait_until window_drawn || fail "the window showed no title screen"
  xdotool key --delay 150 space Return Return Return Return Return
  sleep 3  # the maze is carved and the round begins
  xdotool key --delay 100 Right Down Right Down
}

# Expects the game to end within ten seconds as the close button ends it, saying $2 on stderr.
ends_as_closed() {
  local status=0
  for _ in $(seq 100); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$GAME_PID" 2>/dev/null; then
    kill -KILL "$GAME_PID"
    wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    fail "$1: the game still runs"
  fi
  wait "$GAME_PID" || status=$?
  GAME_PID=""
  [ "$status" = 0 ] || fail "$1: the game ended with status $status"
  [ "$(wc -l <"$WORK/game.log")" = 1 ] && grep -q "$2" "$WORK/game.log" ||
    fail "$1: stderr is not the one line that says '$2'"
  [ -s "$DATA/last.q2r" ] || fail "$1: no last.q2r"
  rm -rf "$WORK/replay" && mkdir "$WORK/replay"
  (cd "$WORK/replay" && timeout 60 "$GAME" --headless --replay "$DATA/last.q2r") ||
    fail "$1: last.q2r does not replay to its end"
}

# Moved and resized as a player would; sets CORNER to where the frame went.
move_window() {
  timeout 10 xdotool windowsize --sync "$WID" 700 500 ||
    fail "the window was not sized within 10 seconds"
  timeout 10 xdotool windowmove --sync "$WID" "$1" "$2" ||
    fail "the window was not moved within 10 seconds"
  sleep 0.5
  CORNER=$(frame_corner)
}

settings_kept() {
  [ "$(setting width)x$(setting height)" = 700x500 ] ||
    fail "$1: the settings keep the size $(setting width)x$(setting height), not 700x500"
  [ "$(setting x),$(setting y)" = "$CORNER" ] ||
    fail "$1: the settings keep the place $(setting x),$(setting y), not the frame's $CORNER"
}

# A round in play.
start_round playing
move_window 150 120
xdotool key --delay 100 Left Up
xdotool windowclose "$WID"
ends_as_closed "mid-round" "window was destroyed"
settings_kept "mid-round"
# Watched in the window, at its own pace, the recording plays to its end as well.
: >"$WORK/game.log"
timeout 60 "$GAME" --replay "$DATA/last.q2r" >>"$WORK/game.log" 2>&1 ||
  fail "last.q2r does not replay in the window"

# Paused behind another window: the game only waits for the X server's events.
start_round paused
xmessage -title 'another window' 'another window' >/dev/null 2>&1 &
other_pid=$!
other=""
found_other() { other=$(xdotool search --name '^another window$' 2>/dev/null | head -1) && [ -n "$other" ]; }
wait_until found_other || fail "xmessage did not show"
timeout 10 xdotool windowfocus --sync "$other" ||
  fail "the other window was not focused within 10 seconds"
paused() { [[ "$(title)" == *paused* ]]; }
wait_until paused || fail "the game did not pause behind another window: '$(title)'"
xdotool windowclose "$WID"
ends_as_closed "paused" "window was destroyed"
kill "$other_pid" 2>/dev/null || true

# The X server goes away mid-round (last: the test has no other).
start_round server
move_window 90 70
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""
ends_as_closed "server gone" "connection to the X server was lost"
settings_kept "server gone"
echo "window destroyed from outside, X server gone: ok"
