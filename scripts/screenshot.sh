#!/usr/bin/env bash
# Renders the window launcher under Xvfb and writes a PNG of the whole 1306 x 820 window; the
# PNG's path is the last line printed.
#
# The window starts as at a real start-up in a launcher folder (launcher.ini, element/). Given an
# update server (SCREENSHOT_SERVER, e.g. a served demo tree) or a prepared folder
# (SCREENSHOT_ROOT), its automatic update run goes first, then the picture is taken; dialogs that
# come up meanwhile are answered with Cancel so that nothing waits for a user. Without either, the
# update run is held back and representative log lines stand in for it.
#
# Environment:
#   BUILD               build folder (default: build)
#   SCREENSHOT_OUT      PNG to write (default: $BUILD/screenshot/launcher.png)
#   SCREENSHOT_ROOT     an existing launcher folder to start in (default: a fresh one)
#   SCREENSHOT_SERVER   update server URL written into a fresh folder's launcher.ini
#   SCREENSHOT_VERSION  installed update number of a fresh folder (default: 1 with a server,
#                       57 for the representative lines)
#   SCREENSHOT_SAMPLE_LOG=1  add representative log lines (default: only without a server)
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${SCREENSHOT_OUT:-$BUILD/screenshot/launcher.png}
SERVER=${SCREENSHOT_SERVER:-}
if [ -n "$SERVER" ] || [ -n "${SCREENSHOT_ROOT:-}" ]; then
  RUN_UPDATE=1
  SAMPLE_LOG=${SCREENSHOT_SAMPLE_LOG:-0}
  VERSION=${SCREENSHOT_VERSION:-1}
else
  RUN_UPDATE=0
  SAMPLE_LOG=${SCREENSHOT_SAMPLE_LOG:-1}
  VERSION=${SCREENSHOT_VERSION:-57}
fi

build_tool() {
  if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DLAUNCHER_BUILD_GUI=ON >/dev/null
  fi
  cmake --build "$BUILD" --target launcher-screenshot -j "${JOBS:-2}" >/dev/null
}

# A launcher folder with one update server and an empty client.
make_launcher_folder() {
  local root=$1
  mkdir -p "$root/element"
  printf '[Options]\r\nVersion=%s\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=%s\r\nUpdateServerName_1=Demo\r\nCurrentServer=1\r\n' \
    "$VERSION" "${SERVER:-http://127.0.0.1:9/}" >"$root/launcher.ini"
}

build_tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=${SCREENSHOT_ROOT:-}
if [ -z "$root" ]; then
  root=$work/launcher
  make_launcher_folder "$root"
fi
mkdir -p "$(dirname "$OUT")"
args=(--root "$(cd "$root" && pwd)" --out "$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")")
if [ "$RUN_UPDATE" = 0 ]; then args+=(--no-update); fi
if [ "$SAMPLE_LOG" = 1 ]; then args+=(--sample-log); fi

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/run}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/src/gui/launcher-screenshot" "${args[@]}" | tail -n 1
