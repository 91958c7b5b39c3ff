# Installation: the public headers, the shared libraries (with their
# SONAMEs), the tool, a CMake package (find_package(kepxfm CONFIG) gives
# kepxfm::kepxfm, kepxfm::kepimg, kepxfm::kepcnv, kepxfm::kepffl,
# kepxfm::kepkrn, and kepxfm::cxx for the C++ interface) and pkg-config
# files.  Everything installed finds what it needs relative to itself, so a
# tree installed under any prefix (or moved there later) works as it is.
if(WIN32)
  return()  # the Windows build makes DLLs for tests under Wine; nothing to install
endif()
include(CMakePackageConfigHelpers)

set(_family kepkrn kepimg kepcnv kepffl)
set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kepxfm)
set(_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The libraries load each other from their own folder, the tool from the
# library folder seen from its own.
set_target_properties(kepxfm ${_family} PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET kepxfm_tool)
  file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(kepxfm_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")
  install(TARGETS kepxfm_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The <name>_import targets are how kepxfm links the family on every
# platform; they travel in the package so that kepxfm::kepxfm resolves.
list(TRANSFORM _family APPEND _import OUTPUT_VARIABLE _imports)
install(TARGETS kepxfm kepxfm_cxx ${_family} ${_imports} EXPORT kepxfmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/kepxfm.h
  ${PROJECT_SOURCE_DIR}/include/kepxfm.hpp
  ${PROJECT_SOURCE_DIR}/family/kernel/include/kepbase.h
  ${PROJECT_SOURCE_DIR}/family/kernel/include/kepkrn.h
  ${PROJECT_SOURCE_DIR}/family/image_store/include/kepimg.h
  ${PROJECT_SOURCE_DIR}/family/conversion/include/kepcnv.h
  ${PROJECT_SOURCE_DIR}/family/file_format/include/kepffl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT kepxfmTargets NAMESPACE kepxfm:: DESTINATION ${_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kepxfmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kepxfmConfig.cmake INSTALL_DESTINATION ${_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kepxfmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kepxfmConfig.cmake ${PROJECT_BINARY_DIR}/kepxfmConfigVersion.cmake
  DESTINATION ${_package_dir})

# pkg-config: one file per library; kepxfm.pc pulls in the family.  The
# prefix is found from the file's own place.
file(RELATIVE_PATH _prefix_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _prefix_from_pc "${_prefix_from_pc}")
set(_descriptions
  "kepkrn=Kernel services of the kepxfm imaging family"
  "kepimg=The kepxfm imaging family's in-memory image store"
  "kepcnv=The kepxfm imaging family's conversion library"
  "kepffl=The kepxfm imaging family's file-format library"
  "kepxfm=Image geometry: orientation, resizing, rotation, distortion, image files")
foreach(_entry IN LISTS _descriptions)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 KEP_PC_NAME)
  list(GET _pair 1 KEP_PC_DESCRIPTION)
  if(KEP_PC_NAME STREQUAL "kepxfm")
    set(KEP_PC_REQUIRES "kepimg kepcnv kepffl kepkrn")
  elseif(KEP_PC_NAME STREQUAL "kepkrn")
    set(KEP_PC_REQUIRES "")
  else()
    set(KEP_PC_REQUIRES "kepkrn")
  endif()
  set(KEP_PC_PREFIX "\${pcfiledir}/${_prefix_from_pc}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kep.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${KEP_PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${KEP_PC_NAME}.pc DESTINATION ${_pkgconfig_dir})
endforeach()

# Root installs into a folder the loader searches refresh its cache (ldconfig.cmake).
install(CODE "set(KEP_INSTALLED_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/ldconfig.cmake\")")
