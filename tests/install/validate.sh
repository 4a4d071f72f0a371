#!/usr/bin/env bash
# validate.sh desktop|appstream FILE: the file passes its validator. A missing validator fails,
# for a skipped check would look like a passed one.
set -uo pipefail
kind=$1 file=$2
case $kind in
  desktop) tool=desktop-file-validate package=desktop-file-utils ;;
  appstream) tool=appstreamcli package=appstream ;;
  *) echo "unknown kind '$kind'"; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null; then
  echo "$tool is missing: install the package $package (make test does)"
  exit 1
fi
if [ "$kind" = desktop ]; then
  # desktop-file-validate prints only what is wrong; hints and warnings count as faults here.
  out=$(desktop-file-validate "$file" 2>&1); status=$?
  [ -n "$out" ] && printf '%s\n' "$out"
  [ $status = 0 ] && [ -z "$out" ] && echo "$file: valid"
else
  # --no-net: the tests run offline; --strict fails on anything above a pedantic hint.
  appstreamcli validate --no-net --strict --pedantic "$file"
fi
