# The installed package: the Debian packages, unpacked and run; the desktop entry and the
# AppStream file checked by their validators where those are installed.
add_test(NAME package_deb COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON)

# The bash completion of both command-line programs.
if(TARGET orvane_tool AND TARGET kavelo-tree)
  add_test(NAME bash_completion
           COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/completion_test.sh ${PROJECT_SOURCE_DIR}/packaging/bash-completion.bash
                   $<TARGET_FILE:orvane_tool> $<TARGET_FILE:kavelo-tree>)
endif()

# The .jsonz MIME type as GIO reads it: only a lower-case ".jsonz" is the compressed type.
add_test(NAME mime_type_case_sensitive
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/mime_test.sh ${PROJECT_SOURCE_DIR}/viewer/qt/kavelo-mime.xml)
set_tests_properties(mime_type_case_sensitive PROPERTIES SKIP_RETURN_CODE 77)

find_program(KAVELO_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(KAVELO_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry_valid
           COMMAND ${KAVELO_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/viewer/qt/kavelo.desktop)
  # A hint (more than one main category, say) is a failure too.
  set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "hint|warning|error")
endif()
find_program(KAVELO_APPSTREAMCLI appstreamcli)
if(KAVELO_APPSTREAMCLI)
  add_test(NAME metainfo_valid
           COMMAND ${KAVELO_APPSTREAMCLI} validate --no-net --pedantic ${PROJECT_SOURCE_DIR}/viewer/qt/kavelo.metainfo.xml)
endif()

# The manual pages (made where help2man is) show every usage form of their program's --help in
# their synopsis.
find_program(KAVELO_HELP2MAN help2man)
if(KAVELO_HELP2MAN)
  foreach(page orvane kavelo-tree kavelo)
    if(page STREQUAL "orvane" AND TARGET orvane_tool)
      set(program $<TARGET_FILE:orvane_tool>)
    elseif(page STREQUAL "kavelo-tree" AND TARGET kavelo-tree)
      set(program $<TARGET_FILE:kavelo-tree>)
    elseif(page STREQUAL "kavelo" AND TARGET kavelo)
      set(program ${PROJECT_BINARY_DIR}/man/bin/kavelo)
    else()
      continue()
    endif()
    add_test(NAME man_page_synopsis_${page}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/man_test.sh ${PROJECT_BINARY_DIR}/man/${page}.1.gz ${program})
    set_tests_properties(man_page_synopsis_${page} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
