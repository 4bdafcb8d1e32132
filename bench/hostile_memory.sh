#!/bin/sh
# Peak memory of `launcher-cli update --yes` against a server that answers every client file with
# FAULT (endless by default: a 200 body that never ends; see hostile_server.py).
#
#   bench/hostile_memory.sh BUILDDIR [FAULT] [FILES]
set -eu
build=$1
fault=${2:-endless}
files=${3:-8}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=; trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
publish=$build/tools/publish/launcher-publish  # LIMIT=seconds ends a run that would not end
port=$((20000 + $$ % 20000))
mkdir -p "$work/pub/element/data" "$work/srv"
i=0
while [ $i -lt "$files" ]; do echo "first $i" > "$work/pub/element/data/f$i.bin"; i=$((i + 1)); done
"$publish" release "$work/srv" --client "$work/pub" --key 00000000000000000000000000000000 \
  --server "http://127.0.0.1:$port/=Local" > /dev/null
cp -r "$work/pub" "$work/player"
printf '[Options]\r\nVersion=1\r\nGuildIconUrl=http://127.0.0.1:%s/\r\nDownloads=6\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=http://127.0.0.1:%s/\r\nUpdateServerName_1=Local\r\n' \
  "$port" "$port" > "$work/player/launcher.ini"
i=0
while [ $i -lt "$files" ]; do echo "second $i" > "$work/pub/element/data/f$i.bin"; i=$((i + 1)); done
"$publish" release "$work/srv" --client "$work/pub" --key 00000000000000000000000000000000 \
  --server "http://127.0.0.1:$port/=Local" > /dev/null
mkdir -p "$work/srv/klan" && echo 0 > "$work/srv/klan/getfile.php"
python3 "$here/hostile_server.py" "$work/srv" "$port" "$fault" &
server=$!
sleep 1
/usr/bin/time -v timeout "${LIMIT:-0}" "$build/src/cli/launcher-cli" --root "$work/player" update --yes \
  > "$work/out.txt" 2> "$work/time.txt" || true
tail -5 "$work/out.txt"
grep -E "Maximum resident|Elapsed" "$work/time.txt"
