#!/bin/bash
# Makes each small fault listed in a mutants file, one at a time, builds what its tests need, runs
# them, and puts the source back: a fault the tests still pass with is a gap in the suite.
#
#   tools/mutants.sh [LIST [FILTER]]   LIST: default tools/mutants.txt; FILTER: only the mutants
#                                      whose id contains it
#
# A line of the list:  ID :: FILE :: TEXT :: REPLACEMENT :: TESTS :: TARGETS
#   TEXT must occur exactly once in FILE; <NL> in TEXT and REPLACEMENT is a line break.
#   TESTS is a ctest -R pattern, or "web" for the page's tests in headless Chromium.
#   TARGETS are the build targets the tests need (default: everything).
# Blank lines and lines starting with # are skipped.
#
# With SINCE=COMMIT each mutant is run twice on one build: against the tests as they were at that
# commit (test files added since are left out, window_e2e.sh is taken from then), and, when those
# let it through, against the tests added since. Both kill rates are reported.
# BUILD (default build), JOBS (default 4).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$root/tools/mutants.txt}
filter=${2:-}
build=${BUILD:-build}
jobs=${JOBS:-4}
since=${SINCE:-}
cd "$root" || exit 1
log=$(mktemp -d /tmp/q2mutants.XXXXXX)
file="" backup=""
restore() {
  if [ -n "$backup" ]; then
    cp -p "$backup" "$file"
    touch "$file"
    backup=""
  fi
}
trap 'restore; exit 130' INT TERM

