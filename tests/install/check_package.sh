#!/usr/bin/env bash
# check_package.sh BUILD WORK: the .deb that `make package` makes, built here into WORK, holds the
# game where Debian keeps games with its copyright file and changelog, and lintian finds nothing
# at the error or warning level but the tags data/lintian-overrides names with their reasons.
# Without lintian the test is skipped (status 77); `make test` installs it.
set -uo pipefail
build=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
if ! command -v lintian >/dev/null; then
  echo "lintian is missing: install the package lintian (make test does)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/*.deb) || fail "no .deb made"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in ./usr/games/quorv2 ./usr/share/doc/quorv2/copyright ./usr/share/doc/quorv2/changelog.gz \
         ./usr/share/man/man6/quorv2.6.gz ./usr/share/lintian/overrides/quorv2; do
  grep -qxF "$f" <<<"$contents" || fail "the package has no $f"
done
# The copyright file it ships grants the source's own licence to the game's files.
source=$(cd "$(dirname "$0")/../.." && pwd)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quorv2/copyright >"$work/copyright" &&
  perl "$source/tests/install/check_copyright.pl" "$work/copyright" "$source/LICENSE" ||
  fail "the package's copyright file"
# Debian's own profile, the one its archive applies.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges'
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || fail "lintian found faults in $(basename "$deb")"
echo "$(basename "$deb"): lintian clean"
