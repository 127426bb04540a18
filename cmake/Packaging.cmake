# Debian packages made with CPack (`make package`): kavelo (the window, kavelo-tree, orvane, their
# manual pages and desktop files) and liborvane-dev (the library, its headers and package files).
# Their dependencies are Debian's package names, found by dpkg-shlibdeps from what the programs link.
set(CPACK_PACKAGE_NAME kavelo)
set(CPACK_PACKAGE_VENDOR "The Kavelo and Orvane developers")
set(CPACK_PACKAGE_CONTACT "The Kavelo developers <kavelo-devel@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/kavelo/kavelo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kavelo liborvane-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_KAVELO_PACKAGE_NAME kavelo)
set(CPACK_DEBIAN_KAVELO_PACKAGE_SECTION utils)
# The window's icon is an SVG picture, drawn by Qt's SVG plugins.
set(CPACK_DEBIAN_KAVELO_PACKAGE_RECOMMENDS "libqt6svg6")
# Description lines start without a blank and stay under 80 columns: CPack gives each one the
# blank that Debian wants (a line that brings its own becomes a verbatim line).
set(CPACK_COMPONENT_KAVELO_DESCRIPTION "fast viewer for large JSON files
Kavelo shows JSON documents as a tree that is built as nodes are expanded,
and copies and searches their captions. It reads lenient JSON in ANSI, UTF-8
and UTF-16 text and zlib-compressed .jsonz files. kavelo-tree prints the same
tree as text; orvane loads JSON files the same way and writes them back as
compact or indented JSON.")

set(CPACK_DEBIAN_LIBORVANE-DEV_PACKAGE_NAME liborvane-dev)
set(CPACK_DEBIAN_LIBORVANE-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBORVANE-DEV_PACKAGE_DEPENDS "zlib1g-dev")
set(CPACK_COMPONENT_LIBORVANE-DEV_DESCRIPTION "JSON document library (development files)
Orvane is a reference-counted JSON document library with a lenient one-pass
parser, a compact writer and cursors, whose values are OLE Automation-style
variants. This package holds the static libraries, the headers, the CMake
package and the pkg-config files.")

# What Debian wants of every package: the licence as its copyright file and, the package being
# native, a changelog.gz, both in its documentation folder.
set(kavelo_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${kavelo_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${kavelo_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(kavelo_changelog ALL DEPENDS ${kavelo_changelog})
foreach(component kavelo liborvane-dev)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}
          RENAME copyright COMPONENT ${component})
  install(FILES ${kavelo_changelog} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}
          COMPONENT ${component})
endforeach()

include(CPack)
