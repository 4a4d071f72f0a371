#!/usr/bin/env bash
# check_install.sh BUILD DEST APP_ID: what `cmake --install --strip` puts under DEST/usr is what a
# desktop and a package manager look for, and the installed files pass their checks together.
set -euo pipefail
build=$1 dest=$2 id=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$dest"
DESTDIR=$dest cmake --install "$build" --prefix /usr --strip >/dev/null
root=$dest/usr

[ -x "$root/bin/quorv2" ] || fail "no bin/quorv2"
if readelf -S "$root/bin/quorv2" | grep -q '\.symtab'; then fail "bin/quorv2 is not stripped"; fi
"$root/bin/quorv2" --version | grep -q '^quorv2 ' || fail "the installed binary does not run"

for size in 16 22 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/quorv2.png
  [ -f "$icon" ] || fail "no icon at ${size}x${size}"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  got=$(od -An -tu1 -j16 -N8 "$icon" |
        awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

[ -f "$root/share/man/man6/quorv2.6.gz" ] || fail "no manual page in man6"
zcat "$root/share/man/man6/quorv2.6.gz" | cmp -s - "$(dirname "$0")/../../data/quorv2.6" ||
  fail "the installed manual page is not data/quorv2.6"
for f in copyright changelog.gz; do
  [ -f "$root/share/doc/quorv2/$f" ] || fail "no share/doc/quorv2/$f"
done
[ ! -e "$root/share/lintian" ] || fail "the lintian overrides belong to the Debian package only"

desktop=$root/share/applications/$id.desktop
[ -f "$desktop" ] || fail "no desktop entry named after the component id $id"
grep -qx 'Exec=quorv2' "$desktop" || fail "the desktop entry does not start quorv2"
grep -qx 'Icon=quorv2' "$desktop" || fail "the desktop entry does not name the icon quorv2"
metainfo=$root/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo named after the component id $id"

# The metainfo, the desktop entry it launches and the icon, checked as one installed tree.
appstreamcli validate-tree --no-net "$dest" || fail "appstreamcli validate-tree"
echo "installed tree under $dest: ok"
