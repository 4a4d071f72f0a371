#!/usr/bin/env bash
# The real program among files planted as a hostile or careless neighbour would: a FIFO at the
# lock, a --record destination that is no file or cannot be written, and a table shared by a
# group between two unprivileged players. The parts that need root (device nodes, other users)
# are skipped without it, and say so.
# Usage: planted_files.sh QUORV2
set -u
game=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
chmod 0755 "$work"  # the other users below reach their folders through it
trap 'rm -rf "$work"' EXIT
# The other users run a copy of the game of their own: the build may lie in a folder only its
# owner may enter, as a home folder is.
othersGame=$work/game/quorv2
mkdir "$work/game" && cp "$game" "$othersGame" && chmod 0755 "$work/game" "$othersGame"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
root=false
[ "$(id -u)" = 0 ] && root=true

# One maze at difficulty 9 that nobody plays: both players average 0, which beats a table whose
# scores are all below 0, so NAME is typed and the table saved.
script() {
  printf '%s\n' "0.5 key enter" "1.0 key enter" "+0.2 type 9" "+0.1 key enter" "+0.2 key enter" \
    "+0.2 key enter" "+0.2 key enter" "40 key n" "+2 type $1" "+0.5 key enter" "+1 key x" \
    "+1 key x"
}
table() {
  local t="" k
  for k in 1 2 3 4 5 6 7 8 9 10; do t="$t${t:+,}\"Old-$k\",-$k"; done
  printf '%s\r\n' "$t"
}
# A fresh folder holding the two scripts; prints its path.
place() {
  local dir=$work/$1
  mkdir -p "$dir"
  script Alpha >"$dir/alpha.q2s"
  script Beta >"$dir/beta.q2s"
  chmod 0644 "$dir"/*.q2s
  echo "$dir"
}
kind() { stat -c %F "$1"; }

# A FIFO at the lock: refused at once with what it is, with a table and without one.
for withTable in yes no; do
  dir=$(place "lock-$withTable")
  [ $withTable = yes ] && table >"$dir/SCORE.DAT"
  mkfifo "$dir/SCORE.DAT.lock"
  err=$(cd "$dir" && timeout 30 "$game" --headless --script alpha.q2s --seed 5 2>&1 >/dev/null)
  status=$?
  case $status in
    1) ;;
    124) fail "a FIFO lock (table: $withTable) hung the game" ;;
    *) fail "a FIFO lock (table: $withTable) ended with status $status" ;;
  esac
  case $err in
    *"cannot open its lock $dir/SCORE.DAT.lock (it is a FIFO, not a regular file)"*) ;;
    *) fail "a FIFO lock (table: $withTable) gave: $err" ;;
  esac
  [ "$(kind "$dir/SCORE.DAT.lock")" = fifo ] || fail "the FIFO lock was replaced"
done

# --record to what cannot be written: refused before the game starts (no table is made), status
# 2, the reason given, and whatever was there left as it was.
dir=$(place record)
mkfifo "$dir/fifo"
mkdir "$dir/folder"
cases=("fifo|it is a FIFO, not a regular file"
       "folder|it is a directory, not a regular file"
       "missing/game.q2r|cannot create a file in missing (No such file or directory)")
if $root; then
  mknod "$dir/null" c 1 3
  ln -s null "$dir/link"
  cases+=("link|it leads to null, a device, not a regular file")
else
  echo "skipped: a device node behind a link (needs root)"
fi
for c in "${cases[@]}"; do
  path=${c%%|*} reason=${c#*|}
  # shellcheck disable=SC2012 # the long listing, modes and sizes, is what must not change
  before=$(cd "$dir" && ls -l | sort)
  err=$(cd "$dir" && timeout 30 "$game" --headless --script alpha.q2s --seed 5 --record "$path" 2>&1)
  status=$?
  [ $status = 2 ] || fail "--record $path ended with status $status"
  [ "$err" = "quorv2: cannot write '$path': $reason" ] || fail "--record $path gave: $err"
  # shellcheck disable=SC2012 # as above
  [ "$(cd "$dir" && ls -l | sort)" = "$before" ] || fail "--record $path changed the folder"
done
if $root; then
  [ "$(kind "$dir/null")" = "character special file" ] || fail "the device node was replaced"
  # A folder the player may not write: the system's reason, and the game not started.
  mkdir "$dir/theirs" && chmod 0755 "$dir/theirs"
  err=$(cd "$dir" && setpriv --reuid 4001 --regid 4001 --clear-groups --inh-caps=-all \
          timeout 30 "$othersGame" --headless --script alpha.q2s \
          --record theirs/game.q2r 2>&1)
  status=$?
  [ $status = 2 ] || fail "--record into a folder of another user's ended with status $status"
  [ "$err" = "quorv2: cannot write 'theirs/game.q2r': cannot create a file in theirs (Permission denied)" ] ||
    fail "--record into a folder of another user's gave: $err"
else
  echo "skipped: a folder the player may not write (needs root)"
fi

# A table shared by the group 4100 between the users 4001 and 4002, in a folder of that group
# without and with the set-group-id bit; the first saver's umask is 077. Both entries stay, and
# the table and its lock stay usable by the group.
if $root; then
  for mode in 0770 2770; do
    dir=$(place "shared-$mode")
    chgrp 4100 "$dir" && chmod "$mode" "$dir"
    table >"$dir/SCORE.DAT"
    chgrp 4100 "$dir/SCORE.DAT" && chmod 0660 "$dir/SCORE.DAT"
    for player in "4001 077 alpha" "4002 022 beta"; do
      # shellcheck disable=SC2086 # split on purpose: uid, umask, name
      set -- $player
      err=$(cd "$dir" && setpriv --reuid "$1" --regid "$1" --groups 4100 --inh-caps=-all \
              sh -c "umask $2; exec timeout 60 '$othersGame' --headless --script $3.q2s --seed 5" 2>&1)
      status=$?
      [ $status = 0 ] || fail "in a $mode folder, user $1's game ended with status $status: $err"
    done
    saved=$(cat "$dir/SCORE.DAT")
    case $saved in *'"Alpha",0,"Beta",0,"Old-1"'*) ;; *) fail "in a $mode folder: $saved" ;; esac
    for f in SCORE.DAT SCORE.DAT.lock; do
      got=$(stat -c '%a %g' "$dir/$f")
      [ "$got" = "660 4100" ] || fail "in a $mode folder, $f is left as $got"
    done
  done
  # A player outside the group may not give the table to it: the save still succeeds, and the
  # table keeps its permissions under the player's own group.
  dir=$(place outsider)
  chmod 0777 "$dir"
  table >"$dir/SCORE.DAT"
  chgrp 4100 "$dir/SCORE.DAT" && chmod 0666 "$dir/SCORE.DAT"
  err=$(cd "$dir" && setpriv --reuid 4003 --regid 4003 --clear-groups --inh-caps=-all \
          timeout 60 "$othersGame" --headless --script alpha.q2s --seed 5 2>&1)
  status=$?
  [ $status = 0 ] || fail "a save by a player outside the group ended with status $status: $err"
  got=$(stat -c '%a %g' "$dir/SCORE.DAT")
  [ "$got" = "666 4003" ] || fail "a save by a player outside the group left the table $got"
else
  echo "skipped: a table shared by a group (needs root to play as two users)"
fi

# A headless replay's starting table where SCORE.DAT is a FIFO, or a link to a device node: the
# replay is refused (status 2) and what is there stays as it was.
dir=$(place replay)
table >"$dir/SCORE.DAT"
(cd "$dir" && timeout 60 "$game" --headless --script alpha.q2s --seed 5 --record game.q2r) ||
  fail "recording a game for the replays ended with status $?"
plants=(fifo)
$root && plants+=(device)
for plant in "${plants[@]}"; do
  mkdir "$dir/$plant"
  if [ "$plant" = fifo ]; then
    mkfifo "$dir/$plant/SCORE.DAT"
  else
    mknod "$dir/$plant/node" c 1 3 && ln -s node "$dir/$plant/SCORE.DAT"
  fi
  before=$(cd "$dir/$plant" && ls -l)
  (cd "$dir/$plant" && timeout 60 "$game" --headless --replay ../game.q2r >/dev/null 2>&1)
  status=$?
  [ $status = 2 ] || fail "a replay onto a $plant table ended with status $status"
  [ "$(cd "$dir/$plant" && ls -l)" = "$before" ] || fail "a replay onto a $plant table changed it"
done

# A full disk at the save: the system's reason, and the old table whole. A small tmpfs, mounted
# in a mount namespace of this test's own, is the full disk.
if $root && unshare -m true 2>/dev/null; then
  dir=$(place full)
  mkdir "$dir/disk"
  table >"$dir/SCORE.DAT"
  # shellcheck disable=SC2016 # expanded by the inner shell, in its namespace
  err=$(unshare -m sh -c '
    mount -t tmpfs -o size=64k tmpfs "$1" && cd "$1" && cp ../alpha.q2s ../SCORE.DAT . &&
      cp SCORE.DAT kept && { dd if=/dev/zero of=filler bs=4k 2>/dev/null; true; } || exit 9
    timeout 60 "$2" --headless --script alpha.q2s --seed 5
    echo "status $?"
    cmp -s SCORE.DAT kept || echo "the table changed"
  ' sh "$dir/disk" "$game" 2>&1)
  case $err in
    *"Cannot write $dir/disk/SCORE.DAT: No space left on device"*"status 1") ;;
    *) fail "a full disk at the save gave: $err" ;;
  esac
else
  echo "skipped: a full disk (needs root and mount namespaces)"
fi

[ $failures = 0 ] && echo "planted files: every case refused or shared as it should be"
exit $((failures > 0))
