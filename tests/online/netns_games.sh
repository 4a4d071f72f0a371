#!/usr/bin/env bash
# netns_games.sh SCENARIO BUILD_DIR: two headless games play one game through quorv2-server,
# each in a network namespace of its own, joined by a bridge; the guest's link is delayed by
# vde's wirefilter or cut by nftables. Scenarios: plain (the host's own server), delay50, delay150,
# cut3 (a 3 s cut mid-round, survived), cut8 (an 8 s cut: each side goes on alone), lie_hash and
# lie_keys (the guest, through lying_proxy, sends wrong hashes or keys for player 1: both stop).
# Needs root; without it the test is skipped (77). Only addresses inside the namespaces made here.
set -uo pipefail
scenario=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/quorv2
server=$build/quorv2-server

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the online network tests make network namespaces, which needs root"
  exit 77
fi
for tool in ip nft vde_switch wirefilter; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (make deps installs it)"; exit 1; }
done

id=q2$$$((RANDOM % 1000))
n=${id}n a=${id}a b=${id}b
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for ns in $a $b $n; do
    # Whatever is still running in a namespace of this run ends with it.
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*/err.txt "$work"/*.log; do [ -f "$f" ] && { echo "== $f"; tail -20 "$f"; }; done; exit 1; }

N="ip netns exec $n"
ip netns add $n && ip netns add $a && ip netns add $b || fail "cannot make namespaces"
$N ip link set lo up
ip netns exec $a ip link set lo up
ip netns exec $b ip link set lo up
$N ip link add br0 type bridge && $N ip link set br0 up
ip link add qa0 netns $a type veth peer name qa1 netns $n
$N ip link set qa1 master br0 up
ip netns exec $a ip addr add 10.77.0.1/24 dev qa0 && ip netns exec $a ip link set qa0 up
ip link add qb0 netns $b type veth peer name qb1 netns $n
ip netns exec $b ip addr add 10.77.0.2/24 dev qb0 && ip netns exec $b ip link set qb0 up

delay=""
case $scenario in
  delay50) delay=50+20 ;;
  delay150) delay=150 ;;
  cut3|cut8) delay=100 ;;
esac
if [ -z "$delay" ]; then
  $N ip link set qb1 master br0 up
else
  $N ip link add brb type bridge && $N ip link set brb up
  $N ip link set qb1 master brb up
  $N ip tuntap add tapA mode tap && $N ip tuntap add tapB mode tap
  $N ip link set tapA master brb up && $N ip link set tapB master br0 up
  $N vde_switch --daemon --hub --tap tapA --sock "$work/sw" --pidfile "$work/sw.pid" \
    </dev/null >"$work/sw.log" 2>&1 || fail "vde_switch did not start"
  $N setsid -f sh -c "echo \$\$ > '$work/wf.pid'; sleep infinity | wirefilter -v '$work/sw:tap://tapB' -d $delay" \
    </dev/null >"$work/wf.log" 2>&1
fi
# No ARP on a link that is about to be cut.
mac_a=$(ip netns exec $a cat /sys/class/net/qa0/address)
mac_b=$(ip netns exec $b cat /sys/class/net/qb0/address)
ip netns exec $a ip neigh replace 10.77.0.2 lladdr "$mac_b" dev qa0 nud permanent
ip netns exec $b ip neigh replace 10.77.0.1 lladdr "$mac_a" dev qb0 nud permanent

difficulty=9 roundEnd=40
case $scenario in cut3|cut8) difficulty=5 roundEnd=60 ;; esac
mkdir -p "$work/h/data" "$work/g/data" "$work/r"
# Through the cuts' rounds, a dump each console second: when each was written tells what the game
# was doing when the link was cut and healed.
ticks=""
case $scenario in cut3|cut8) ticks=$(seq 3 $((roundEnd - 1))) ;; esac
for side in host guest; do
  sed "s/DIFFICULTY/$difficulty/; s/^ROUNDEND /$roundEnd /" "$here/$side.q2s" |
    while IFS= read -r line; do
      case $line in
        $roundEnd\ *) for t in $ticks; do echo "$t dump tick-$t.txt"; done ;;
      esac
      echo "$line"
    done >"$work/$side.q2s"
done
cp "$here/../replays/one_player_hall_of_fame.dat" "$work/h/data/SCORE.DAT"
printf 'the guest table, never written\n' >"$work/g/data/SCORE.DAT"
cp "$work/g/data/SCORE.DAT" "$work/guest-table-before"

hostArgs=()
if [ "$scenario" != plain ]; then
  ip netns exec $a "$server" --listen 10.77.0.1 --port 8023 >"$work/server.log" 2>&1 &
  serverPid=$!
  pids+=("$serverPid")
  for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done
  grep -q listening "$work/server.log" || fail "the server did not start"
  # Started as root, it runs as nobody once it listens.
  [ "$(stat -c %U /proc/$serverPid)" = nobody ] || fail "the server runs as $(stat -c %U /proc/$serverPid)"
  hostArgs=(--server 10.77.0.1:8023)
fi

cd "$work/h" || exit 1
ip netns exec $a timeout 240 "$bin" --headless --script ../host.q2s --host "${hostArgs[@]}" \
  --seed 7 --data-dir data --record host.q2r >out.txt 2>err.txt &
hostPid=$!
pids+=("$hostPid")
join=""
for _ in $(seq 100); do
  join=$(sed -n 's/^quorv2: on the other machine: quorv2 --join \([^ ]*\).*/\1/p' out.txt)
  [ -n "$join" ] && break
  sleep 0.1
