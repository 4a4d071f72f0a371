#!/usr/bin/env bash
# tools/lint.sh BUILD: the style the repository declares, checked. clang-format (check only) over
# the C++ files, clang-tidy with .clang-tidy over the files BUILD's compile_commands.json names,
# and every shell script through shellcheck with .shellcheckrc. Each tool runs and shows what it
# found; the script fails if any found something.
set -u
cd "$(dirname "$0")/.." || exit 1
build=${1:-build}
jobs=${JOBS:-$(nproc)}

# Not formatted: the generated font and icon tables, and the layer check's fixtures, whose
# includes are each spelling the compiler takes, odd spacing included.
cpp=()
while IFS= read -r f; do cpp+=("$f"); done < <(
  git ls-files -- 'src/*.cpp' 'src/*.h' 'server/*.cpp' 'server/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.c' 'tools/*.cpp' |
    grep -v '^tests/layers/')

scripts=()
while IFS= read -r f; do
  case $f in
    third_party/*) ;;
    *.sh) scripts+=("$f") ;;
    *) [ -f "$f" ] && head -n1 "$f" | grep -qE '^#!.*[/ ](ba|da)?sh( |$)' && scripts+=("$f") ;;
  esac
done < <(git ls-files)

status=0
echo "clang-format: ${#cpp[@]} files"
clang-format --dry-run --Werror "${cpp[@]}" || status=1

echo "shellcheck: ${#scripts[@]} scripts"
shellcheck "${scripts[@]}" || status=1

if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy: no $build/compile_commands.json (configure the build first)"
  exit 1
fi
root=$(pwd)
headers="^$root/(src|server|tests|bench|fuzz|tools)/"
# The compile commands are GCC's, whose -Wconversion leaves signedness out; clang's takes it in.
extra=-extra-arg=-Wno-sign-conversion
echo "clang-tidy: the files of $build/compile_commands.json, $jobs at a time"
if command -v run-clang-tidy-14 >/dev/null; then
  run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "$extra" -header-filter="$headers" >"$build/clang-tidy.log" 2>&1
  tidy=$?
else
  python3 -c 'import json, sys; print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})))' \
    "$build/compile_commands.json" |
    xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet "$extra" --header-filter="$headers" \
      >"$build/clang-tidy.log" 2>&1
  tidy=$?
fi
if [ "$tidy" != 0 ]; then
  # Only the findings: the log also holds each command and the count of system headers' warnings.
  sed -r 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 '(warning|error): ' |
    grep -v '^clang-tidy\|^--$' | head -200
  echo "clang-tidy found the above (all of it in $build/clang-tidy.log)"
  status=1
fi
[ "$status" = 0 ] && echo "lint: clean"
exit "$status"
