#!/usr/bin/env bash
# The Windows pcktool under Wine against the Linux pcktool, on the same archive in one run:
#
#   bench/wine_md5_bench.sh [LINUX_BUILD] [WINDOWS_BUILD] [--size-mb N] [--runs R] [--dir PARENT]
#
# Builds (once; kept in PARENT/wine-md5-bench, default LINUX_BUILD) an archive of about N MB
# (default 512) expanded, of mixed entries from 1 KiB to 16 MiB: text-like (about 3:1 in zlib),
# random (stored as they are) and very repetitive. Then times `pcktool md5` and
# `wine pcktool.exe md5` on it, the best of R runs (default 3) each with the archive in the page
# cache, checks that both print the same lines, and prints the ratio Wine / Linux. Wine's own
# start-up (`wine pcktool.exe --help`) is timed too: it is part of the ratio, as a player's
# Windows would not pay it. Both builds must be Release-like for a fair figure (make windows
# builds Release; build the Linux pcktool with -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo).
set -euo pipefail

linux=${1:-build}
win=${2:-build-windows}
shift $(($# < 2 ? $# : 2))
size_mb=512 runs=3 parent=$linux
while [ $# -gt 0 ]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
linux=$(cd "$linux" && pwd)
win=$(cd "$win" && pwd)
pcktool=$linux/tools/pcktool/pcktool
pcktool_exe=$win/pcktool.exe
for f in "$pcktool" "$pcktool_exe"; do
  [ -f "$f" ] || { echo "missing $f (make build / make windows)" >&2; exit 1; }
done
export WINEPREFIX=$win/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mkdir -p "$parent/wine-md5-bench" && cd "$parent/wine-md5-bench" && pwd)
pck=$work/bench-$size_mb.pck
if [ ! -f "$pck.done" ]; then
  echo "Building a $size_mb MB archive in $work"
  rm -rf "$work/files" "$pck" "${pck%.pck}.pkx"
  mkdir -p "$work/files"
  "$pcktool" create "$pck"
  total=0 i=0
  while [ $total -lt $((size_mb * 1048576)) ]; do
    # Sizes cycle through 1 KiB .. 16 MiB; kinds through text, random, repetitive, shifted on
    # each round of sizes so that every size comes in every kind.
    size=$((1024 << (i % 15)))
    case $(((i + i / 15) % 3)) in
      0) (seq 1 $((size / 6 + 1)) | sed 's/^/line /' | head -c $size >"$work/files/f$i") || true ;;
      1) head -c $size /dev/urandom >"$work/files/f$i" ;;
      2) head -c $size /dev/zero | tr '\0' 'R' >"$work/files/f$i" ;;
    esac
    total=$((total + size))
    i=$((i + 1))
  done
  # In batches, so that no command line grows too long.
  (cd "$work/files" && ls | xargs -n 200 "$pcktool" add "$pck" . >/dev/null)
  rm -rf "$work/files"
  touch "$pck.done"
fi

now() { date +%s.%N; }
best() {  # best of $runs runs of "$@", in seconds
  local b="" s e t
  for _ in $(seq 1 "$runs"); do
    s=$(now)
    "$@" >/dev/null
    e=$(now)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  printf '%.3f' "$b"
}

winpck=$(winepath -w "$pck" 2>/dev/null)
wine "$pcktool_exe" --help >/dev/null 2>&1 || true  # the prefix exists before any timing
cat "$pck" ${pck%.pck}.pkx >/dev/null 2>&1 || true   # the archive is in the page cache
if ! cmp -s <("$pcktool" md5 "$pck") <(wine "$pcktool_exe" md5 "$winpck" | tr -d '\r'); then
  echo "FAIL: pcktool md5 and pcktool.exe md5 print different lines" >&2
  exit 1
fi
entries=$("$pcktool" md5 "$pck" | wc -l)
stored=$(du -m "$pck" | cut -f1)
t_linux=$(best "$pcktool" md5 "$pck")
t_wine=$(best wine "$pcktool_exe" md5 "$winpck")
t_start=$(best wine "$pcktool_exe" --help)
echo "archive: $entries entries, $size_mb MB expanded, $stored MB stored; best of $runs runs"
echo "pcktool md5 (Linux):          $t_linux s"
echo "wine pcktool.exe md5:         $t_wine s"
echo "wine pcktool.exe --help:      $t_start s (Wine's start-up)"
awk -v w="$t_wine" -v l="$t_linux" -v s="$t_start" \
  'BEGIN { printf "ratio Wine / Linux:           %.2f (%.2f without the start-up)\n", w / l, (w - s) / l }'
