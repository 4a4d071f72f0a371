#!/usr/bin/env bash
# check_manual.sh PAGE BINARY: the manual page formats without a warning and documents every
# option the program's --help lists.
set -uo pipefail
page=$1 binary=$2
status=0
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  status=1
fi
for option in $("$binary" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
  # In roff a dash is written \-.
  if ! grep -qF -- "${option//-/\\-}" "$page"; then
    echo "$page does not document $option"
    status=1
  fi
done
[ $status = 0 ] && echo "$page: formats cleanly and documents every option of --help"
exit $status
