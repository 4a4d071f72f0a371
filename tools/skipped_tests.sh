#!/bin/sh
# skipped_tests.sh JUNIT.xml...: what ctest's runs (written with --output-junit) left out, and
# why: the tests it skipped, and the cases a passing test skipped and printed as "skipped: WHY".
# A test that needs root says so in its reason; as another user those come first, under their
# own heading, so that nobody takes a green suite for a whole one.
for f in "$@"; do
  [ -f "$f" ] || { echo "skipped_tests.sh: no $f" >&2; exit 2; }
done
awk -v root="$([ "$(id -u)" = 0 ] && echo 1)" '
function unescape(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
  gsub(/&amp;/, "\\&", s)
  return s
}
# The reasons of each test, split by whether root would have run them.
function note(name, why,    key) {
  key = (!root && why ~ /root/) SUBSEP name
  if (!(key in whys)) { keys[++count] = key; whys[key] = why }
  else if (index("; " whys[key] "; ", "; " why "; ") == 0) whys[key] = whys[key] "; " why
}
/<testcase / {
  match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
  skipped = $0 ~ /status="notrun"/; why = ""; fallback = ""; afterSkip = 0
}
/<skipped message=/ { match($0, /message="[^"]*"/); fallback = substr($0, RSTART + 9, RLENGTH - 10) }
/<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
out {
  line = unescape($0); sub(/<\/system-out>.*/, "", line)
  if (skipped && why == "") {
    if (afterSkip) why = line
    else if (line ~ /^SKIP: /) why = substr(line, 7)
    afterSkip = line ~ /: Skipped$/
  }
  if (!skipped && line ~ /^skipped: /) note(name " in part", substr(line, 10))
}
/<\/system-out>/ { out = 0 }
/<\/testcase>/ { if (skipped) note(name, why != "" ? why : fallback) }
# Tests skipped for the same reasons share a line.
END {
  for (i = 1; i <= count; i++) {
    split(keys[i], part, SUBSEP); group = part[1] SUBSEP whys[keys[i]]
    if (!(group in members)) { groups[++groupCount] = group; members[group] = part[2] }
    else members[group] = members[group] ", " part[2]
  }
  for (i = 1; i <= groupCount; i++) {
    split(groups[i], part, SUBSEP)
    line = "  " members[groups[i]] ": " part[2] "\n"
    if (part[1]) rootList = rootList line; else otherList = otherList line
  }
  if (rootList != "") printf "Skipped for want of root (they run when the suite runs as root):\n%s", rootList
  if (otherList != "") printf "Skipped:\n%s", otherList
  if (groupCount == 0) print "No test skipped anything."
}' "$@"
