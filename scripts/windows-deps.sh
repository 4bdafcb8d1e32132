#!/usr/bin/env bash
# Builds the static mingw-w64 libraries the Windows programs need and Debian does not ship for
# mingw (libcrypto, libcurl with Schannel, libpng) plus GoogleTest and cpp-httplib for the tests, from Debian's source packages.
# Each library goes to CACHE/<package>-<version>/, so a later run reuses what is built and a new
# Debian version is built beside the old one. Prints nothing but progress; writes
# CACHE/windows-deps.cmake, an initial-cache script for `cmake -C`.
#
# Usage: scripts/windows-deps.sh [CACHE]   (default: build-windows-deps/ in the repository)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=$(mkdir -p "${1:-$root/build-windows-deps}" && cd "${1:-$root/build-windows-deps}" && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
zlib_a=/usr/$triple/lib/libz.a
zlib_inc=/usr/$triple/include

[ -f "$zlib_a" ] || { echo "windows-deps: $zlib_a missing; run scripts/setup-windows.sh" >&2; exit 1; }

# Version of the source package apt-get source would fetch, e.g. 3.0.20-1~deb12u2.
src_version() {
  apt-get source --print-uris "$1" 2>/dev/null | grep -o "[^/_']*_[^_']*\.dsc'" | head -n1 |
    sed -e "s/^[^_]*_//" -e "s/\.dsc'$//" -e 's/%7e/~/g' -e 's/%2b/+/g'
}

# fetch PKG VERSION: unpacks the Debian source (patches applied) and prints its folder.
fetch() {
  local pkg=$1 ver=$2 dir=$cache/src/$1-$2
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -q "$pkg=$ver" >fetch.log 2>&1) ||
      { cat "$dir/fetch.log" >&2; exit 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_cross() {
  cmake -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-O2" -DCMAKE_CXX_FLAGS="-O2" "$@" >/dev/null
}

build_openssl() {
  local src=$1 prefix=$2
  (
    cd "$src"
    # The configuration folder is the usual Windows one, not a path of this machine.
    ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$triple- \
      --prefix="$prefix" --libdir=lib --openssldir="C:/Program Files/Common Files/SSL" \
      >../configure.log 2>&1 &&
      make -j"$jobs" build_libs >../build.log 2>&1 &&
      make install_dev >../install.log 2>&1
  ) || { tail -n 40 "$src"/../*.log >&2; exit 1; }
}

build_curl() {
  local src=$1 prefix=$2 b=$1/../build
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY="$zlib_a" -DZLIB_INCLUDE_DIR="$zlib_inc"
  cmake --build "$b" -j "$jobs" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
}

build_libpng() {
  local src=$1 prefix=$2 b=$1/../build
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$zlib_a" -DZLIB_INCLUDE_DIR="$zlib_inc"
  cmake --build "$b" -j "$jobs" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
}

# Header-only use of the library's single header (Debian's binary package ships it split).
build_httplib() {
  local src=$1 prefix=$2
  install -D -m 644 "$src/httplib.h" "$prefix/include/httplib.h"
}

build_googletest() {
  local src=/usr/src/googletest prefix=$2 b=$cache/src/googletest-$3/build
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF
  cmake --build "$b" -j "$jobs" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
}

# dep NAME SOURCE-PACKAGE: builds NAME unless its folder for this version is complete.
declare -A prefix_of
dep() {
  local name=$1 pkg=$2 ver src prefix start
  if [ "$pkg" = googletest ]; then
    ver=$(dpkg-query -W -f='${Version}' googletest)
  else
    ver=$(src_version "$pkg")
  fi
  [ -n "$ver" ] || { echo "windows-deps: no source version for $pkg (deb-src entries?)" >&2; exit 1; }
  prefix=$cache/$name-$ver
  prefix_of[$name]=$prefix
  if [ -f "$prefix/.complete" ]; then
    echo "windows-deps: $name $ver cached"
    return
  fi
  start=$(date +%s)
  echo "windows-deps: building $name $ver"
  rm -rf "$prefix"
  if [ "$pkg" = googletest ]; then
    src=""
  else
    src=$(fetch "$pkg" "$ver")
  fi
  "build_$name" "$src" "$prefix" "$ver"
  touch "$prefix/.complete"
  echo "windows-deps: $name $ver built in $(($(date +%s) - start)) s"
}

dep openssl openssl
dep curl curl
dep libpng libpng1.6
dep googletest googletest
dep httplib cpp-httplib

cat >"$cache/windows-deps.cmake" <<CMAKE
# Written by scripts/windows-deps.sh: where the static mingw libraries are.
set(CMAKE_PREFIX_PATH "${prefix_of[openssl]};${prefix_of[curl]};${prefix_of[libpng]};${prefix_of[googletest]}" CACHE STRING "")
set(OPENSSL_ROOT_DIR "${prefix_of[openssl]}" CACHE PATH "")
set(OPENSSL_USE_STATIC_LIBS ON CACHE BOOL "")
set(ZLIB_LIBRARY "$zlib_a" CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR "$zlib_inc" CACHE PATH "")
set(PNG_LIBRARY "${prefix_of[libpng]}/lib/libpng16.a" CACHE FILEPATH "")
set(PNG_PNG_INCLUDE_DIR "${prefix_of[libpng]}/include" CACHE PATH "")
set(CURL_DIR "${prefix_of[curl]}/lib/cmake/CURL" CACHE PATH "")
set(HTTPLIB_INCLUDE_DIR "${prefix_of[httplib]}/include" CACHE PATH "")
CMAKE
