#!/usr/bin/env bash
# typed_names.sh BUILD_DIR: on loopback, headless games for two through quorv2-server, each with
# a watcher, where the host or the guest types the name at the hall of fame: capitals, player 2's
# steering letters in both cases, a letter no US key has. The name is stored as typed in the
# host's SCORE.DAT, the hall of fame shows it alike on all three machines, and each machine's
# recording replays alone to status 0, to the same table.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/quorv2
# shellcheck source=online_lib.sh
. "$(dirname "$0")/online_lib.sh"

start_server
at=127.0.0.1:$port

# A table the players' score of 0 gets into.
table='"A",-1'
for i in 2 3 4 5 6 7 8 9 10; do table="$table,\"A\",-$i"; done

# One game: WHO (host or guest) types NAME at 41.5 s, the host takes it at 42.5 s.
play() {
  local who=$1 name=$2 dir=$work/$3
  mkdir -p "$dir/h" "$dir/g" "$dir/w"
  printf '%s\r\n' "$table" >"$dir/h/SCORE.DAT"
  local typing="41.5 type $name"
  [ "$who" = host ] || typing=""
  sed "s/^41.5 key enter\$/$typing\n42.5 key enter\n43.5 dump hall.txt/; s/^43 key enter/44 key enter/" \
    "$here/../net/host.q2s" >"$dir/host.q2s"
  { cat "$here/../net/guest.q2s"; [ "$who" = guest ] && echo "41.5 type $name"
    echo "43.5 dump hall.txt"; } >"$dir/guest.q2s"
  printf '43.5 dump hall.txt\n200 quit\n' >"$dir/watch.q2s"
  (cd "$dir/h" && exec "$bin" --headless --script ../host.q2s --host --server "$at" \
    --record ../host.q2r >../host.txt 2>&1) &
  local host=$!
  pids+=("$host")
  for _ in $(seq 50); do
    code=$(sed -n 's/^quorv2: join code \(.*\)$/\1/p' "$dir/host.txt")
    [ -n "$code" ] && break
    sleep 0.1
  done
  [ -n "$code" ] || fail "$3: no join code"
  (cd "$dir/w" && exec "$bin" --headless --script ../watch.q2s --watch "$at/$code" \
    --record ../watch.q2r >../watch.txt 2>&1) &
  local watcher=$!
  pids+=("$watcher")
  for _ in $(seq 50); do grep -q "to start" "$dir/watch.txt" && break; sleep 0.1; done
  (cd "$dir/g" && exec "$bin" --headless --script ../guest.q2s --join "$at/$code" \
    --record ../guest.q2r >../guest.txt 2>&1) &
  local guest=$!
  pids+=("$guest")
  wait $host || fail "$3: the host ended with $?"
  wait $guest || fail "$3: the guest ended with $?"
  wait $watcher || fail "$3: the watcher ended with $?"
}

# Checks the game in folder DIR where NAME was typed.
check() {
  local name=$1 dir=$work/$2
  local stored
  stored=$(printf '"%s",0,' "$name" | iconv -f UTF-8 -t CP437)
  grep -qaF "$stored" "$dir/h/SCORE.DAT" ||
    fail "$2: the host stored $(head -c 40 "$dir/h/SCORE.DAT"), not '$name'"
  grep -qF "$name" "$dir/h/hall.txt" || fail "$2: the host's hall of fame lacks '$name'"
  for side in g w; do
    cmp -s "$dir/h/hall.txt" "$dir/$side/hall.txt" ||
      fail "$2: the hall of fame in $side is not the host's"
  done
  for rec in host guest watch; do
    mkdir "$dir/replay-$rec"
    (cd "$dir/replay-$rec" && "$bin" --headless --replay "../$rec.q2r" >../replay.txt 2>&1) ||
      fail "$2: the $rec's recording replays to $? ($(tail -1 "$dir/replay.txt"))"
    cmp -s "$dir/h/SCORE.DAT" "$dir/replay-$rec/SCORE.DAT" ||
      fail "$2: the $rec's replay saved another table"
  done
}

cases=("host Duo" "guest Sea" "host EsDf" "guest dEsF" "host Café" "guest Ünö")
for ((i = 0; i < ${#cases[@]}; ++i)); do
  read -r who name <<<"${cases[i]}"
  play "$who" "$name" "game$i"
  check "$name" "game$i"
done
echo "PASS: names typed by the host and by the guest are stored as typed, and every recording replays"
