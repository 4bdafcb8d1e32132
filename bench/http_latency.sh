#!/usr/bin/env bash
# Builds and runs the HTTP benchmark through the delaying loopback proxy (bench/http_latency.md).
# Installs Debian's aria2 first when it is missing. Arguments go to http_latency_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v aria2c >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends aria2
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_GUI=OFF \
  -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_BENCH=ON >/dev/null
ninja -C build-bench http_latency_bench delay_proxy >/dev/null
exec build-bench/bench/http_latency_bench "$@"
