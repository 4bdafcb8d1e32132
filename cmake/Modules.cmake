# Files named *_win.cc are built for Windows only, *_posix.cc everywhere else.
if(WIN32)
  set(LAUNCHER_OTHER_OS_SUFFIX _posix)
else()
  set(LAUNCHER_OTHER_OS_SUFFIX _win)
endif()

# launcher_module(NAME DEPS ...): a static library of src/NAME/*.cc without the tests, the test
# helpers (*_test_helper.cc: the test library's, see src/testing) and the other operating system's
# files. Modules named in DEPS are given as their targets (launcher_platform, ...).
function(launcher_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "(_test|_test_helper|${LAUNCHER_OTHER_OS_SUFFIX})\\.cc$")
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  endif()
  add_library(launcher_${name} STATIC ${srcs})
  target_link_libraries(launcher_${name} PUBLIC launcher_options ${M_DEPS})
  # The modules it may use, those it links and theirs (a test checks its includes against them).
  set(uses "")
  foreach(dep ${M_DEPS})
    if(dep MATCHES "^launcher_(.+)$")
      get_property(below GLOBAL PROPERTY launcher_module_uses_${CMAKE_MATCH_1})
      list(APPEND uses ${CMAKE_MATCH_1} ${below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES uses)
  set_property(GLOBAL PROPERTY launcher_module_uses_${name} ${uses})
  set_property(GLOBAL APPEND PROPERTY launcher_modules ${name})
endfunction()

# launcher_module_tests(NAME): one gtest binary per subsystem, from src/NAME/*_test.cc.
function(launcher_module_tests name)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*_test.cc)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE launcher_${name} launcher_core launcher_testing GTest::gtest GTest::gmock launcher_test_main)
  if(WIN32)
    # One CTest entry per binary: listing the cases would start Wine once per build.
    launcher_wine_test(${name}_tests)
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
include(GoogleTest)

# The Windows tests share one throw-away Wine prefix inside the build folder, made once before any
# of them starts (two first starts at once would both set it up), quietly and without looking for
# Mono or Gecko.
set(LAUNCHER_WINE_ENV "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEARCH=win64;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
if(WIN32 AND LAUNCHER_BUILD_TESTS)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES TIMEOUT 300 FIXTURES_SETUP wine_prefix
    ENVIRONMENT "${LAUNCHER_WINE_ENV}")
endif()

# launcher_wine_test(TARGET): runs a Windows test binary under Wine in that prefix.
function(launcher_wine_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED wine_prefix
    ENVIRONMENT "${LAUNCHER_WINE_ENV}")
endfunction()
