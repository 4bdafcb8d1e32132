# launcher_windows_program(TARGET DESCRIPTION [WINDOW]): on Windows, embeds in TARGET's .exe the
# application manifest (runs as invoker, per-monitor DPI aware, long paths, UTF-8 as the ANSI code
# page, the supported Windows versions; WINDOW: common controls 6) and a version resource with the
# programs' version and the launcher build. In a Release build the .exe is stripped after linking
# and its symbols are kept beside it as TARGET.exe.debug, which the .exe names (.gnu_debuglink)
# for debuggers. Elsewhere it does nothing.
if(WIN32)
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/shell/app_state.h launcher_build_line
       REGEX "kLauncherBuild = \"[0-9]+\"")
  string(REGEX REPLACE ".*\"([0-9]+)\".*" "\\1" LAUNCHER_WINDOWS_BUILD "${launcher_build_line}")
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/window/window_texts.h title_line
       REGEX "kApplicationTitle = \"[^\"]+\"")
  string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" LAUNCHER_WINDOWS_PRODUCT "${title_line}")
  if(NOT LAUNCHER_WINDOWS_BUILD OR NOT LAUNCHER_WINDOWS_PRODUCT)
    message(FATAL_ERROR "no launcher build or product name found for the version resource")
  endif()
endif()

function(launcher_windows_program target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(LW "WINDOW" "" "" ${ARGN})
  set(LW_NAME ${target})
  set(LW_FILE ${target}.exe)
  set(LW_DESCRIPTION "${description}")
  set(LW_PRODUCT "${LAUNCHER_WINDOWS_PRODUCT}")
  set(LW_BUILD ${LAUNCHER_WINDOWS_BUILD})
  if(PROJECT_VERSION)
    set(LW_VERSION ${PROJECT_VERSION})
  else()
    set(LW_VERSION 0.0.0)
  endif()
  # Four numbers, the last the launcher build: 1.3.0.3.
  string(REGEX MATCHALL "[0-9]+" parts "${LW_VERSION}")
  list(APPEND parts 0 0 0)
  list(SUBLIST parts 0 3 parts)
  list(APPEND parts ${LW_BUILD})
  list(JOIN parts "." LW_VERSION4)
  list(JOIN parts "," LW_VERSION_COMMAS)
  set(LW_DEPENDENCY "")
  if(LW_WINDOW)
    string(CONCAT LW_DEPENDENCY
      "  <dependency>\n"
      "    <dependentAssembly>\n"
      "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
      "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
      "language=\"*\"/>\n"
      "    </dependentAssembly>\n"
      "  </dependency>\n")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/resources)
  set(LW_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${LW_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  # windres reads the manifest when the .rc is compiled; a changed manifest rebuilds it.
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS ${LW_MANIFEST})
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${target}.exe ${target}.exe.debug
      COMMAND ${CMAKE_STRIP} --strip-all ${target}.exe
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${target}.exe.debug ${target}.exe
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Stripping ${target}.exe (symbols in ${target}.exe.debug)" VERBATIM)
  endif()
endfunction()
