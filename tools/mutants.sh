#!/bin/bash
# Makes each small fault listed in a mutants file, one at a time, builds, runs the tests named for
# it, and puts the source back: a fault the tests still pass with is a gap in the suite.
#
#   tools/mutants.sh [LIST] [FILTER]     LIST defaults to tools/mutants.txt; FILTER picks the
#                                        mutants whose id contains it
#
# A line of the list: ID | FILE | TEXT | REPLACEMENT | TESTS, where TEXT must occur exactly once
# in FILE, "\n" in TEXT and REPLACEMENT is a line break, and TESTS is a ctest -R pattern, or
# "web" for the page's tests in headless Chromium. Blank lines and lines starting with # are
# skipped. BUILD (default build), JOBS (default 4) as for make.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$root/tools/mutants.txt}
filter=${2:-}
build=${BUILD:-build}
jobs=${JOBS:-4}
cd "$root" || exit 1
log=$(mktemp -d)
backup=""
restore() {
  if [ -n "$backup" ]; then
    cp -p "$backup" "$file"
    touch "$file"
    backup=""
  fi
}
trap 'restore; exit 130' INT TERM

run_tests() {
  local tests=$1 out=$2
  if [ "$tests" = web ]; then
    $MAKE_WEB >"$out" 2>&1 || return 2
    (cd tests/web && Q2_SITE="$root/build-web" Q2_BINARY="$root/$build/quorv2" \
      timeout 900 node --test >>"$out" 2>&1)
  else
    (cd "$build" && timeout 900 ctest -j "$jobs" --timeout 240 -R "$tests" >"$out" 2>&1) || return 1
    grep -q "No tests were found" "$out" && return 3
    return 0
  fi
}
MAKE_WEB="make --no-print-directory web JOBS=$jobs"

killed=0 survived=0 broken=0 total=0
survivors=""
while IFS= read -r line; do
  [[ -z "${line// }" || "$line" == \#* ]] && continue
  IFS='|' read -r id file text replacement tests <<<"$line"
  id=$(echo "$id" | xargs) file=$(echo "$file" | xargs) tests=$(echo "$tests" | xargs)
  text=${text# } text=${text% } replacement=${replacement# } replacement=${replacement% }
  [ -n "$filter" ] && [[ "$id" != *"$filter"* ]] && continue
  total=$((total + 1))
  backup="$log/backup"
  cp -p "$file" "$backup"
  if ! python3 - "$file" "$text" "$replacement" <<'PY'
import sys
path, text, new = sys.argv[1], sys.argv[2].replace('\\n', '\n'), sys.argv[3].replace('\\n', '\n')
source = open(path).read()
if source.count(text) != 1:
    sys.exit(f"{path}: the text occurs {source.count(text)} times: {text!r}")
open(path, 'w').write(source.replace(text, new))
PY
  then
    echo "$id: cannot be made"; broken=$((broken + 1)); restore; continue
  fi
  if [ "$tests" != web ] && ! cmake --build "$build" -j "$jobs" >"$log/$id.build" 2>&1; then
    echo "$id: does not build"; broken=$((broken + 1)); restore; continue
  fi
  run_tests "$tests" "$log/$id.tests"
  result=$?
  restore
  case $result in
    0) echo "$id: SURVIVED ($tests)"; survived=$((survived + 1)); survivors="$survivors $id" ;;
    2) echo "$id: the page does not build"; broken=$((broken + 1)) ;;
    3) echo "$id: no tests match '$tests'"; broken=$((broken + 1)) ;;
    *) echo "$id: killed"; killed=$((killed + 1)) ;;
  esac
done <"$list"
cmake --build "$build" -j "$jobs" >/dev/null 2>&1
[ -n "$survivors" ] && echo "survivors:$survivors"
echo "killed $killed of $((killed + survived)) ($broken not made or not built); logs in $log"
