#!/usr/bin/env bash
# Two games in one folder that reach the hall of fame at the same moment, TRIES times over: both
# exit cleanly, both names are in SCORE.DAT, the table is one whole line and no temporary is left.
# Usage: concurrent_saves.sh QUORV2 [TRIES]
set -u
game=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tries=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One maze at difficulty 9 that nobody plays: it times out, both players average 0, which beats a
# table whose scores are all below 0; the name is typed, the table saved and shown.
script() {
  cat <<EOF
0.5 key enter
1.0 key enter
+0.2 type 9
+0.1 key enter
+0.2 key enter
+0.2 key enter
+0.2 key enter
40 key n
+2 type $1
+0.5 key enter
+1 key x
+1 key x
EOF
}

table=""
for k in 1 2 3 4 5 6 7 8 9 10; do table="$table${table:+,}\"Old-$k\",-$k"; done

failures=0
for try in $(seq "$tries"); do
  dir="$work/$try"
  mkdir "$dir"
  printf '%s\r\n' "$table" >"$dir/SCORE.DAT"
  script Alpha >"$dir/alpha.q2s"
  script Beta >"$dir/beta.q2s"
  (cd "$dir" && timeout 60 "$game" --headless --script alpha.q2s --seed 5 2>alpha.err) &
  alpha=$!
  (cd "$dir" && timeout 60 "$game" --headless --script beta.q2s --seed 5 2>beta.err) &
  beta=$!
  wait "$alpha"; alphaStatus=$?
  wait "$beta"; betaStatus=$?
  saved=$(cat "$dir/SCORE.DAT")
  problem=""
  [ "$alphaStatus" = 0 ] || problem="$problem alpha exited $alphaStatus ($(cat "$dir/alpha.err"));"
  [ "$betaStatus" = 0 ] || problem="$problem beta exited $betaStatus ($(cat "$dir/beta.err"));"
  case $saved in *'"Alpha",0'*) ;; *) problem="$problem Alpha's entry is missing;" ;; esac
  case $saved in *'"Beta",0'*) ;; *) problem="$problem Beta's entry is missing;" ;; esac
  [ "$(wc -l <"$dir/SCORE.DAT")" = 1 ] || problem="$problem the table is not one line;"
  case $saved in *'"Old-8",-8'$'\r') ;; *) problem="$problem the table does not end with Old-8;" ;; esac
  # shellcheck disable=SC2010 # the game and the test name every file of the folder plainly
  leftover=$(cd "$dir" && ls | grep -v -x -e SCORE.DAT -e SCORE.DAT.lock -e '.*\.q2s' -e '.*\.err')
  [ -z "$leftover" ] || problem="$problem left behind: $leftover;"
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "try $try:$problem"
    echo "  SCORE.DAT: $saved"
  fi
done
echo "$((tries - failures)) of $tries tries kept both entries"
[ "$failures" = 0 ]
