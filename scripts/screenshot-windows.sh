#!/usr/bin/env bash
# Renders the Windows window launcher (launcher.exe under Wine) and writes a PNG of the screen
# holding its window; the PNG's path is the last line printed.
#
# The demo (scripts/demo.sh) publishes and serves its generated client; launcher.exe starts in
# the demo player's folder as a player would start it, and its automatic update run goes first
# against the served tree. Questions that come up meanwhile are answered with Enter (their
# default, OK). Once launcher.ini says update 2 is installed and the log has settled, the screen
# is taken. Wine draws on a private Xvfb display with a compositing manager (xcompmgr): without
# one, the layered backdrop loses its per-pixel alpha.
#
# Usage: scripts/screenshot-windows.sh [LINUX_BUILD] [WINDOWS_BUILD]
# Environment: SCREENSHOT_OUT  PNG to write (default: WINDOWS_BUILD/screenshot/launcher.png)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# Called by the demo with the player's folder while the server runs.
if [ "${1:-}" = --player ]; then
  player=$2
  cp "$SHOT_WIN/launcher.exe" "$player/launcher.exe"
  wine "$player/launcher.exe" >"$SHOT_WORK/wine.log" 2>&1 &
  installed=0
  for _ in $(seq 1 600); do
    # Any question or message box is answered with its default button. Without a window
    # manager Wine takes the keyboard focus only from a click into the box.
    for w in $(xdotool search --name '^(Подтверждение|Ardeven Launcher)$' 2>/dev/null || true); do
      xdotool mousemove --window "$w" 5 5 click 1 key Return 2>/dev/null || true
    done
    if grep -aq '^Version=2' "$player/launcher.ini" 2>/dev/null; then
      installed=1
      break
    fi
    sleep 0.5
  done
  if [ "$installed" != 1 ]; then
    echo "screenshot-windows: the update did not finish" >&2
    tail -n 20 "$SHOT_WORK/wine.log" >&2
    wineserver -k || true
    exit 1
  fi
  # The run's last lines come after the version is written.
  sleep 4
  mkdir -p "$(dirname "$SHOT_OUT")"
  import -window root "$SHOT_OUT"
  wineserver -k || true
  echo "$SHOT_OUT"
  exit 0
fi

linux=$(cd "${1:-build}" && pwd)
win=$(cd "${2:-build-windows}" && pwd)
[ -f "$win/launcher.exe" ] || { echo "screenshot-windows: $win/launcher.exe missing (make windows)" >&2; exit 1; }
# A prefix of its own: a Wine server started without a display (the unit tests) cannot make
# windows for later programs.
export WINEPREFIX=$win/wineprefix-screenshot WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SHOT_WIN=$win
export SHOT_OUT=${SCREENSHOT_OUT:-$win/screenshot/launcher.png}
SHOT_WORK=$(mktemp -d)
export SHOT_WORK
export DEMO_PORT=${DEMO_PORT:-18682}

# A display of our own, with a compositing manager in it.
display=
for n in $(seq 120 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "screenshot-windows: no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1600x1000x24 +extension Composite -nolisten tcp >"$SHOT_WORK/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  [ -n "${xcomp:-}" ] && kill "$xcomp" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$SHOT_WORK"
}
trap cleanup EXIT
export DISPLAY=:$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xcompmgr >"$SHOT_WORK/xcompmgr.log" 2>&1 &
xcomp=$!
sleep 1

log=$SHOT_WORK/demo.log
if ! DEMO_PLAYER_HOOK="bash $root/scripts/screenshot-windows.sh --player" \
  bash "$root/scripts/demo.sh" "$linux" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  exit 1
fi
png=$(grep -E '\.png$' "$log" | tail -n 1)
[ -n "$png" ] && [ -f "$png" ] || { tail -n 30 "$log" >&2; exit 1; }
echo "$png"
