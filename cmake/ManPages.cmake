# Manual pages made at build time by help2man from each program's --help text; the window's is
# kept in man/kavelo.help.
find_program(KAVELO_HELP2MAN help2man)
if(NOT KAVELO_HELP2MAN)
  message(STATUS "help2man not found: the manual pages are not made")
  return()
endif()

set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages "")
# Each page's EXAMPLES and SEE ALSO sections are kept in man/<name>.h2m.
function(kavelo_man_page name summary)
  set(page ${man_dir}/${name}.1.gz)
  set(sections ${PROJECT_SOURCE_DIR}/man/${name}.h2m)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${KAVELO_HELP2MAN} --no-info --no-discard-stderr --section=1 --include=${sections}
            --version-string=${PROJECT_VERSION} --name=${summary} --output=${man_dir}/${name}.1 ${ARGN}
    COMMAND gzip -9nf ${man_dir}/${name}.1
    DEPENDS ${KAVELO_MAN_DEPENDS} ${sections}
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
  # Every argument of the window is a file name, so its help text is kept in man/kavelo.help;
  # help2man names the page after the program it runs: a stand-in called kavelo.
  set(stand_in ${man_dir}/bin/kavelo)
  file(WRITE ${stand_in} "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/man/print-help.sh' "
       "'${PROJECT_SOURCE_DIR}/man/kavelo.help' kavelo ${PROJECT_VERSION} \"$@\"\n")
  file(CHMOD ${stand_in} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(KAVELO_MAN_DEPENDS ${PROJECT_SOURCE_DIR}/man/kavelo.help ${PROJECT_SOURCE_DIR}/man/print-help.sh)
  kavelo_man_page(kavelo "a fast viewer for large JSON files" ${stand_in})
endif()

add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kavelo)
