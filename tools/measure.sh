#!/usr/bin/env bash
# The game's performance figures on this machine: the window under Xvfb (CPU, key-to-screen
# latency seen from outside and from inside, start-up, peak memory), maze generation and the
# headless runner's speed. Builds what it needs; installs the measuring tools if they are missing.
#
#   tools/measure.sh            all figures
#   RENDERER=opengl tools/...   another SDL renderer (default: software)
#   SAMPLES=300 CPU_SECONDS=20     more key presses, longer CPU windows
#   JOBS=4 tools/measure.sh       fewer compile jobs for the build it needs
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${BUILD:-$ROOT/build-measure}")
WORK=$(mktemp -d /tmp/q2measure.XXXXXX)
RENDERER=${RENDERER:-software}
SAMPLES=${SAMPLES:-200}
SECONDS_CPU=${CPU_SECONDS:-10}
GAME=$BUILD/quorv2
# A new player's folders: no remembered window size, scores and settings kept out of the home.
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_PICTURES_DIR=$WORK/pictures
XVFB_PID=""
GAME_PID=""

cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null && wait "$GAME_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

say() { printf '%s\n' "$*" >&2; }

install_missing() {
  local missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    say "installing:$missing"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    # shellcheck disable=SC2086 # a list of package names
    $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  fi
}

