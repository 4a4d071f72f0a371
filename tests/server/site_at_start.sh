#!/bin/bash
# site_at_start.sh SERVER: the real quorv2-server serves the site it opened before it gave up
# root, from a folder its user could not reach by name; a site it cannot read stops it at start,
# with the reason, and a failure status. Run as root, it drops to nobody as it does for players;
# run as a user, only the cases that need no other user.
set -u
server=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  chmod -R u+rwx "$work"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.txt; do [ -f "$f" ] && { echo "== $f"; tail -5 "$f"; }; done
  exit 1
}

# One GET on loopback with bash's own socket; sets `status` and `body`.
get() {
  local reply
  exec 5<>"/dev/tcp/127.0.0.1/$1" || fail "cannot connect to port $1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&5
  reply=$(timeout 5 cat <&5)
  exec 5<&-
  status=$(head -n 1 <<<"$reply" | cut -d ' ' -f 2)
  body=$(sed '1,/^\r$/d' <<<"$reply")
}

# Starts the server on SITE; sets `port`, or fails unless it ended by itself (then `rc`).
start() {
  "$server" --listen 127.0.0.1 --port 0 --site "$1" >"$work/server.txt" 2>&1 &
  local pid=$!
  port=""
  rc=""
  for _ in $(seq 50); do
    if grep -q listening "$work/server.txt"; then
      pids+=("$pid")
      port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.txt")
      return
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      rc=$?
      return
    fi
    sleep 0.1
  done
  kill "$pid"
  fail "the server neither listened nor ended on $1"
}

# A site it cannot read: it says so, naming the folder, and fails before it listens.
refuses() {
  start "$1"
  [ -z "$port" ] || fail "the server listened on $2 ($1)"
  [ "$rc" -ne 0 ] || fail "the server ended with status 0 on $2"
  grep -qF "$1" "$work/server.txt" || fail "the server did not name the folder $1 ($2)"
  echo "ok: $2: $(cat "$work/server.txt")"
}

refuses "$work/missing" "a missing site"
echo "a file" >"$work/file.html"
refuses "$work/file.html" "a file for a site"

if [ "$(id -u)" -ne 0 ]; then
  mkdir "$work/shut"
  echo page >"$work/shut/index.html"
  chmod 000 "$work/shut"
  refuses "$work/shut" "a folder its user cannot enter"
  echo "SKIP: the cases as root dropping to nobody need root"
  exit 0
fi

# As `make serve` in a checkout under /root: the site's parent is closed to nobody.
mkdir -p "$work/home/site/sub"
chmod 700 "$work/home"
echo '<p>the page' >"$work/home/site/index.html"
echo sub >"$work/home/site/sub/index.html"
echo secret >"$work/home/secret.txt"
ln -s ../secret.txt "$work/home/site/link.txt"
start "$work/home/site"
[ -n "$port" ] || fail "the server did not start on a site under a 0700 folder"
[ "$(stat -c %U "/proc/${pids[-1]}")" = nobody ] ||
  fail "the server runs as $(stat -c %U "/proc/${pids[-1]}")"
get "$port" /
[ "$status" = 200 ] && [ "$body" = '<p>the page' ] || fail "/ gave $status '$body'"
get "$port" /sub/
[ "$status" = 200 ] && [ "$body" = sub ] || fail "/sub/ gave $status '$body'"
get "$port" /link.txt
[ "$status" = 404 ] || fail "a link out of the site gave $status '$body'"
echo "ok: serves a site under a 0700 folder as nobody"

# The site folder itself closed to nobody: it cannot serve it, and says so at start.
mkdir "$work/closed"
echo page >"$work/closed/index.html"
chmod 700 "$work/closed"
refuses "$work/closed" "a site folder nobody cannot enter"
grep -q nobody "$work/server.txt" || fail "the server did not name the user it runs as"
