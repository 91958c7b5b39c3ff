# Installation of a Windows build, the folder that scripts/package-windows.sh
# zips:
#   bin/      the DLLs (<NAME>32.dll or <NAME>64.dll) and kepxfm.exe
#   lib/      lib<DLL>.dll.a for GNU linkers, <DLL>.lib for MSVC linkers
#   include/  the public headers
#   lib/cmake/kepxfm/  the CMake package: find_package(kepxfm CONFIG) gives
#             kepxfm::kepxfm, kepxfm::kepimg, kepxfm::kepcnv, kepxfm::kepffl
#             and kepxfm::kepkrn, each an imported DLL with the import library
#             of the toolchain that asks
# `cmake --install <build> --strip` leaves the modules without their
# debugging information.
include(CMakePackageConfigHelpers)

set(_targets kepxfm kepkrn kepimg kepcnv kepffl)
install(TARGETS ${_targets} RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
foreach(_target IN LISTS _targets)
  get_target_property(_name ${_target} OUTPUT_NAME)
  install(FILES $<TARGET_LINKER_FILE_DIR:${_target}>/${_name}.lib DESTINATION lib)
endforeach()
if(TARGET kepxfm_tool)
  install(TARGETS kepxfm_tool RUNTIME DESTINATION bin)
endif()
install(FILES
  ${PROJECT_SOURCE_DIR}/include/kepxfm.h
  ${PROJECT_SOURCE_DIR}/family/kernel/include/kepbase.h
  ${PROJECT_SOURCE_DIR}/family/kernel/include/kepkrn.h
  ${PROJECT_SOURCE_DIR}/family/image_store/include/kepimg.h
  ${PROJECT_SOURCE_DIR}/family/conversion/include/kepcnv.h
  ${PROJECT_SOURCE_DIR}/family/file_format/include/kepffl.h
  DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(_package_dir lib/cmake/kepxfm)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kepxfmConfig-windows.cmake.in
  ${PROJECT_BINARY_DIR}/windows-package/kepxfmConfig.cmake @ONLY)
# The version file also refuses a package of the other width (32 or 64 bits).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/windows-package/kepxfmConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/windows-package/kepxfmConfig.cmake
  ${PROJECT_BINARY_DIR}/windows-package/kepxfmConfigVersion.cmake DESTINATION ${_package_dir})