done
[ -n "$join" ] || fail "the host printed no join line"
code=${join##*/}
case $join in
  */*) [ "${join%/*}" = 10.77.0.1:8023 ] || fail "the host's own server is at '${join%/*}'" ;;
esac
echo "join: $join"

guestServer=10.77.0.1:8023
case $scenario in
  lie_*)
    ip netns exec $b "$build/lying_proxy" "$work/proxy.port" 10.77.0.1 8023 "${scenario#lie_}" \
      >"$work/proxy.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
    [ -s "$work/proxy.port" ] || fail "the lying proxy did not start"
    guestServer=127.0.0.1:$(cat "$work/proxy.port")
    ;;
esac

cd "$work/g" || exit 1
start=$(date +%s%N)
ip netns exec $b timeout 240 "$bin" --headless --script ../guest.q2s \
  --join "$guestServer/$code" --data-dir data --record guest.q2r >out.txt 2>err.txt &
guestPid=$!
pids+=("$guestPid")

case $scenario in
  cut3|cut8)
    seconds=${scenario#cut}
    sleep 8
    $N nft add table bridge q2cut
    $N nft add chain bridge q2cut forward '{ type filter hook forward priority 0; policy drop; }'
    cutFrom=$(date +%s%N)
    echo "cut for $seconds s"
    sleep "$seconds"
    cutTo=$(date +%s%N)
    $N nft delete table bridge q2cut
    ;;
esac

wait $guestPid; guestStatus=$?
wait $hostPid; hostStatus=$?
echo "played in $(( ($(date +%s%N) - start) / 1000000 )) ms"
grep -h "online:" "$work/h/err.txt" "$work/g/err.txt"

case $scenario in
  lie_*)
    grep -q "the first lie" "$work/proxy.log" || fail "the proxy never lied"
    [ $hostStatus = 3 ] || fail "the host ended with $hostStatus, not 3"
    [ $guestStatus = 3 ] || fail "the guest ended with $guestStatus, not 3"
    parted() { sed -n 's/^quorv2: the games went out of step at \([0-9]*\) s$/\1/p' "$1" | tail -1; }
    hostAt=$(parted "$work/h/err.txt") guestAt=$(parted "$work/g/err.txt")
    [ -n "$hostAt" ] && [ "$hostAt" = "$guestAt" ] ||
      fail "the sides parted at '$hostAt' and '$guestAt' s"
    if [ "$scenario" = lie_hash ]; then
      # The first hash the proxy changed, and no later one.
      [ "$hostAt" = 3 ] || fail "the wrong hash of second 3 was found at $hostAt s"
    else
      grep -q "player 2 sent keys for player 1: refused" "$work/h/err.txt" ||
        fail "the host did not refuse the guest's keys for player 1"
      [ "$hostAt" -ge 3 ] && [ "$hostAt" -le 6 ] ||
        fail "keys pressed from 3 s were found out at $hostAt s"
    fi
    # Both recordings are kept, and each replays alone to its end, its own hashes checked.
    for side in h/host g/guest; do
      [ -s "$work/$side.q2r" ] || fail "no recording $side.q2r"
      mkdir -p "$work/r/${side%/*}"
      (cd "$work/r/${side%/*}" && "$bin" --headless --replay "../../$side.q2r" >out.txt 2>err.txt) ||
        fail "$side.q2r does not replay alone: $(tail -3 "$work/r/${side%/*}/err.txt")"
    done
    echo "PASS: $scenario: the lie was caught at $hostAt s and both games stopped"
    exit 0
    ;;
esac
[ $hostStatus = 0 ] || fail "the host ended with $hostStatus"
[ $guestStatus = 0 ] || fail "the guest ended with $guestStatus"
cmp -s "$work/guest-table-before" "$work/g/data/SCORE.DAT" || fail "the guest's own table was written"

if [ "$scenario" = cut8 ]; then
  grep -q "player 2 has not answered for 5 s: the game goes on without their keys" "$work/h/err.txt" ||
    fail "the host did not go on alone"
  grep -q "player 1 has not answered for 5 s: the game goes on without their keys" "$work/g/err.txt" ||
    fail "the guest did not go on alone"
  grep -q "Thank you for playing" "$work/h/credits.txt" || fail "the host did not play to the end alone"
  echo "PASS: $scenario: each side went on alone"
  exit 0
fi

grep -q "has not answered" "$work/h/err.txt" "$work/g/err.txt" && fail "a side was left alone"
if [ "$scenario" = cut3 ]; then
  # The last second the host played before the cut and the first after it: both in the round,
  # its clock running, and barely apart, since the game stood while the link was cut.
  before="" after=""
  for t in $ticks; do
    [ -f "$work/h/tick-$t.txt" ] || fail "the host wrote no dump at $t s"
    written=$(stat -c %.9Y "$work/h/tick-$t.txt" | tr -d .)
    [ "$written" -lt "$cutFrom" ] && before=$t
    [ -z "$after" ] && [ "$written" -gt "$cutTo" ] && after=$t
    cmp -s "$work/h/tick-$t.txt" "$work/g/tick-$t.txt" || fail "the two sides' screens at $t s differ"
  done
  [ -n "$before" ] && [ -n "$after" ] || fail "the cut was not within the round's dumps"
  timeLeft() { sed -n 's/^ *Time left: *\([0-9]*\).*/\1/p' "$work/h/tick-$1.txt"; }
  [ "$(timeLeft "$before")" -gt 0 ] 2>/dev/null && [ "$(timeLeft "$after")" -gt 0 ] 2>/dev/null ||
    fail "the cut was not mid-round: at $before s '$(timeLeft "$before")' left, at $after s '$(timeLeft "$after")'"
  [ $((after - before)) -le 2 ] || fail "the game did not stand during the cut ($before s to $after s)"
  echo "cut between console seconds $before and $after, $(timeLeft "$before") s and $(timeLeft "$after") s left in the round"
fi
for f in maze.png results.txt hall.txt credits.txt; do
  cmp -s "$work/h/$f" "$work/g/$f" || fail "the two sides' $f differ"
done
cmp -s "$work/h/host.q2r" "$work/g/guest.q2r" || fail "the two recordings differ"
# The guest's recording, replayed alone, ends with the host's table.
(cd "$work/r" && "$bin" --headless --replay ../g/guest.q2r >out.txt 2>err.txt) ||
  fail "the guest's recording does not replay alone"
cmp -s "$work/r/SCORE.DAT" "$work/h/data/SCORE.DAT" || fail "the tables differ"
echo "PASS: $scenario: the same game on both sides"
