#!/usr/bin/env bash
# The game ended as at a desktop logout: SIGTERM to the game and its X server killed at once, in
# either order, 20 times each, on SDL's default renderer and on the software one. Every time the
# game ends within 2 s, having written last.q2r (which replays) and its settings (the key the
# player pressed kept, nothing else changed). And a game that does not end on SIGTERM, its X
# server frozen, ends on the next SIGTERM within 1 s. Fails when Xvfb cannot start.
#
#   tests/window/window_logout_e2e.sh path/to/quorv2 [REPEATS [RENDERERS]]
set -euo pipefail

GAME=$(realpath "$1")
REPEATS=${2:-20}
RENDERERS=${3:-default software}
HERE=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
WORK=$(mktemp -d /tmp/q2logout.XXXXXX)
# shellcheck source=window_lib.sh
. "$HERE/window_lib.sh"

unset SDL_VIDEODRIVER XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
export SDL_AUDIODRIVER=dummy
mkdir -p "$WORK/run" "$WORK/replay"
FAILURES=()

title() { xdotool getwindowname "$WID" 2>/dev/null; }
told_sound() { [[ "$(title)" == *sound* ]]; }

# Waits up to $1 tenths of a second for the game to end; its status in STATUS.
ends_within() {
  for _ in $(seq "$(($1 * 2))"); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.05
  done
  STATUS=0
  if kill -0 "$GAME_PID" 2>/dev/null; then
    kill -KILL "$GAME_PID"
    wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    return 1
  fi
  wait "$GAME_PID" || STATUS=$?
  GAME_PID=""
}

# A game past its title with F9 pressed, so that ending it changes the settings.
start_game() {
  start_x 640x480x24
  : >"$WORK/game.log"
  rm -f "$DATA/last.q2r"
  launch_window
  timeout 10 xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool key --delay 100 space F9
  wait_until told_sound || fail "$1: F9 was not told in the title: '$(title)'"
}

# A server killed outright leaves its lock and socket behind. Another test's Xvfb that takes
# the stale lock while a third does the same can end up with its socket removed under it, so
# they go at once.
kill_x() {
  kill -KILL "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
  local n=${DISPLAY#:}
  rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
}

replays() {
  (cd "$WORK/replay" && timeout 60 "$GAME" --headless --replay "$DATA/last.q2r" >/dev/null 2>&1)
}

# The settings are the first run's but for the mute line.
settings_whole() {
  [ -f "$WORK/settings.ref" ] || sed '/^mute = /d' "$CONF" >"$WORK/settings.ref"
  grep -qx 'mute = true\|mute = false' "$CONF" &&
    cmp -s <(sed '/^mute = /d' "$CONF") "$WORK/settings.ref"
}

# What the game left is whole: last.q2r replays, and the settings keep the mute the player flipped.
left_whole() {
  local what=$1 mute=$2
  replays || FAILURES+=("$what: last.q2r is missing or does not replay")
  grep -qx "mute = $mute" "$CONF" || FAILURES+=("$what: the settings do not keep mute = $mute")
  settings_whole || FAILURES+=("$what: the settings changed: $(cat "$CONF")")
}

for renderer in $RENDERERS; do
  unset SDL_RENDER_DRIVER
  [ "$renderer" = software ] && export SDL_RENDER_DRIVER=software
  export HOME="$WORK/home-$renderer"
  DATA="$HOME/.local/share/quorv2"
  CONF="$HOME/.config/quorv2/quorv2.conf"
  rm -f "$WORK/settings.ref"
  for order in "SIGTERM, then the X server killed" "the X server killed, then SIGTERM"; do
    for i in $(seq "$REPEATS"); do
      what="$renderer renderer, $order, $i"
      mute=true
      [ "$(sed -n 's/^mute = //p' "$CONF" 2>/dev/null)" = true ] && mute=false
      start_game "$what"
      if [[ "$order" == SIGTERM* ]]; then
        kill -TERM "$GAME_PID"
        kill_x
      else
        kill_x
        kill -TERM "$GAME_PID"
      fi
      if ! ends_within 20; then
        FAILURES+=("$what: the game still ran 2 s later")
        continue
      fi
      [ "$STATUS" = 0 ] ||
        FAILURES+=("$what: the game ended with status $STATUS: $(head -1 "$WORK/game.log")")
      left_whole "$what" "$mute"
    done
  done

  # The X server frozen: a game that waits on it does not end on SIGTERM, the next one ends it.
  for i in 1 2 3; do
    what="$renderer renderer, X server frozen, $i"
    start_game "$what"
    kill -STOP "$XVFB_PID"
    kill -TERM "$GAME_PID"
    sleep 0.5
    kill -TERM "$GAME_PID" 2>/dev/null || true
    ends_within 10 || FAILURES+=("$what: the game still ran 1 s after a second SIGTERM")
    kill -CONT "$XVFB_PID"
    kill_x
    # Saved or not, what is there is whole: the first SIGTERM may have ended the game in time.
    settings_whole || FAILURES+=("$what: the settings are broken: $(cat "$CONF")")
    [ ! -e "$DATA/last.q2r" ] || replays || FAILURES+=("$what: last.q2r does not replay")
  done
done

if [ "${#FAILURES[@]}" -gt 0 ]; then
  printf '  %s\n' "${FAILURES[@]}" >&2
  fail "${#FAILURES[@]} of the logouts went wrong"
fi
echo "logouts, $REPEATS of each order on both renderers: ok"