build() {
  install_missing cmake g++ ninja-build pkg-config libsdl2-dev libgtest-dev libgmock-dev \
    libbenchmark-dev libstb-dev xvfb xdotool libx11-dev libxext-dev libxtst-dev
  [ -f "$BUILD/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja -DQ2_BENCH=ON >/dev/null
  local targets="quorv2"
  grep -q "^build bench/maze_bench:" "$BUILD/build.ninja" && targets="$targets maze_bench"
  # shellcheck disable=SC2086 # a list of targets
  cmake --build "$BUILD" --target $targets -j "${JOBS:-$(nproc)}" >/dev/null
  cc -O2 -o "$WORK/xprobe" "$ROOT/tools/xprobe.c" -lX11 -lXext -lXtst
  # shellcheck disable=SC2046 # pkg-config's flags, one word each
  cc -O2 -o "$WORK/bare_sdl" "$ROOT/tools/bare_sdl.c" $(pkg-config --cflags --libs sdl2)
}

start_x() {
  local n
  for n in $(seq 99 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    export DISPLAY=":$n"
    return
  done
  say "no free X display"
  exit 1
}

# Sum of the run time of all the process's threads, in nanoseconds.
cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$t" && total=$((total + run))
  done
  echo "$total"
}

# Percent of one core used by process $1 over $2 seconds.
cpu_percent() {
  local c0 c1 t0 t1
  c0=$(cpu_ns "$1")
  t0=$(date +%s%N)
  sleep "$2"
  c1=$(cpu_ns "$1")
  t1=$(date +%s%N)
  awk -v c="$((c1 - c0))" -v t="$((t1 - t0))" 'BEGIN { printf "%.2f", 100 * c / t }'
}

hwm_mib() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Starts a program in $WORK and waits for its window.
launch() {
  local name=$1
  shift
  (cd "$WORK" && SDL_RENDER_DRIVER=$RENDERER SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
    exec "$@" >>"$WORK/game.log" 2>&1) &
  GAME_PID=$!
  xdotool search --sync --name "^$name\$" >/dev/null
  sleep 0.5
  WID=$(xdotool search --name "^$name\$" | head -1)
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
}

stop() {
  kill "$GAME_PID" 2>/dev/null || true
  wait "$GAME_PID" 2>/dev/null || true
  GAME_PID=""
}

keys() { xdotool key --delay 80 "$@"; }

# Answers the settings dialog: players, difficulty, mazes, monsters, visible.
dialog() {
  local a
  for a in "$@"; do
    xdotool type --delay 60 "$a"
    keys Return
  done
}

percentile() {  # percentile P of the numbers on stdin
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END { i = int(p * NR + 0.999999); if (i < 1) i = 1; print v[i] }'
}

median_of() { printf '%s\n' "$@" | percentile 0.5; }

build
start_x
say "measuring on $DISPLAY with SDL_RENDER_DRIVER=$RENDERER"

BARE_FB=1
[ "$RENDERER" = software ] && BARE_FB=0

# Start-up: until the window is mapped and until the title is on screen.
maps=() frames=() bare_maps=()
for _ in 1 2 3 4 5; do
  out=$(cd "$WORK" && SDL_RENDER_DRIVER=$RENDERER "$WORK/xprobe" start Quorv-2 -- "$GAME" --mute)
  maps+=("$(awk '/mapped_ms/ { print $2 }' <<<"$out")")
  frames+=("$(awk '/first_frame_ms/ { print $2 }' <<<"$out")")
  out=$(SDL_RENDER_DRIVER=$RENDERER SDL_FRAMEBUFFER_ACCELERATION=$BARE_FB \
    "$WORK/xprobe" start bare-sdl -- "$WORK/bare_sdl")
  bare_maps+=("$(awk '/mapped_ms/ { print $2 }' <<<"$out")")
done
MAPPED=$(median_of "${maps[@]}")
FIRST=$(median_of "${frames[@]}")
BARE_MAPPED=$(median_of "${bare_maps[@]}")

# Key to screen in the settings dialog: a digit and Backspace, each echoed at once.
launch Quorv-2 "$GAME" --trace "$WORK/trace.txt"
keys a
sleep 0.5
"$WORK/xprobe" latency Quorv-2 "$SAMPLES" 1 BackSpace 25 >"$WORK/probe.txt"
stop
LAT_MED=$(awk '/median_ms/ { print $2 }' "$WORK/probe.txt")
LAT_P90=$(awk '/p90_ms/ { print $2 }' "$WORK/probe.txt")
LAT_P99=$(awk '/p99_ms/ { print $2 }' "$WORK/probe.txt")
# The same presses as the game saw them: from taking the key event to the end of the present.
awk '$1 == "key" { seen[++k] = $4 }
     $1 == "frame" { for (i = done + 1; i <= k; ++i) if (seen[i] <= $2) { print $3 - seen[i]; done = i } }' \
  "$WORK/trace.txt" | tail -n "$SAMPLES" >"$WORK/inside.txt"
IN_MED=$(percentile 0.5 <"$WORK/inside.txt")
IN_P90=$(percentile 0.9 <"$WORK/inside.txt")
IN_P99=$(percentile 0.99 <"$WORK/inside.txt")
FRAME_MS=$(awk '$1 == "frame" { s += $3 - $2; n++ } END { printf "%.2f", s / n }' "$WORK/trace.txt")

# The bare window gets what the game asks SDL for with this renderer.
SDL_RENDER_DRIVER=$RENDERER SDL_FRAMEBUFFER_ACCELERATION=$BARE_FB "$WORK/bare_sdl" >/dev/null 2>&1 &
BARE_PID=$!
xdotool search --sync --name '^bare-sdl$' >/dev/null
sleep 0.5
BARE_CPU=$(cpu_percent "$BARE_PID" "$SECONDS_CPU")
"$WORK/xprobe" latency bare-sdl "$SAMPLES" 1 BackSpace 25 >"$WORK/bare_probe.txt"
BARE_HWM=$(hwm_mib "$BARE_PID")
kill "$BARE_PID"
wait "$BARE_PID" 2>/dev/null || true
BARE_P90=$(awk '/p90_ms/ { print $2 }' "$WORK/bare_probe.txt")
BARE_MED=$(awk '/median_ms/ { print $2 }' "$WORK/bare_probe.txt")

# A round that waits for keys: one player, difficulty 1, one maze, no monsters. Recorded, and
# then watched at the same moment of its recording.
launch Quorv-2 "$GAME" --record "$WORK/wait.q2r"
keys a
dialog 1 1 1 0 y
sleep 4
CPU_WAIT=$(cpu_percent "$GAME_PID" "$SECONDS_CPU")
stop
launch Quorv-2 "$GAME" --replay "$WORK/wait.q2r"
sleep 4
CPU_REPLAY=$(cpu_percent "$GAME_PID" "$SECONDS_CPU")
stop

# Twenty monsters, difficulty 9, two players; the peak memory of the whole run up to here.
launch Quorv-2 "$GAME"
keys a
dialog 2 9 1 20 y
sleep 4
CPU_MONSTERS=$(cpu_percent "$GAME_PID" "$SECONDS_CPU")
HWM=$(hwm_mib "$GAME_PID")
THREADS=$(find "/proc/$GAME_PID/task" -mindepth 1 -maxdepth 1 | wc -l)
stop

# Headless: the same round on virtual time, run for 120 virtual seconds.
cat >"$WORK/round.q2s" <<'EOF'
1 key space
+1 type 2
+0.5 key enter
+1 type 9
+0.5 key enter
+1 type 1
+0.5 key enter
+1 type 20
+0.5 key enter
+1 key enter
120 quit
EOF
t0=$(date +%s%N)
(cd "$WORK" && "$GAME" --headless --script round.q2s --seed 1)
t1=$(date +%s%N)
HEADLESS=$(awk -v t="$((t1 - t0))" 'BEGIN { printf "%.0f", 120 / (t / 1e9) }')

MAZE="(bench/maze_bench not built)"
if [ -x "$BUILD/bench/maze_bench" ]; then
  "$BUILD/bench/maze_bench" --benchmark_filter='^BM_Maze/' 2>/dev/null >"$WORK/maze.txt" || true
  MAZE=$(awk '$1 ~ /^BM_Maze\/[0-9]+$/ && $5 == "ns" { n = $1; sub(/BM_Maze\//, "", n)
           printf "%s%s: %.0f", sep, n, $4 / 1000; sep = ", " } END { if (sep) printf " us" }' \
    "$WORK/maze.txt")
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
LAT_RATIO=$(ratio "$LAT_P90" "$BARE_P90")
HWM_RATIO=$(ratio "$HWM" "$BARE_HWM")

cat <<EOF
Quorv-2 figures, $(date +%F), $(nproc) cores, Xvfb, SDL_RENDER_DRIVER=$RENDERER, audio: ${SDL_AUDIODRIVER:-dummy}
figure                                   measured          target     bare SDL2 window
CPU, round waiting for keys              ${CPU_WAIT} %            <= 0.3 %   ${BARE_CPU} %
CPU, watching that round's recording     ${CPU_REPLAY} %            <= 1.25 x the round
CPU, 20 monsters, difficulty 9, 2 players ${CPU_MONSTERS} %           <= 5 %
key to screen (X probe) median/p90/p99   ${LAT_MED}/${LAT_P90}/${LAT_P99} ms  p90 <= 4 ms  ${BARE_MED}/${BARE_P90} ms (median/p90)
key to screen (--trace) median/p90/p99   ${IN_MED}/${IN_P90}/${IN_P99} ms
one frame (texture, scaling, present)    ${FRAME_MS} ms mean
window mapped / first frame (median)     ${MAPPED} / ${FIRST} ms   <= 40 ms   ${BARE_MAPPED} ms mapped
peak memory (VmHWM), ${THREADS} threads          ${HWM} MiB          <= 18 MiB  ${BARE_HWM} MiB
key to screen p90 (X probe) / bare       ${LAT_RATIO}             <= 1.5x
peak memory / bare                       ${HWM_RATIO}             <= 1.25x
headless speed                           ${HEADLESS}x real time   >= 1000x
maze generation by difficulty            ${MAZE}   well under 1 ms
EOF
