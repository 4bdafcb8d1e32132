#!/usr/bin/env bash
# End-to-end run of the Windows programs under Wine: the demo's two releases are published and
# served by the Linux programs on 127.0.0.1; launcher-cli.exe updates the player's client from
# update 1 to update 2 and checks it; on every archive it wrote, pcktool.exe's verify verdict and
# md5 listing must equal the Linux pcktool's, entry for entry, and the listing the publisher's.
# Usage: scripts/windows-e2e.sh [LINUX_BUILD] [WINDOWS_BUILD]
# Exits 77 (skipped, with the reason) when the Linux build has no programs to serve with.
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
  echo "== --version of every program (Wine)"
  for prog in launcher-cli pcktool launcher-publish launcher; do
    [ -f "$win/$prog.exe" ] || continue
    line=$(wine "$win/$prog.exe" --version 2>/dev/null | tr -d '\r' | head -n 1)
    if [[ $line =~ ^$prog\ [0-9]+\.[0-9]+\.[0-9]+\ \(launcher\ build\ [0-9]+\)$ ]]; then
      echo "ok: $line"
    else
      echo "FAIL: $prog.exe --version printed \"$line\""
      status=1
    fi
  done
  if ! grep -q '^Version=2' "$player/launcher.ini"; then
    echo "FAIL: the client is not at update 2 after launcher-cli.exe update"
    status=1
  fi
  key=00000000000000000000000000000000  # the demo's release key (demo.sh)
  for pck in "$player"/element/*.pck; do
    name=$(basename "$pck")
    published=$player/../publisher/element/$name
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
    elif [ ! -f "$published" ]; then
      # The guild icons' archive is the launcher's own: nothing to compare it with.
      echo "ok: $name: verify verdicts and md5 listings agree (not a published archive)"
    elif ! cmp -s <("$linux/tools/pcktool/pcktool" md5 "$pck" --key $key) \
      <("$linux/tools/pcktool/pcktool" md5 "$published" --key $key); then
      echo "FAIL: $name differs from the publisher's"
      status=1
    else
      echo "ok: $name: verify verdicts and md5 listings agree, entries equal the publisher's"
    fi
  done
  exit $status
fi

linux=$(cd "${1:-build}" 2>/dev/null && pwd) || linux=${1:-build}
win=$(cd "${2:-build-windows}" && pwd)
for tool in tools/pcktool/pcktool tools/publish/launcher-publish; do
  if [ ! -x "$linux/$tool" ]; then
    echo "skipped: no Linux $tool in $linux (build it first: make build)"
    exit 77
  fi
done
export WINEPREFIX=$win/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WIN_E2E_BUILD=$win WIN_E2E_LINUX=$linux
# A port nothing listens on, so that two runs on one machine do not meet.
if [ -z "${DEMO_PORT:-}" ]; then
  for _ in $(seq 1 20); do
    DEMO_PORT=$((20000 + RANDOM % 20000))
    (exec 3<>/dev/tcp/127.0.0.1/$DEMO_PORT) 2>/dev/null || break
  done
fi
export DEMO_PORT
DEMO_PLAYER_HOOK="bash $root/scripts/windows-e2e.sh --player" bash "$root/scripts/demo.sh" "$linux"
