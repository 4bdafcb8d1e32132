#!/usr/bin/env bash
# End-to-end run of the Windows programs under Wine: the demo's two releases are published and
# served by the Linux programs on 127.0.0.1; launcher-cli.exe updates the player's client from
# update 1 to update 2 and checks it; on every archive it wrote, pcktool.exe's verify verdict and
# md5 listing must equal the Linux pcktool's, entry for entry.
# Usage: scripts/windows-e2e.sh [LINUX_BUILD] [WINDOWS_BUILD]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --player ]; then
  # Called by the demo with the player's folder while the server runs.
  player=$2
  win=$WIN_E2E_BUILD
  linux=$WIN_E2E_LINUX
  winpath() { winepath -w "$1" 2>/dev/null; }
  echo "== launcher-cli.exe update (Wine)"
  wine "$win/launcher-cli.exe" --root "$(winpath "$player")" update --yes
  echo "== launcher-cli.exe check (Wine)"
  wine "$win/launcher-cli.exe" --root "$(winpath "$player")" check --yes
  status=0
  key=00000000000000000000000000000000  # the demo's release key (demo.sh)
  for pck in "$player"/element/*.pck; do
    name=$(basename "$pck")
    # Both tools must reach the same verdict on what launcher-cli.exe wrote.
    win_ok=0 linux_ok=0
    wine "$win/pcktool.exe" verify "$(winpath "$pck")" --key $key >/dev/null 2>&1 || win_ok=$?
    "$linux/tools/pcktool/pcktool" verify "$pck" --key $key >/dev/null 2>&1 || linux_ok=$?
    if [ "$win_ok" != "$linux_ok" ]; then
      echo "FAIL: pcktool.exe verify ($win_ok) and pcktool verify ($linux_ok) differ on $name"
      status=1
    elif [ "$win_ok" != 0 ]; then
      echo "FAIL: $name fails verify with both tools"
      status=1
    fi
    if ! cmp -s <(wine "$win/pcktool.exe" md5 "$(winpath "$pck")" --key $key | tr -d '\r') \
      <("$linux/tools/pcktool/pcktool" md5 "$pck" --key $key); then
      echo "FAIL: pcktool.exe md5 and pcktool md5 differ on $name"
      status=1
    else
      echo "ok: $name: verify verdicts and md5 listings agree"
    fi
  done
  exit $status
fi

linux=$(cd "${1:-build}" && pwd)
win=$(cd "${2:-build-windows}" && pwd)
export WINEPREFIX=$win/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WIN_E2E_BUILD=$win WIN_E2E_LINUX=$linux
export DEMO_PORT=${DEMO_PORT:-18581}
DEMO_PLAYER_HOOK="bash $root/scripts/windows-e2e.sh --player" bash "$root/scripts/demo.sh" "$linux"
