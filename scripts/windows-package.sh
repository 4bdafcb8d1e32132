#!/usr/bin/env bash
# Packs the Windows programs of a cross build into BUILD/launcher-windows-x64.zip, with a short
# text on where they go.
# Usage: scripts/windows-package.sh BUILD
set -euo pipefail

build=${1:?usage: windows-package.sh BUILD}
stage=$build/package/launcher-windows-x64
rm -rf "$build/package" && mkdir -p "$stage"
for exe in launcher.exe launcher-cli.exe pcktool.exe launcher-publish.exe; do
  [ -f "$build/$exe" ] && cp "$build/$exe" "$stage/"
done
cat >"$stage/README.txt" <<'TXT'
Ardeven Launcher for Windows (64-bit)

launcher.exe       the window launcher for players: updates the game at every start,
                   full check, guild icons, play
launcher-cli.exe   the launcher without a window: update, check, install FOLDER
                   (launcher-cli.exe --help)
pcktool.exe        inspect and maintain PCK archives (pcktool.exe --help)
launcher-publish.exe  for the service's operators: build and serve an update tree

Put launcher.exe (and launcher-cli.exe, if wanted) in the game's folder, beside the element\
folder and launcher.ini, and start it from there; launcher-cli.exe --root FOLDER names another
game folder. Each program is one self-contained file: nothing else needs installing.
TXT
sed -i 's/$/\r/' "$stage/README.txt"
(cd "$build/package" && zip -q -r -X ../launcher-windows-x64.zip launcher-windows-x64)
echo "$build/launcher-windows-x64.zip"