# The gtest suites of the test files added since SINCE, and the page's test files then and now.
new_suites="" old_web="" new_web=""
if [ -n "$since" ]; then
  mapfile -t added < <(git diff --name-only --diff-filter=A "$since" -- tests)
  for f in "${added[@]}"; do
    case $f in
      *.cpp) new_suites+=$(sed -n 's/^TEST\(_F\|_P\)\?(\([A-Za-z0-9_]*\),.*/\2/p' "$f" | sort -u |
                           sed 's/^/|^/; s/$/\\./' | tr -d '\n') ;;
      tests/web/*.test.mjs) new_web+=" ${f#tests/web/}" ;;
    esac
  done
  new_suites=${new_suites#|}
  for f in tests/web/*.test.mjs; do
    [[ " $new_web " == *" ${f#tests/web/} "* ]] || old_web+=" ${f#tests/web/}"
  done
  git show "$since:tests/window/window_e2e.sh" >"$log/window_e2e_then.sh" && chmod +x "$log/window_e2e_then.sh"
fi

# Runs the tests of one phase (all, old, new); status 0: all passed, 1: some failed, 3: none ran.
run_phase() {
  local tests=$1 phase=$2 out=$3
  if [ "$tests" = web ]; then
    local files=""
    [ "$phase" = old ] && files=$old_web
    [ "$phase" = new ] && files=$new_web
    [ "$phase" != all ] && [ -z "${files// }" ] && return 3
    # shellcheck disable=SC2086 # a list of test files
    (cd tests/web && Q2_SITE="$root/build-web" Q2_BINARY="$root/$build/quorv2" \
      timeout 900 node --test $files >"$out" 2>&1)
    return $?
  fi
  local args=(-R "$tests")
  case $phase in
    old) args+=(-E "${new_suites:+$new_suites|}^window_end_to_end\$") ;;
    new) args=(-R "${new_suites:-^\$nothing}") ;;
  esac
  local ran=0 failed=0
  if [ "$phase" = new ]; then
    # Only the new tests that the line names, or all new ones of its area (gtest suite names).
    (cd "$build" && timeout 900 ctest -j "$jobs" --timeout 240 -R "$tests" -N) |
      sed -n 's/.*Test *#[0-9]*: //p' >"$out.names"
    local pattern=""
    while read -r name; do
      [[ "$name" =~ ${new_suites:-^$} ]] && pattern+="|^${name//./\\.}\$"
    done <"$out.names"
    pattern=${pattern#|}
    if [ -n "$pattern" ]; then
      ran=1
      (cd "$build" && timeout 900 ctest -j "$jobs" --timeout 240 -R "$pattern" >"$out" 2>&1) || failed=1
    fi
    if [[ "window_end_to_end" =~ $tests ]] && [ -n "$since" ]; then
      ran=1
      (cd "$build" && timeout 300 ctest --timeout 240 -R '^window_end_to_end$' >>"$out" 2>&1) || failed=1
    fi
  else
    (cd "$build" && timeout 900 ctest -j "$jobs" --timeout 240 "${args[@]}" >"$out" 2>&1) || failed=1
    grep -q "No tests were found" "$out" || ran=1
    if [ "$phase" = old ] && [[ "window_end_to_end" =~ $tests ]]; then
      ran=1
      timeout 300 "$log/window_e2e_then.sh" "$build/quorv2" >>"$out" 2>&1 || failed=1
    fi
  fi
  [ "$ran" = 0 ] && return 3
  return $failed
}

total=0 broken=0 killed_old=0 killed=0
survivors="" new_kills=""
while IFS= read -r line; do
  [[ -z "${line// }" || "$line" == \#* ]] && continue
  mapfile -t f < <(python3 -c 'import sys; [print(x.strip()) for x in sys.argv[1].split(" :: ")]' "$line")
  id=${f[0]} file=${f[1]} text=${f[2]} replacement=${f[3]:-} tests=${f[4]:-} targets=${f[5]:-}
  [ -n "$filter" ] && [[ "$id" != *"$filter"* ]] && continue
  backup="$log/backup"
  cp -p "$file" "$backup"
  if ! python3 - "$file" "$text" "$replacement" <<'PY'
import sys
path, text, new = sys.argv[1], sys.argv[2].replace('<NL>', '\n'), sys.argv[3].replace('<NL>', '\n')
source = open(path).read()
if source.count(text) != 1:
    sys.exit(f"{path}: the text occurs {source.count(text)} times: {text!r}")
open(path, 'w').write(source.replace(text, new))
PY
  then
    echo "$id: cannot be made"; broken=$((broken + 1)); restore; continue
  fi
  built=true
  if [ "$tests" = web ]; then
    make --no-print-directory web JOBS="$jobs" >"$log/$id.build" 2>&1 || built=false
  else
    cmake --build "$build" -j "$jobs" ${targets:+--target $targets} >"$log/$id.build" 2>&1 ||
      built=false
  fi
  if ! $built; then
    echo "$id: does not build"; broken=$((broken + 1)); restore; continue
  fi
  total=$((total + 1))
  if [ -n "$since" ]; then
    run_phase "$tests" old "$log/$id.old"; old=$?
    if [ "$old" = 1 ]; then
      result="killed by the old tests"; killed_old=$((killed_old + 1)); killed=$((killed + 1))
    else
      run_phase "$tests" new "$log/$id.new"; new=$?
      if [ "$new" = 1 ]; then
        result="killed by the new tests only"; killed=$((killed + 1)); new_kills+=" $id"
      else
        result="SURVIVED"; survivors+=" $id"
      fi
    fi
  else
    run_phase "$tests" all "$log/$id.tests"
    case $? in
      1) result="killed"; killed=$((killed + 1)) ;;
      3) result="no tests match '$tests'"; total=$((total - 1)); broken=$((broken + 1)) ;;
      *) result="SURVIVED"; survivors+=" $id" ;;
    esac
  fi
  restore
  echo "$id: $result"
done <"$list"
# Leave the builds as the sources are.
cmake --build "$build" -j "$jobs" >/dev/null 2>&1
grep -q ' :: web$' "$list" && make --no-print-directory web JOBS="$jobs" >/dev/null 2>&1
echo
[ -n "$new_kills" ] && echo "killed only by the tests added since $since:$new_kills"
[ -n "$survivors" ] && echo "survivors:$survivors"
[ -n "$since" ] && echo "tests as at $since: killed $killed_old of $total"
echo "killed $killed of $total ($broken could not be made or built); logs in $log"
