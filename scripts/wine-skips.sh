#!/usr/bin/env bash
# Lists the test cases that skipped themselves in the last CTest run of a Windows build (one CTest
# entry per test binary hides them), each with the reason it gave.
# Usage: scripts/wine-skips.sh WINDOWS_BUILD
set -euo pipefail
log=${1:?usage: wine-skips.sh WINDOWS_BUILD}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  { sub(/\r$/, "") }
  /: Skipped$/ { getline reason; sub(/\r$/, "", reason); next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { skipped[++n] = $4 ": " reason; reason = "" }
  END {
    if (n == 0) exit
    print "Skipped under Wine (" n "):"
    for (i = 1; i <= n; i++) print "  " skipped[i]
  }' "$log"
