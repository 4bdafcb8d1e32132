#!/bin/sh
# Peak memory of a run fed a list as large as the bounds allow: `update` (update2.list replaced)
# or `check` (md5files.list replaced) against hostile_server.py. The list holds LINES lines, each
# a random name of NAMELEN bytes (97 unless told) and a value that is no MD5, so that the engine
# skips each line quickly (and counts it failed); 507,904 such lines are a 41 MiB file of 128 MiB
# UTF-16 text, within every bound of the transfer and of the text.
#
#   [NAMELEN=bytes] bench/hostile_list.sh BUILDDIR [update|check] [LINES]
set -eu
build=$1
command=${2:-update}
lines=${3:-507904}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=; trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
publish=$build/tools/publish/launcher-publish
key=00000000000000000000000000000000
port=$((20000 + $$ % 20000))
mkdir -p "$work/pub/element/data" "$work/srv"
echo first > "$work/pub/element/data/f.bin"
"$publish" release "$work/srv" --client "$work/pub" --key $key \
  --server "http://127.0.0.1:$port/=Local" > /dev/null
cp -r "$work/pub" "$work/player"
printf '[Options]\r\nVersion=1\r\nGuildIconUrl=http://127.0.0.1:%s/\r\nDownloads=6\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=http://127.0.0.1:%s/\r\nUpdateServerName_1=Local\r\n' \
  "$port" "$port" > "$work/player/launcher.ini"
echo second > "$work/pub/element/data/f.bin"
"$publish" release "$work/srv" --client "$work/pub" --key $key \
  --server "http://127.0.0.1:$port/=Local" > /dev/null
mkdir -p "$work/srv/klan" && echo 0 > "$work/srv/klan/getfile.php"
python3 - "$lines" "${NAMELEN:-97}" > "$work/list.txt" <<'PY'
import os, sys
n, length = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
for i in range(n):
    r = os.urandom((length + 32) // 2 + 1).hex()
    name = "data\\%s_%07d.bin" % (r[:length - 17], i)
    out.write("%s=%s\n" % (name, r[-32:]))
PY
target=update2.list
[ "$command" = check ] && target=md5files.list
"$publish" list-encrypt "$work/list.txt" "$work/srv/$target" --key $key
rm "$work/list.txt"
echo "$target: $(stat -c %s "$work/srv/$target") bytes, $lines lines"
python3 "$here/hostile_server.py" "$work/srv" "$port" endless404 &
server=$!
sleep 1
/usr/bin/time -v timeout "${LIMIT:-0}" "$build/src/cli/launcher-cli" --root "$work/player" "$command" --yes \
  > "$work/out.txt" 2> "$work/time.txt" || true
grep -v "контрольная сумма" "$work/out.txt" | tail -4
grep -E "Maximum resident|Elapsed" "$work/time.txt"
