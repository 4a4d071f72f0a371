#!/usr/bin/env bash
# The real window under Xvfb, driven with xdotool as a player would: F12 writes a screenshot that
# is the headless shot of the same screen, byte for byte, without the game seeing the key; the
# window comes back at the size and place it was closed at; the settings keep what the player
# changed, not the command line; files the game cannot use are told at start. Fails when Xvfb
# cannot start.
#
#   tests/window/window_e2e.sh path/to/quorv2
set -euo pipefail

GAME=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
# Under the sanitizers: the desktop libraries' own leaks are not the game's.
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2window.XXXXXX)
# shellcheck source=window_lib.sh
. "$HERE/window_lib.sh"

launch() {
  launch_window "$@"
  timeout 10 xdotool windowfocus --sync "$WID" 2>/dev/null || true
  wait_until window_drawn || fail "the window showed no title screen"
}

stop() {
  kill -TERM "$GAME_PID"
  wait "$GAME_PID" || fail "the game did not end cleanly when told to"
  GAME_PID=""
}

title() { xdotool getwindowname "$WID"; }

shot_confirmed() { [[ "$(title)" == "Quorv-2 - screenshot $SHOTS/quorv2-"*.png ]]; }
title_plain() { [ "$(title)" = "Quorv-2" ]; }
shot_count() {
  local n=0 f
  for f in "$SHOTS"/quorv2-*.png; do [ -e "$f" ] && n=$((n + 1)); done
  [ "$n" = "$1" ]
}

# A fresh player: no config, no data folder, no pictures folder.
mkdir -p "$WORK/home" "$WORK/run"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
unset SDL_RENDER_DRIVER
export SDL_AUDIODRIVER=dummy
SHOTS="$HOME/.local/share/quorv2"
CONF="$HOME/.config/quorv2/quorv2.conf"

start_x 1280x1024x24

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
timeout 10 xdotool windowsize --sync "$WID" 900 675 ||
  fail "the window was not sized within 10 seconds"
timeout 10 xdotool windowmove --sync "$WID" 30 40 ||
  fail "the window was not moved within 10 seconds"
sleep 0.3
stop
grep -qx 'width = 900' "$CONF" || fail "width not remembered: $(cat "$CONF")"
grep -qx 'height = 675' "$CONF" || fail "height not remembered"
launch
geometry=$(xdotool getwindowgeometry "$WID")
grep -q 'Geometry: 900x675' <<<"$geometry" || fail "came back as $geometry"
grep -q 'Position: 30,40' <<<"$geometry" || fail "came back as $geometry"
stop

[ -s "$WORK/game.log" ] && fail "the window printed something"

# Options for one run stay out of the settings; what the player changes in the window is kept.
launch --fullscreen --scale 1
xdotool key F9
sleep 0.3
stop
grep -qx 'fullscreen = false' "$CONF" || fail "--fullscreen was kept: $(cat "$CONF")"
grep -qx 'width = 900' "$CONF" || fail "--scale was kept: $(cat "$CONF")"
grep -qx 'mute = true' "$CONF" || fail "F9 was not kept: $(cat "$CONF")"

# A settings path the game cannot read: told once, at start, and left as it is.
export HOME="$WORK/home2"
mkdir -p "$HOME/.config/quorv2/quorv2.conf"
: >"$WORK/game.log"
launch
told() { [ "$(grep -c 'quorv2.conf' "$WORK/game.log")" = 1 ]; }
wait_until told || fail "an unreadable settings path is not told once at start"
stop
told || fail "the settings path was told of again at the end"
[ -d "$HOME/.config/quorv2/quorv2.conf" ] || fail "the folder at the settings path was replaced"

# A data folder that cannot take the table: told before a game, in the title and on stderr.
export HOME="$WORK/home3"
mkdir -p "$HOME/.local/share"
echo "not a folder" >"$HOME/.local/share/quorv2"
: >"$WORK/game.log"
launch
grep -q "cannot keep the scores in $HOME/.local/share/quorv2" "$WORK/game.log" ||
  fail "the unusable data folder is not told at start"
[[ "$(title)" == "Quorv-2 - cannot keep the scores in "* ]] || fail "the title says '$(title)'"
stop
echo "window end to end: ok"
