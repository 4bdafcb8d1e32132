#!/usr/bin/env bash
# A full check of a client of FILES files (default 10,000) by launcher-cli.exe under Wine, beside
# the Linux launcher-cli on the same client: 60% loose files under element/data, 40% entries of
# four archives, 1 to 16 KiB of text each, published by the Linux launcher-publish and served by
# it on loopback. The player's client equals the release, so the check reads and hashes
# everything and fetches only the lists. Prints the wall time of each run (the best of RUNS,
# default 2) and the Wine / Linux ratio; Wine's own start-up is in the Windows figure.
# Usage: scripts/windows-check-bench.sh LINUX_BUILD WINDOWS_BUILD [FILES] [RUNS]
set -euo pipefail

linux=$(cd "${1:?usage: windows-check-bench.sh LINUX_BUILD WINDOWS_BUILD [FILES] [RUNS]}" && pwd)
win=$(cd "${2:?usage: windows-check-bench.sh LINUX_BUILD WINDOWS_BUILD [FILES] [RUNS]}" && pwd)
files=${3:-10000}
runs=${4:-2}
pcktool=$linux/tools/pcktool/pcktool
publish=$linux/tools/publish/launcher-publish
cli=$linux/src/cli/launcher-cli
for tool in "$pcktool" "$publish" "$cli" "$win/launcher-cli.exe"; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
export WINEPREFIX=$win/wineprefix-bench WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
key=00000000000000000000000000000000
work=$win/check-bench
rm -rf "$work" && mkdir -p "$work/publisher/element/data" "$work/server" "$work/src"
cd "$work"

loose=$((files * 6 / 10))
packed=$((files - loose))
echo "bench: generating $loose loose files and $packed archive entries"
text() {  # path size salt
  mkdir -p "$(dirname "$1")"
  seq 1 $(($2 / 8 + 1)) | sed "s/^/$3 /" | head -c "$2" >"$1" || true
}
for i in $(seq 1 "$loose"); do
  text "publisher/element/data/d$((i % 50))/f$i.txt" $((1024 + (i * 7919) % 15360)) "loose $i"
done
for a in 1 2 3 4; do
  names=()
  for i in $(seq "$a" 4 "$packed"); do
    text "src/a$a/models/m$i.txt" $((1024 + (i * 104729) % 15360)) "entry $i"
    names+=("models/m$i.txt")
  done
  "$pcktool" create "publisher/element/pack$a.pck"
  # Entry names are the paths under src/a$a (models\m$i.txt).
  printf '%s\n' "${names[@]}" |
    (cd "src/a$a" && xargs -n 500 "$pcktool" add "$work/publisher/element/pack$a.pck" . >/dev/null)
done
port=""
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 20000))
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || break
done
url=http://127.0.0.1:$port/
echo "bench: publishing"
"$publish" release server --client publisher --key $key --server "$url=Bench" >publish.log
"$publish" serve server --host 127.0.0.1 --port "$port" >serve.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
cp -r publisher player
cat >player/launcher.ini <<INI
[Options]
Version=1
GuildIconUrl=$url
[UpdateServers]
ServerCount=1
UpdateServerHost_1=$url
UpdateServerName_1=Bench
INI
echo "bench: $(find player/element -type f | wc -l) files on disk, $(du -sm player/element | cut -f1) MB"

best() {  # command...; prints the best wall time in ms of $runs runs
  local b="" t s
  for _ in $(seq 1 "$runs"); do
    s=$(date +%s%N)
    "$@" >"$work/last.out" 2>&1 || { echo "bench: failed: $*" >&2; tail -5 "$work/last.out" >&2; exit 1; }
    t=$((($(date +%s%N) - s) / 1000000))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}
linux_ms=$(best "$cli" --root "$work/player" check --yes)
win_ms=$(best wine "$win/launcher-cli.exe" --root "Z:${work//\//\\}\\player" check --yes)
start_ms=$(best wine "$win/launcher-cli.exe" --help)
echo "bench: full check of $files files: Linux launcher-cli ${linux_ms} ms," \
  "launcher-cli.exe under Wine ${win_ms} ms (Wine start-up ${start_ms} ms)," \
  "ratio $(awk -v w="$win_ms" -v l="$linux_ms" 'BEGIN { printf "%.2f", w / l }')"
