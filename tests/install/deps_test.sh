#!/bin/sh
# deps_test.sh SOURCE_DIR: the set-up on a machine without apt-get, through the Makefile: it names
# what is missing and fails, goes on when nothing is, and without dpkg says what it takes as
# installed: for `make run` the game's packages alone, for `make test` the test tools too.
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A PATH of only these commands: no apt-get, and dpkg-query where the case says.
tools() {
  rm -rf "${work:?}/bin" && mkdir "$work/bin"
  for t in sh make grep id "$@"; do ln -s "$(command -v "$t")" "$work/bin/$t"; done
}
# make TARGET [VARIABLE=...] in the source, without apt-get; its output in $out, status in $status.
deps() {
  out=$(cd "$src" && env PATH="$work/bin" make --no-print-directory "$@" 2>&1)
  status=$?
}
has() { case $out in *"$1"*) return 0 ;; esac; return 1; }

tools dpkg-query
# coreutils and dpkg are essential: installed on every Debian machine.
deps deps PACKAGES="coreutils dpkg"
[ $status = 0 ] || fail "with nothing missing, the set-up ended with $status: $out"
deps deps PACKAGES="coreutils q2-no-such-package dpkg"
[ $status != 0 ] || fail "with a package missing and no apt-get, the set-up went on"
has "no apt-get" && has " q2-no-such-package" || fail "a missing package without apt-get: $out"
has coreutils && fail "a package that is there was named missing: $out"
has "not found" && fail "the set-up ran what is not there: $out"

tools
deps deps
[ $status = 0 ] || fail "without dpkg, the set-up ended with $status: $out"
has "libsdl2-dev" && has "libboost-dev" || fail "without dpkg, make run's set-up said: $out"
has "libgtest-dev" && fail "make run's set-up takes the test tools: $out"
deps test-deps
[ $status = 0 ] || fail "without dpkg, make test's set-up ended with $status: $out"
has "libsdl2-dev" && has "libgtest-dev" && has "xvfb" || fail "make test's set-up said: $out"

[ $failures = 0 ] && echo "the set-up without apt-get says what it needs"
exit $((failures > 0))
