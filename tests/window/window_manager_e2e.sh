#!/usr/bin/env bash
# The real window under a real window manager (openbox on Xvfb), which frames it with a title bar
# and borders: started again and again, it comes back at the same place and size; the sizes the
# window can be given are sizes the settings take; a place saved on a larger screen comes back
# with the whole frame on this one. Fails when Xvfb or openbox cannot start.
#
#   tests/window/window_manager_e2e.sh path/to/quorv2
set -euo pipefail

GAME=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2wm.XXXXXX)
SCREEN_W=1280
SCREEN_H=1024

# shellcheck source=window_lib.sh
. "$HERE/window_lib.sh"

mkdir -p "$WORK/home" "$WORK/run"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
unset SDL_RENDER_DRIVER
export SDL_AUDIODRIVER=dummy
CONF="$HOME/.config/quorv2/quorv2.conf"
mkdir -p "$(dirname "$CONF")"

start_x "${SCREEN_W}x${SCREEN_H}x24"
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until wm_up || fail "openbox did not start: $(cat "$WORK/openbox.log")"

framed() { xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
launch() {
  launch_window "$@"
  wait_until framed || fail "openbox did not frame the window"
  sleep 1  # placed, fitted, the title screen drawn
}

stop() {
  kill -TERM "$GAME_PID"
  wait "$GAME_PID" || fail "the game did not end cleanly when told to"
  GAME_PID=""
}

# The inside's place and size on the screen, and the frame's decorations (left right top bottom).
inside() {
  xwininfo -id "$WID" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
decorations() { xprop -id "$WID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }
setting() { sed -n "s/^$1 = //p" "$CONF"; }

# Five starts from a saved place: the frame's corner is where the settings say, every time.
printf '[window]\nx = 202\ny = 190\n' >"$CONF"
first=""
for start in 1 2 3 4 5; do
  launch
  read -r x y w h <<<"$(inside)"
  read -r left _ top _ <<<"$(decorations)"
  [ "$((x - left)),$((y - top))" = "202,190" ] ||
    fail "start $start: the frame is at $((x - left)),$((y - top)), not 202,190"
  [ -z "$first" ] && first="$x $y $w $h"
  [ "$x $y $w $h" = "$first" ] || fail "start $start came back as $x $y $w $h, not $first"
  stop
  [ "$(setting x),$(setting y)" = "202,190" ] || fail "start $start saved $(cat "$CONF")"
done

# Moved and resized as a player would, then started again: the same place and size.
launch
timeout 10 xdotool windowsize --sync "$WID" 700 500 ||
  fail "the window was not sized within 10 seconds"
timeout 10 xdotool windowmove --sync "$WID" 150 120 ||
  fail "the window was not moved within 10 seconds"
sleep 0.5
before=$(inside)
stop
launch
[ "$(inside)" = "$before" ] || fail "moved and resized to $before, came back as $(inside)"
stop

# Made as small as the window allows: the settings take that size at the next start.
: >"$WORK/game.log"
launch
timeout 10 xdotool windowsize --sync "$WID" 40 30 || true
sleep 0.5
stop
[ "$(setting width)" -ge 64 ] && [ "$(setting height)" -ge 64 ] ||
  fail "the window was allowed a size of $(setting width) x $(setting height)"
launch
read -r _ _ w h <<<"$(inside)"
[ "$w $h" = "$(setting width) $(setting height)" ] ||
  fail "saved $(setting width) x $(setting height), came back $w x $h"
stop
[ -s "$WORK/game.log" ] && fail "a size the window took was refused at the next start"

# Saved on a larger screen: the whole frame, title bar and all, comes back on this one.
printf '[window]\nwidth = 2400\nheight = 1800\nx = 2600\ny = 100\n' >"$CONF"
launch
read -r x y w h <<<"$(inside)"
read -r left right top bottom <<<"$(decorations)"
[ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le $SCREEN_W ] &&
  [ $((y + h + bottom)) -le $SCREEN_H ] ||
  fail "the frame is at $((x - left)),$((y - top)) with the inside $w x $h: not on the screen"
stop
[ "$(setting width)" = 2400 ] || fail "the fitted size replaced the saved one: $(cat "$CONF")"
[ -s "$WORK/game.log" ] && fail "the window printed something"

# Framed only once the game runs (a window manager started after it, or a slow one): the frame is
# fitted again, whole on the screen, and the saved place and size stay for a larger screen.
frame_on_screen() {
  read -r x y w h <<<"$(inside)"
  read -r left right top bottom <<<"$(decorations)"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le $SCREEN_W ] &&
    [ $((y + h + bottom)) -le $SCREEN_H ]
}
for saved in "2400 1800 100 40" "800 600 470 400" "1280 1000 0 20"; do
  read -r sw sh sx sy <<<"$saved"
  printf '[window]\nwidth = %s\nheight = %s\nx = %s\ny = %s\n' "$sw" "$sh" "$sx" "$sy" >"$CONF"
  kill "$WM_PID" && wait "$WM_PID" 2>/dev/null || true
  launch_window
  sleep 1 # unframed, fitted as it is
  openbox >>"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  wait_until framed || fail "saved $saved: openbox did not frame the running window"
  wait_until frame_on_screen ||
    fail "saved $saved, framed late: the frame is at $((x - left)),$((y - top)) to" \
      "$((x + w + right)),$((y + h + bottom))"
  stop
  [ "$(setting width) $(setting height) $(setting x) $(setting y)" = "$saved" ] ||
    fail "saved $saved, framed late: the settings became $(cat "$CONF")"
done
[ -s "$WORK/game.log" ] && fail "the window printed something"

# --fullscreen is taken: the window covers the whole screen, and the option is for that run only.
launch --fullscreen
fills() { [ "$(inside)" = "0 0 $SCREEN_W $SCREEN_H" ]; }
wait_until fills || fail "--fullscreen gave $(inside), not the whole screen"
stop
[ "$(setting fullscreen)" != true ] || fail "--fullscreen was saved: $(cat "$CONF")"
echo "window manager end to end: ok"
