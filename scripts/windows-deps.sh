#!/usr/bin/env bash
# Builds the static mingw-w64 libraries the Windows programs need and Debian does not ship for
# mingw (libcrypto, libcurl with Schannel, libpng, libzstd, libdeflate) plus GoogleTest and cpp-httplib for the tests,
# from Debian's source packages, into a cache shared by every build on the machine.
# Each library goes to CACHE/<package>-<version>/, so a later run (another clone too) reuses what
# is built and a new Debian version is built beside the old one. A library is built in a scratch
# folder and moved into place only when complete: a killed build is started again, never used.
# Writes OUT, an initial-cache script for `cmake -C`. Prints nothing but progress.
#
# Usage: scripts/windows-deps.sh OUT
#   CACHE is $WIN_DEPS, by default ${XDG_CACHE_HOME:-~/.cache}/launcher-windows-deps.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: windows-deps.sh OUT}
cache_dir=${WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/launcher-windows-deps}
cache=$(mkdir -p "$cache_dir" && cd "$cache_dir" && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
zlib_a=/usr/$triple/lib/libz.a
zlib_inc=/usr/$triple/include

[ -f "$zlib_a" ] || { echo "windows-deps: $zlib_a missing; run scripts/setup-windows.sh" >&2; exit 1; }

# One builder at a time per cache (two clones may run `make test` at once).
exec 9>"$cache/.lock"
flock 9

# Version of the source package apt-get source would fetch, e.g. 3.0.20-1~deb12u2.
src_version() {
  apt-get source --print-uris "$1" 2>/dev/null | grep -o "[^/_']*_[^_']*\.dsc'" | head -n1 |
    sed -e "s/^[^_]*_//" -e "s/\.dsc'$//" -e 's/%7e/~/g' -e 's/%2b/+/g'
}

# fetch PKG VERSION WORK: unpacks the Debian source (patches applied) under WORK and prints its
# folder.
fetch() {
  local pkg=$1 ver=$2 work=$3
  (cd "$work" && apt-get source -q "$pkg=$ver" >fetch.log 2>&1) ||
    { cat "$work/fetch.log" >&2; exit 1; }
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_cross() {
  cmake -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-O2" -DCMAKE_CXX_FLAGS="-O2" "$@" >/dev/null
}

# The folders libcrypto reads its configuration and loads modules from are fixed at build time:
# they must be Windows folders only administrators can write (under Program Files), never a path
# of this machine, which on a player's machine would be a folder any user may create. OpenSSL
# takes any path that does not start with "/" as relative to the prefix, hence the split.
build_openssl() {
  local src=$1 prefix=$2 work=$3 top="C:/Program Files/Common Files"
  (
    cd "$src"
    ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$triple- \
      --prefix="$top" --libdir=lib --openssldir=SSL >../configure.log 2>&1 &&
      make -j"$jobs" build_libs >../build.log 2>&1 &&
      make install_dev DESTDIR="$work/stage/" >../install.log 2>&1
  ) || { tail -n 40 "$src"/../*.log >&2; exit 1; }
  mv "$work/stage/$top" "$prefix"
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

# libzstd makes and applies the update patches; only the static library, without its programs.
build_zstd() {
  local src=$1 prefix=$2 b=$1/../build
  cmake_cross -S "$src/build/cmake" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_LEGACY_SUPPORT=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=OFF
  cmake --build "$b" -j "$jobs" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
}

# libdeflate (this version builds with make alone): the static library, which its Makefile names
# libdeflatestatic.lib for a Windows target, installed under the usual name, and its header.
build_libdeflate() {
  local src=$1 prefix=$2
  make -C "$src" -j"$jobs" CC=$triple-gcc AR=$triple-ar CFLAGS="-O2" libdeflatestatic.lib \
    >"$src/../build.log" 2>&1 || { tail -n 40 "$src/../build.log" >&2; exit 1; }
  install -D -m 644 "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  install -D -m 644 "$src/libdeflate.h" "$prefix/include/libdeflate.h"
}

# Header-only use of the library's single header (Debian's binary package ships it split).
build_httplib() {
  local src=$1 prefix=$2
  install -D -m 644 "$src/httplib.h" "$prefix/include/httplib.h"
}

build_googletest() {
  local src=/usr/src/googletest prefix=$2 b=$3/build
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF
  cmake --build "$b" -j "$jobs" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; exit 1; }
  cmake --install "$b" >/dev/null
}

# dep NAME SOURCE-PACKAGE [RECIPE]: builds NAME unless its folder for this version is complete.
# RECIPE, when given, is part of the key: raise it when build_NAME changes what it builds.
# GoogleTest is C++, so its key holds the compiler's version too.
declare -A prefix_of
dep() {
  local name=$1 pkg=$2 recipe=${3:-} ver key src prefix start work
  if [ "$pkg" = googletest ]; then
    ver=$(dpkg-query -W -f='${Version}' googletest)
    ver=$ver-mingw$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
  else
    ver=$(src_version "$pkg")
  fi
  [ -n "$ver" ] || { echo "windows-deps: no source version for $pkg (deb-src entries?)" >&2; exit 1; }
  key=$name-$ver${recipe:+-r$recipe}
  prefix=$cache/$key
  prefix_of[$name]=$prefix
  if [ -f "$prefix/.complete" ]; then
    echo "windows-deps: $name $ver cached"
    return
  fi
  start=$(date +%s)
  echo "windows-deps: building $name $ver"
  work=$cache/work/$key
  rm -rf "$prefix" "$prefix.part" "$work"
  mkdir -p "$work"
  if [ "$pkg" = googletest ]; then
    src=""
  else
    src=$(fetch "$pkg" "$ver" "$work")
  fi
  "build_$name" "$src" "$prefix.part" "$work"
  touch "$prefix.part/.complete"
  mv "$prefix.part" "$prefix"
  rm -rf "$work"
  echo "windows-deps: $name $ver built in $(($(date +%s) - start)) s"
}

dep openssl openssl 2
dep curl curl
dep libpng libpng1.6
dep googletest googletest
dep httplib cpp-httplib
dep zstd libzstd
dep libdeflate libdeflate

mkdir -p "$(dirname "$out")"
cat >"$out.tmp" <<CMAKE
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
set(ZSTD_LIBRARY "${prefix_of[zstd]}/lib/libzstd.a" CACHE FILEPATH "")
set(ZSTD_INCLUDE_DIR "${prefix_of[zstd]}/include" CACHE PATH "")
set(LIBDEFLATE_LIBRARY "${prefix_of[libdeflate]}/lib/libdeflate.a" CACHE FILEPATH "")
set(LIBDEFLATE_INCLUDE_DIR "${prefix_of[libdeflate]}/include" CACHE PATH "")
CMAKE
# Other libraries than last time: the build folder's CMake cache (beside OUT) still names the old
# ones, so it is dropped and the libraries are found afresh.
if cmp -s "$out.tmp" "$out"; then
  rm "$out.tmp"
else
  rm -f "$(dirname "$out")/CMakeCache.txt"
  mv "$out.tmp" "$out"
fi
