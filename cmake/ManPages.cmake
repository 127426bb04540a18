# Manual pages made at build time by help2man from each program's --help text (the window's is
# man/kavelo.help, built into it; it answers --help without a display).
find_program(KAVELO_HELP2MAN help2man)
if(NOT KAVELO_HELP2MAN)
  message(STATUS "help2man not found: the manual pages are not made")
  return()
endif()

set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages "")
function(kavelo_man_page name summary)
  set(page ${man_dir}/${name}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${KAVELO_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --name=${summary} --output=${man_dir}/${name}.1 ${ARGN}
    COMMAND gzip -9nf ${man_dir}/${name}.1
    DEPENDS ${KAVELO_MAN_DEPENDS}
    COMMENT "Making the manual page ${name}.1"
    VERBATIM)
  set(man_pages ${man_pages} ${page} PARENT_SCOPE)
endfunction()

if(TARGET orvane_tool)
  set(KAVELO_MAN_DEPENDS orvane_tool)
  kavelo_man_page(orvane "load JSON files as the Kavelo viewer does and write them back as JSON"
                  $<TARGET_FILE:orvane_tool>)
endif()
if(TARGET kavelo-tree)
  set(KAVELO_MAN_DEPENDS kavelo-tree)
  kavelo_man_page(kavelo-tree "print the tree of JSON files that the Kavelo viewer shows"
                  $<TARGET_FILE:kavelo-tree>)
endif()
if(TARGET kavelo)
  set(KAVELO_MAN_DEPENDS kavelo)
  kavelo_man_page(kavelo "a fast viewer for large JSON files" $<TARGET_FILE:kavelo>)
endif()

add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kavelo)
