#!/usr/bin/env bash
# Renders the window launcher under Xvfb and writes a PNG of the whole 1306 x 820 window; the
# PNG's path is the last line printed.
#
# By default the demo (scripts/demo.sh) publishes and serves its generated client, and the
# window starts in the demo player's folder as at a real start-up: its automatic update run goes
# first against the served tree, then the picture is taken. Dialogs that come up meanwhile are
# answered so that nothing waits for a user: questions with OK, the retry dialog with Cancel.
#
#   scripts/screenshot.sh          the demo's served tree (or, with SCREENSHOT_DEMO=0, a fresh
#                                  folder with the update held back and representative log lines)
#   scripts/screenshot.sh FOLDER   start in an existing launcher folder (the demo's hook uses this)
#
# Environment:
#   BUILD               build folder (default: build)
#   SCREENSHOT_OUT      PNG to write (default: $BUILD/screenshot/launcher.png)
#   SCREENSHOT_DEMO=0   no demo: a fresh folder, no update run, representative log lines
#   SCREENSHOT_SAMPLE_LOG=1  add representative log lines after the update run
set -euo pipefail

cd "$(dirname "$0")/.."
export BUILD=${BUILD:-build}
export SCREENSHOT_OUT=${SCREENSHOT_OUT:-$BUILD/screenshot/launcher.png}
TOOL=$BUILD/src/gui/launcher-screenshot

build() {
  if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DLAUNCHER_BUILD_GUI=ON >/dev/null
  fi
  local out
  if ! out=$(cmake --build "$BUILD" --target "$@" -j "${JOBS:-2}" 2>&1); then
    printf '%s\n' "$out" | grep -E 'error|FAILED' | head -n 20 >&2
    echo "screenshot: the build failed" >&2
    exit 1
  fi
}

# Runs the tool under Xvfb in launcher folder $1 with the tool's options after it; prints the
# PNG's path.
render() {
  local root=$1
  shift
  local out_dir
  mkdir -p "$(dirname "$SCREENSHOT_OUT")"
  out_dir=$(cd "$(dirname "$SCREENSHOT_OUT")" && pwd)
  local run
  run=$(mktemp -d)
  XDG_RUNTIME_DIR=$run xvfb-run -a -s "-screen 0 1600x1000x24" "$TOOL" \
    --root "$(cd "$root" && pwd)" --out "$out_dir/$(basename "$SCREENSHOT_OUT")" "$@" | tail -n 1
  rm -rf "$run"
}

sample_args=()
if [ "${SCREENSHOT_SAMPLE_LOG:-0}" = 1 ]; then sample_args=(--sample-log); fi

# Called with a launcher folder (by the demo's hook, or by hand): the update run goes first.
if [ $# -ge 1 ]; then
  [ -x "$TOOL" ] || build launcher-screenshot
  render "$1" "${sample_args[@]}"
  exit 0
fi

if [ "${SCREENSHOT_DEMO:-1}" = 1 ] && grep -q DEMO_PLAYER_HOOK scripts/demo.sh 2>/dev/null; then
  build launcher-screenshot pcktool launcher-publish
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! DEMO_PLAYER_HOOK="bash $PWD/scripts/screenshot.sh" bash scripts/demo.sh "$BUILD" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    exit 1
  fi
  grep -E '^launcher-screenshot: ' "$log" >&2 || true
  png=$(grep -E '\.png$' "$log" | tail -n 1)
  [ -n "$png" ] && [ -f "$png" ] || { tail -n 20 "$log" >&2; exit 1; }
  echo "$png"
  exit 0
fi

# No demo: a fresh folder with one (unreachable) server, the update held back, and
# representative log lines in its place.
build launcher-screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/launcher/element"
printf '[Options]\r\nVersion=57\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=http://127.0.0.1:9/\r\nUpdateServerName_1=Demo\r\n' \
  >"$work/launcher/launcher.ini"
render "$work/launcher" --no-update --sample-log
