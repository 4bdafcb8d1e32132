# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (posix thread model, which
# std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Headers and libraries of the target come only from the mingw tree and the prefixes given in
# CMAKE_PREFIX_PATH (the dependency cache); programs run at build time come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Static archives before import libraries, so nothing but the system's DLLs is needed at run time.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# Test binaries run under Wine (Debian's `wine` starts 64-bit programs with wine64).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
