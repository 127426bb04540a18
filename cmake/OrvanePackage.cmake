# Installs the library as a package: the static (or shared) libraries, the public headers under
# include/orvane/, a CMake package (find_package(orvane CONFIG)) with its version file, and
# pkg-config files (orvane, orvane-load).
include(CMakePackageConfigHelpers)

set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
set(orvane_targets orvanelib_platform orvanelib_orvane)
if(TARGET orvanelib_load)
  list(APPEND orvane_targets orvanelib_load)
  set(ORVANE_HAS_LOAD ON)
else()
  set(ORVANE_HAS_LOAD OFF)
endif()

install(TARGETS ${orvane_targets} EXPORT orvaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT liborvane-dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT liborvane-dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT liborvane-dev)
# Without zlib there is no orvane::load, and no load.h.
set(orvane_headers_left_out "")
if(NOT ORVANE_HAS_LOAD)
  set(orvane_headers_left_out PATTERN load.h EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT liborvane-dev FILES_MATCHING PATTERN "*.h" ${orvane_headers_left_out})
install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT liborvane-dev)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/orvaneConfig.cmake
                              INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
# 0.x versions promise nothing across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvaneConfig.cmake ${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
        DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT liborvane-dev)

# The pkg-config files find the prefix from where they lie, so that an installed tree can move
# (DESTDIR, a package unpacked elsewhere). A library folder given as an absolute path may lie
# anywhere: then the prefix is written as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" ORVANE_PC_TO_PREFIX "${ORVANE_PC_TO_PREFIX}")
  set(ORVANE_PC_PREFIX "\${pcfiledir}/${ORVANE_PC_TO_PREFIX}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ORVANE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ORVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# A shared build is one library holding all three parts, with zlib linked in.
if(BUILD_SHARED_LIBS)
  set(ORVANE_PC_LIBS "-lorvane")
  set(ORVANE_PC_LOAD_LINK "Requires: orvane = ${PROJECT_VERSION}\nRequires.private: zlib")
else()
  set(ORVANE_PC_LIBS "-lorvane -lorvane_platform")
  set(ORVANE_PC_LOAD_LINK "Requires: orvane = ${PROJECT_VERSION}, zlib\nLibs: -L\${libdir} -lorvane_load")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvane.pc.in ${PROJECT_BINARY_DIR}/orvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT liborvane-dev)
if(ORVANE_HAS_LOAD)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvane-load.pc.in ${PROJECT_BINARY_DIR}/orvane-load.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orvane-load.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT liborvane-dev)
endif()
