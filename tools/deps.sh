#!/bin/sh
# deps.sh PACKAGE...: installs the Debian packages of the list that are missing, with apt-get.
# Where apt-get is missing (or is not ours to run), names the missing packages and fails; with
# nothing missing it goes on. Where not even dpkg can tell, it says what it takes as installed.
missing=""
if command -v dpkg-query >/dev/null 2>&1; then
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
else
  echo "No dpkg here to ask: taking these packages (or their like) as installed: $*"
  exit 0
fi
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
if ! command -v apt-get >/dev/null 2>&1; then
  echo "These packages are missing, and there is no apt-get to install them:$missing" >&2
  exit 1
fi
if [ -n "$sudo" ] && ! command -v sudo >/dev/null 2>&1; then
  echo "These packages are missing; install them as root (there is no sudo):$missing" >&2
  exit 1
fi
echo "Installing:$missing"
# Another apt at work (an unattended upgrade, another build's deps) is waited for, not failed on:
# the install by apt's own lock timeout, the list update (which has none) ten minutes at most.
tries=0
until out=$($sudo apt-get update 2>&1); do
  echo "$out" | grep -q "Could not get lock" && [ $tries -lt 60 ] || { echo "$out"; exit 1; }
  tries=$((tries + 1))
  echo "Another apt holds the package lists; waiting."
  sleep 10
done
# shellcheck disable=SC2086
exec $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y $missing
