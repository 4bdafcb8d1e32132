#!/usr/bin/env bash
# Patches against whole copies: an update whose changed files differ in 1 % of their bytes (a
# LOOSE_MB loose file, an ENTRY_MB archive entry, a stripped executable), published with patches
# and with --delta-from 0, each installed by launcher-cli through nginx on loopback with the
# launcher's rate limit at RATE_KIB KiB/s. Reports the bytes nginx sent, the run's wall time,
# processor time and peak memory (maximum resident set), the publisher's time, and the sizes of
# `zstd -3 --long --patch-from` patches of the same pairs. Every client must end byte-exact.
#
#   bench/delta_update.sh BUILD            (LOOSE_MB=128 ENTRY_MB=32 RATE_KIB=9766 by default)
set -euo pipefail

BUILD=${1:-build}
LOOSE_MB=${LOOSE_MB:-128}
ENTRY_MB=${ENTRY_MB:-32}
RATE_KIB=${RATE_KIB:-9766}  # 10 MB/s
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/soak_lib.sh
. "$HERE/../scripts/soak_lib.sh"
soak_tools "$BUILD"
KEY=00000000000000000000000000000000

WORK=$BIN/delta-bench
rm -rf "$WORK"
mkdir -p "$WORK/pub/element/bin" "$WORK/pairs"
trap stop_nginx EXIT

# mixed FILE MB SEED: blocks of random bytes and of text (about half each), as game data mixes
# compressed textures with tables and scripts.
mixed() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
path, mb, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed)
words = [b"alpha ", b"beta ", b"gamma ", b"delta\n", b"model ", b"texture ", b"0.25 ", b"npc_"]
with open(path, "wb") as f:
    for _ in range(mb * 16):  # 64 KiB blocks
        if rnd.random() < 0.5:
            f.write(rnd.randbytes(65536))
        else:
            b = b"".join(rnd.choice(words) for _ in range(12000))
            f.write(b[:65536].ljust(65536, b" "))
PY
}

# edit FILE SEED: 1 % of the bytes rewritten in place, in runs of 64 spread over the file.
edit() {
  python3 - "$1" "$2" <<'PY'
import random, sys
path, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
data = bytearray(open(path, "rb").read())
for _ in range(len(data) // 100 // 64):
    at = rnd.randrange(len(data) - 64)
    data[at:at + 64] = rnd.randbytes(64)
open(path, "wb").write(data)
PY
}

publish() {  # server folder, extra arguments...
  local server=$1
  shift
  "$PUBLISH" release "$server" --client "$WORK/pub" --key "$KEY" --server "$URL=Local" "$@"
}

start_nginx "$WORK/srv" "$WORK/nginx"
mixed "$WORK/pub/element/bin/data.bin" "$LOOSE_MB" 1
mixed "$WORK/entry" "$ENTRY_MB" 2
strip -o "$WORK/pub/element/bin/game.exe" "$PCKTOOL"
"$PCKTOOL" create "$WORK/pub/element/models.pck" >/dev/null
"$PCKTOOL" add "$WORK/pub/element/models.pck" "$WORK" entry --as 'models\big.ski' >/dev/null
publish "$WORK/srv1" >/dev/null
cp -a "$WORK/srv1" "$WORK/srv0"
cp -a "$WORK/pub" "$WORK/player-at-1"
cat > "$WORK/player-at-1/launcher.ini" <<INI
[Options]
Version=1
GuildIconUrl=$URL
MaxDownloadRate=$RATE_KIB
[UpdateServers]
ServerCount=1
UpdateServerHost_1=$URL
UpdateServerName_1=Local
INI
for f in bin/data.bin bin/game.exe; do cp "$WORK/pub/element/$f" "$WORK/pairs/$(basename "$f").old"; done
cp "$WORK/entry" "$WORK/pairs/big.ski.old"
edit "$WORK/pub/element/bin/data.bin" 11
edit "$WORK/pub/element/bin/game.exe" 12
edit "$WORK/entry" 13
"$PCKTOOL" add "$WORK/pub/element/models.pck" "$WORK" entry --as 'models\big.ski' >/dev/null
for f in bin/data.bin bin/game.exe; do cp "$WORK/pub/element/$f" "$WORK/pairs/$(basename "$f").new"; done
cp "$WORK/entry" "$WORK/pairs/big.ski.new"

t0=$(now_ms)
publish "$WORK/srv0" --delta-from 0 >/dev/null
t1=$(now_ms)
publish "$WORK/srv1" >"$WORK/release.out"
t2=$(now_ms)
for tree in srv0 srv1; do
  mkdir -p "$WORK/$tree/klan"
  echo 0 > "$WORK/$tree/klan/f3"  # no guild icons published
done
echo "release: $((t1 - t0)) ms without patches, $((t2 - t1)) ms with them; $(tail -n 1 "$WORK/release.out")"

zsum=0
for pair in data.bin game.exe big.ski; do
  zstd -q -3 --long=27 --patch-from="$WORK/pairs/$pair.old" "$WORK/pairs/$pair.new" -o "$WORK/pairs/$pair.zst"
  z=$(stat -c %s "$WORK/pairs/$pair.zst")
  zsum=$((zsum + z))
  echo "zstd -3 --long --patch-from $pair: $z bytes"
done

# run TREE: one update of a fresh player client from TREE; prints bytes sent, time, peak memory.
run() {
  local tree=$1
  rm -rf "$WORK/player" "$WORK/srv"
  cp -a "$WORK/player-at-1" "$WORK/player"
  cp -a "$tree" "$WORK/srv"
  : > "$WORK/nginx/access.log"
  local start end
  start=$(now_ms)
  /usr/bin/time -f "%M %U %S" -o "$WORK/time.out" "$CLI" --root "$WORK/player" update --yes >"$WORK/run.out" 2>&1 ||
    { cat "$WORK/run.out"; exit 1; }
  end=$(now_ms)
  for f in bin/data.bin bin/game.exe; do
    cmp -s "$WORK/player/element/$f" "$WORK/pub/element/$f" || { echo "$f differs" >&2; exit 1; }
  done
  [ "$("$PCKTOOL" md5 "$WORK/player/element/models.pck" --key "$KEY")" = \
    "$("$PCKTOOL" md5 "$WORK/pub/element/models.pck" --key "$KEY")" ] || { echo "archive differs" >&2; exit 1; }
  local sent
  sent=$(awk '{ s += $2 } END { print s }' "$WORK/nginx/access.log")
  local kb user sys
  read -r kb user sys < "$WORK/time.out"
  echo "$sent $((end - start)) $kb $(python3 -c "print(round($user + $sys, 2))")"
}

read -r sent_p ms_p kb_p cpu_p < <(run "$WORK/srv1")
read -r sent_w ms_w kb_w cpu_w < <(run "$WORK/srv0")
echo "with patches:   $sent_p bytes sent, $ms_p ms ($cpu_p s of processor), peak $((kb_p / 1024)) MB"
echo "whole copies:   $sent_w bytes sent, $ms_w ms ($cpu_w s of processor), peak $((kb_w / 1024)) MB"
echo "zstd patches:   $zsum bytes; sent / (zstd + 64 KiB) = $(python3 -c "print(round($sent_p / ($zsum + 65536), 3))")"
echo "time with patches / whole copies = $(python3 -c "print(round($ms_p / $ms_w, 3))")"
