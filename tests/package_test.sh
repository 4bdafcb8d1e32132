#!/usr/bin/env bash
# Installs the packages of BUILD/packages on this machine (apt-get, through sudo when not root),
# runs every installed program, updates the demo's client with the installed programs, and removes
# the packages again.
# Exit 0 when all of it worked.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PACKAGES=(ardeven-launcher ardeven-launcher-cli ardeven-pcktool ardeven-launcher-publish)
WORK=$(mktemp -d)
fail() { echo "package test: $*" >&2; exit 1; }

# As the setup script: apt-get through sudo when not root.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
for p in "${PACKAGES[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    # The test installs and removes the packages itself; it leaves a player's own install alone.
    echo "package test: skipped, $p is installed on this machine (remove it to run the test)" >&2
    exit 0
  fi
done
debs=()
for p in "${PACKAGES[@]}"; do
  deb=$(ls "$BUILD"/packages/"${p}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no package $p in $BUILD/packages (make package)"
  debs+=("$deb")
done

remove() { $SUDO apt-get -o DPkg::Lock::Timeout=600 remove -y --purge "${PACKAGES[@]}" >/dev/null 2>&1 || true; rm -rf "$WORK"; }
trap remove EXIT

echo "== Installing ${PACKAGES[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${debs[@]}" >"$WORK/apt.log" 2>&1 ||
  { cat "$WORK/apt.log" >&2; fail "apt-get install failed"; }

echo "== The installed programs start"
window=/usr/lib/ardeven-launcher/launcher
# Every library the window needs comes with the packages it depends on.
if ldd "$window" | grep -q "not found"; then fail "the window launcher misses libraries: $(ldd "$window" | grep 'not found')"; fi
programs=(launcher-cli pcktool launcher-publish)
# The window launcher reads no command line but --version: without it, it would open its window.
if grep -q -a -- "--version" "$window"; then programs+=("$window"); fi
for program in "${programs[@]}"; do
  [ -x "$(command -v "$program")" ] || fail "$program is not installed"
  # --version where the program has it, else its help.
  if ! out=$(QT_QPA_PLATFORM=offscreen "$program" --version 2>&1) || [ -z "$out" ]; then
    out=$("$program" --help 2>&1) || fail "$program --help failed: $out"
  fi
  echo "$program: $(printf '%s\n' "$out" | head -n 1)"
done
# The command of the window refuses a folder that holds no game client.
if env -u DISPLAY -u WAYLAND_DISPLAY ardeven-launcher "$WORK/nothing-here" 2>"$WORK/err"; then fail "ardeven-launcher took a folder without a client"; fi
grep -q "element" "$WORK/err" || fail "ardeven-launcher did not say why: $(cat "$WORK/err")"

echo "== The menu entry, its icon and the resign timer are in place"
[ -f /usr/share/applications/ardeven-launcher.desktop ] || fail "no menu entry"
grep -q '^Exec=ardeven-launcher$' /usr/share/applications/ardeven-launcher.desktop || fail "menu entry does not start ardeven-launcher"
ls /usr/share/icons/hicolor/*/apps/ardeven-launcher.png >/dev/null || fail "no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/ardeven-launcher.desktop
fi
for unit in launcher-publish-resign.service launcher-publish-resign.timer; do
  [ -f "/lib/systemd/system/$unit" ] || fail "no $unit"
done
grep -q '^ExecStart=/usr/bin/launcher-publish resign ' /lib/systemd/system/launcher-publish-resign.service ||
  fail "the resign service does not run launcher-publish resign"
grep -q '^SERVER_DIR=' /etc/default/launcher-publish || fail "no /etc/default/launcher-publish"

echo "== The demo's update with the installed programs"
cp -r "$ROOT/scripts" "$WORK/"
if ! DEMO_CLI=1 DEMO_PORT="${PACKAGE_TEST_PORT:-18491}" DEMO_PCKTOOL=/usr/bin/pcktool \
     DEMO_PUBLISH=/usr/bin/launcher-publish DEMO_LAUNCHER_CLI=/usr/bin/launcher-cli \
     bash "$WORK/scripts/demo.sh" "$WORK" >"$WORK/demo.log" 2>&1; then
  cat "$WORK/demo.log" >&2
  fail "the demo failed"
fi
grep -q "Обновления установлены." "$WORK/demo.log" || { cat "$WORK/demo.log" >&2; fail "the update was not installed"; }
grep -q "Проверка завершена" "$WORK/demo.log" || { cat "$WORK/demo.log" >&2; fail "the check did not complete"; }
[ "$(cat "$WORK/demo/player/element/data/options.cfg")" = "$(printf 'sound=on\nmusic=on')" ] ||
  fail "the player's client is not at update 2"

echo "== Removing the packages"
$SUDO apt-get -o DPkg::Lock::Timeout=600 remove -y --purge "${PACKAGES[@]}" >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; fail "apt-get remove failed"; }
for f in /usr/bin/launcher-cli /usr/bin/pcktool /usr/bin/launcher-publish /usr/bin/ardeven-launcher \
         /usr/lib/ardeven-launcher/launcher /usr/share/applications/ardeven-launcher.desktop \
         /lib/systemd/system/launcher-publish-resign.timer /etc/default/launcher-publish; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done
echo "Packages installed, used and removed"
