#!/usr/bin/env bash
# Installs what the project needs from Debian's packages. Safe to run again: it installs only
# what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format pkg-config make
  qt6-base-dev libcurl4-openssl-dev zlib1g-dev libdeflate-dev libzstd-dev libssl-dev libicu-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  nginx python3 xvfb xauth fonts-dejavu-core curl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
