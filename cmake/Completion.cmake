# Bash completion for the command-line programs, one script installed under each program's name
# (bash-completion loads a command's completion by its name).
foreach(program orvane_tool kavelo-tree)
  if(TARGET ${program})
    get_target_property(name ${program} OUTPUT_NAME)
    if(NOT name)
      set(name ${program})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${name} COMPONENT kavelo)
  endif()
endforeach()
