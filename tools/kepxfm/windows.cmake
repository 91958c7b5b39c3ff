# The tool's Windows build (kepxfm.exe).  CLI11 is headers only: a
# cross-build takes the build host's copy, through a folder that holds
# nothing else of the host's headers.  The arguments are taken from the
# UTF-16 command line (shell32's CommandLineToArgvW, platform_windows.cpp).
if(NOT TARGET CLI11::CLI11)
  set(_cli11 /usr/include/CLI/CLI.hpp)
  if(NOT EXISTS ${_cli11})
    message(FATAL_ERROR "CLI11's headers are needed (scripts/install-deps.sh: libcli11-dev)")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cli11)
  file(CREATE_LINK /usr/include/CLI ${CMAKE_CURRENT_BINARY_DIR}/cli11/CLI SYMBOLIC)
  target_include_directories(kepxfm_tool SYSTEM PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/cli11)
  target_include_directories(kepxfm_tool_parts SYSTEM PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/cli11)
endif()
target_link_libraries(kepxfm_tool PRIVATE shell32)
kep_windows_version_resource(kepxfm_tool "kepxfm: turn, resize, rotate, distort and convert images")
