#!/usr/bin/env bash
# Installs what the Windows cross build needs from Debian's packages: the mingw-w64 toolchain,
# zlib for mingw, Wine to run the tests, GoogleTest's sources, the tools that build the other
# libraries from their Debian source packages, osslsigncode to sign the programs, and an X server
# with a compositing manager for the window launcher's tests and screenshot. Also adds deb-src
# entries for the machine's own suites so `apt-get source` works. Safe to run again: it installs
# only what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 googletest
  dpkg-dev perl make cmake ninja-build zip
  xvfb xauth xcompmgr xdotool imagemagick osslsigncode
)

# deb-src for the same mirror as the deb entries; the security suite's sources are not needed
# (and not always to be had), so only the main and updates suites.
src_list=/etc/apt/sources.list.d/launcher-windows-src.sources
added_src=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
  ! grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  $SUDO tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  added_src=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ "$added_src" -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
