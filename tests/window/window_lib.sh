# shellcheck shell=bash
# What the window's shell tests share: a private Xvfb, the game launched in it and found by its
# title, retries for a busy machine, and cleanup of everything they started. Sourced after GAME
# and WORK are set.

XVFB_PID=""
WM_PID=""
GAME_PID=""
WID=""

cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null && wait "$GAME_PID" 2>/dev/null
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/game.log" ] && sed 's/^/  game: /' "$WORK/game.log" >&2
  exit 1
}

# Retries a test for up to ten seconds: the suite runs beside other tests on a busy machine.
wait_until() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# The window shows a picture of the game's, not only its background's one colour. The game draws
# each screen whole between two waits, so this is the first screen entire.
window_drawn() {
  local colours
  colours=$(import -window "$WID" -format '%k' info: 2>/dev/null) && [ "${colours:-0}" -gt 1 ]
}

# Xvfb picks a free display itself and names it once it accepts clients: no race with other
# servers starting at the same time.
start_x() {  # SCREEN, e.g. 1280x1024x24
  rm -f "$WORK/display"
  Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  wait_until test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  DISPLAY=":$(tr -d '[:space:]' <"$WORK/display")"
  export DISPLAY
  xdotool getdisplaygeometry >/dev/null || fail "Xvfb on $DISPLAY does not answer"
}

# Starts the game in $WORK/run with the given options and sets WID to its window. A start that
# could not reach the X server at all (seen once under the sanitizers on a loaded machine) is
# tried once more; a second such start fails the test.
launch_window() {
  local tries=2
  while :; do
    local before
    before=0
    [ -f "$WORK/game.log" ] && before=$(wc -l <"$WORK/game.log")
    (cd "$WORK/run" && exec "$GAME" "$@" >>"$WORK/game.log" 2>&1) &
    GAME_PID=$!
    WID=""
    for _ in $(seq 200); do
      WID=$(xdotool search --name '^Quorv-2' 2>/dev/null | head -1) || true
      [ -n "$WID" ] && return 0
      kill -0 "$GAME_PID" 2>/dev/null || break
      sleep 0.05
    done
    [ -n "$WID" ] && return 0
    kill -0 "$GAME_PID" 2>/dev/null && fail "no window"
    wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=""
    tries=$((tries - 1))
    if [ "$tries" -gt 0 ] && tail -n +"$((before + 1))" "$WORK/game.log" | grep -q 'no display'; then
      sed -i "$((before + 1)),\$d" "$WORK/game.log"
      continue
    fi
    fail "the game ended before its window showed"
  done
}
