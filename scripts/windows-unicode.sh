#!/usr/bin/env bash
# The three command-line programs under Wine with Cyrillic and CJK arguments: archive paths and
# file names through pcktool.exe, client, server and player folders through launcher-publish.exe
# (release, status, serve) and launcher-cli.exe (--root, update, check). Every name must arrive
# whole: a program that reads the ANSI command line gets "?" for each of these characters.
# Usage: scripts/windows-unicode.sh WINDOWS_BUILD
set -euo pipefail

win=$(cd "${1:?usage: windows-unicode.sh WINDOWS_BUILD}" && pwd)
for exe in pcktool.exe launcher-publish.exe launcher-cli.exe; do
  [ -f "$win/$exe" ] || { echo "FAIL: no $win/$exe (build the Windows programs first)"; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the Unix arguments into the UTF-16 command line by the Unix locale's encoding; its
# ANSI code page for this locale is 1252, which has none of the letters below.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/windows-unicode.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
winpath() { winepath -w "$1" 2>/dev/null; }
# Runs a Windows program; its output without the console's carriage returns.
run() {
  local exe=$1
  shift
  wine "$win/$exe" "$@" 2>"$work/stderr" | tr -d '\r'
  local rc=${PIPESTATUS[0]}
  tr -d '\r' <"$work/stderr" >&2
  return "$rc"
}

key=00000000000000000000000000000000
publisher="$work/издатель 发布者"
server="$work/сервер 服务器"
player="$work/Игрок 玩家"
staging="$work/исходники 源"
mkdir -p "$publisher/element/данные" "$server" "$staging/карта" "$staging/图标"
printf 'мир: столица\n' >"$staging/карта/МИР.TXT"
printf '图标 one\n' >"$staging/图标/图标.txt"
printf 'пусто\n' >"$staging/ёж.txt"

echo "== arguments: the UTF-16 command line, whatever the ANSI code page"
# arguments_echo.exe has no manifest: its ANSI code page is 1252 here, as on a Western Windows.
if [ -f "$win/arguments_echo.exe" ]; then
  want=$'карта\\МИР.TXT\n图标 文件\nёж "в кавычках"'
  got=$(run arguments_echo.exe 'карта\МИР.TXT' '图标 文件' 'ёж "в кавычках"')
  if [ "$got" = "$want" ]; then ok "Cyrillic and CJK arguments arrive whole"; else fail "arguments arrived as: $got"; fi
else
  fail "no $win/arguments_echo.exe"
fi

echo "== pcktool.exe: create, add, list, cat, extract"
pck=$publisher/element/карта.pck
wpck=$(winpath "$pck")
run pcktool.exe create "$wpck" || fail "pcktool.exe create $pck"
# The source files are found by their names; the last is stored under another name.
run pcktool.exe add "$wpck" "$(winpath "$staging")" "карта\\МИР.TXT" "图标\\图标.txt" ёж.txt \
  --as "карта\\МИР.TXT" --as "图标\\图标.txt" --as "ещё\\ёжик.txt" >/dev/null ||
  fail "pcktool.exe add with Cyrillic and CJK file names"
listing=$(run pcktool.exe list "$wpck" || true)
for entry in 'карта\МИР.TXT' '图标\图标.txt' 'ещё\ёжик.txt'; do
  if grep -qF "$entry" <<<"$listing"; then ok "list shows $entry"; else fail "list lacks $entry: $listing"; fi
done
if [ "$(run pcktool.exe cat "$wpck" "карта\\МИР.TXT")" = 'мир: столица' ]; then
  ok "cat карта\\МИР.TXT"
else
  fail "pcktool.exe cat карта\\МИР.TXT"
fi
out="$work/выход 出口"
run pcktool.exe extract "$wpck" "$(winpath "$out")" >/dev/null || fail "pcktool.exe extract"
cmp -s "$out/карта/МИР.TXT" "$staging/карта/МИР.TXT" || fail "extracted карта/МИР.TXT differs"
cmp -s "$out/图标/图标.txt" "$staging/图标/图标.txt" || fail "extracted 图标/图标.txt differs"
cmp -s "$out/ещё/ёжик.txt" "$staging/ёж.txt" || fail "extracted ещё/ёжик.txt differs"

echo "== launcher-publish.exe: release, status and serve"
port=""
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 20000))
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || break
done
url=http://127.0.0.1:$port/
printf 'громкость=5\n' >"$publisher/element/данные/настройки.cfg"
run launcher-publish.exe release "$(winpath "$server")" --client "$(winpath "$publisher")" \
  --key $key --server "$url=Сервер" >/dev/null || fail "launcher-publish.exe release (update 1)"
cp -r "$publisher" "$player"
cat >"$player/launcher.ini" <<INI
[Options]
Version=1
GuildIconUrl=$url
[UpdateServers]
ServerCount=1
UpdateServerHost_1=$url
UpdateServerName_1=Сервер
INI
printf 'мир: столица, обновлена\n' >"$staging/карта/МИР.TXT"
run pcktool.exe add "$wpck" "$(winpath "$staging")" "карта\\МИР.TXT" >/dev/null ||
  fail "pcktool.exe add (update 2)"
mkdir -p "$publisher/element/новое 新"
printf 'новый файл\n' >"$publisher/element/новое 新/файл 文件.txt"
run launcher-publish.exe release "$(winpath "$server")" --client "$(winpath "$publisher")" \
  --key $key --server "$url=Сервер" >/dev/null || fail "launcher-publish.exe release (update 2)"
if ! run launcher-publish.exe --help | grep -q '^  status '; then
  echo "note: this launcher-publish.exe has no status command"
elif run launcher-publish.exe status "$(winpath "$server")" >"$work/status"; then
  ok "status of the server folder"
else
  fail "launcher-publish.exe status: $(cat "$work/status")"
fi

wine "$win/launcher-publish.exe" serve "$(winpath "$server")" --host 127.0.0.1 --port "$port" \
  >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then break; fi
  sleep 0.1
done

echo "== launcher-cli.exe: update and check in the player's folder"
run launcher-cli.exe --root "$(winpath "$player")" update --yes || fail "launcher-cli.exe update"
grep -q '^Version=2' "$player/launcher.ini" || fail "the player's client is not at update 2"
same() {
  cmp -s <(run pcktool.exe md5 "$(winpath "$player/element/карта.pck")") \
    <(run pcktool.exe md5 "$wpck") &&
    cmp -s "$player/element/новое 新/файл 文件.txt" "$publisher/element/новое 新/файл 文件.txt" &&
    cmp -s "$player/element/данные/настройки.cfg" "$publisher/element/данные/настройки.cfg"
}
if same; then ok "update: archive entries and files equal the publisher's"; else fail "update left the client unlike the publisher's"; fi
# A damaged file with a Cyrillic and CJK name is found and mended by the full check.
printf 'испорчен' >"$player/element/новое 新/файл 文件.txt"
run launcher-cli.exe --root "$(winpath "$player")" check --yes || fail "launcher-cli.exe check"
if same; then ok "check: the damaged file is mended"; else fail "check left the client unlike the publisher's"; fi
exit $status
