#!/usr/bin/env bash
# The real window under Xvfb, driven with xdotool as a player would: F12 writes a screenshot that
# is the headless shot of the same screen, byte for byte, without the game seeing the key; the
# window comes back at the size and place it was closed at; --fullscreen is taken. Fails when
# Xvfb cannot start.
#
#   tests/window/window_e2e.sh path/to/quorv2
set -euo pipefail

GAME=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
# Under the sanitizers: the desktop libraries' own leaks are not the game's.
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2window.XXXXXX)
XVFB_PID=""
GAME_PID=""

cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null && wait "$GAME_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/game.log" ] && sed 's/^/  game: /' "$WORK/game.log" >&2
  exit 1
}

# Xvfb picks a free display itself and names it once it accepts clients: no race with other
# servers starting at the same time.
start_x() {
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log" 2>/dev/null)"
  export DISPLAY=":$(tr -d '[:space:]' <"$WORK/display")"
  xdotool getdisplaygeometry >/dev/null || fail "Xvfb on $DISPLAY does not answer"
}

launch() {
  (cd "$WORK/run" && exec "$GAME" "$@" >>"$WORK/game.log" 2>&1) &
  GAME_PID=$!
  WID=""
  for _ in $(seq 200); do
    WID=$(xdotool search --name '^Quorv-2$' 2>/dev/null | head -1) || true
    [ -n "$WID" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before its window showed"
    sleep 0.05
  done
  [ -n "$WID" ] || fail "no window"
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  sleep 2  # the title screen is drawn, and waits for a key
}

stop() {
  kill -TERM "$GAME_PID"
  wait "$GAME_PID" || fail "the game did not end cleanly when told to"
  GAME_PID=""
}

title() { xdotool getwindowname "$WID"; }

# Retries a test for up to ten seconds: the suite runs beside other tests on a busy machine.
wait_until() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
shot_confirmed() { [[ "$(title)" == "Quorv-2 - screenshot $SHOTS/quorv2-"*.png ]]; }
title_plain() { [ "$(title)" = "Quorv-2" ]; }
shot_count() { [ "$(ls "$SHOTS"/quorv2-*.png 2>/dev/null | wc -l)" = "$1" ]; }

# A fresh player: no config, no data folder, no pictures folder.
mkdir -p "$WORK/home" "$WORK/run"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
export SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
SHOTS="$HOME/.local/share/quorv2"
CONF="$HOME/.config/quorv2/quorv2.conf"

start_x

# The title screen, as the headless runner shoots it.
printf '1 shot title.png\n2 quit\n' >"$WORK/run/title.q2s"
(cd "$WORK/run" && "$GAME" --headless --script title.q2s) || fail "headless shot"

launch
xdotool key F12
wait_until shot_confirmed || fail "the title does not confirm the shot: '$(title)'"
xdotool key F12  # the game must still be on its title: F12 never reached it
wait_until shot_count 2 || fail "no second screenshot"
mapfile -t shots < <(ls "$SHOTS"/quorv2-*.png 2>/dev/null)
[ "${#shots[@]}" = 2 ] || fail "expected two screenshots, found ${#shots[@]}"
# A file shows as soon as it is created; under the sanitizers writing it takes a while.
for shot in "${shots[@]}"; do
  wait_until cmp -s "$shot" "$WORK/run/title.png" ||
    fail "$shot is not the headless shot of the title"
done
wait_until title_plain || fail "the title kept the notice: '$(title)'"

# Resized and moved, closed, started again: the same size and place.
xdotool windowsize --sync "$WID" 900 675
xdotool windowmove --sync "$WID" 30 40
sleep 0.3
stop
grep -qx 'width = 900' "$CONF" || fail "width not remembered: $(cat "$CONF")"
grep -qx 'height = 675' "$CONF" || fail "height not remembered"
launch
geometry=$(xdotool getwindowgeometry "$WID")
grep -q 'Geometry: 900x675' <<<"$geometry" || fail "came back as $geometry"
grep -q 'Position: 30,40' <<<"$geometry" || fail "came back as $geometry"
stop

# --fullscreen wins over the remembered window (without a window manager Xvfb shows no
# difference, so the window's own account of itself, the settings it leaves, is what is checked).
launch --fullscreen
stop
grep -qx 'fullscreen = true' "$CONF" || fail "--fullscreen was not taken: $(cat "$CONF")"
[ -s "$WORK/game.log" ] && fail "the window printed something"
echo "window end to end: ok"
