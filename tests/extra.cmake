# The window's tests, where the window is built.
if(TARGET kavelo_window)
  add_subdirectory(qt)
endif()

# The end-to-end runs of kavelo-tree need the tool built first.
if(TARGET kavelo_tree_test AND TARGET kavelo-tree)
  add_dependencies(kavelo_tree_test kavelo-tree)
  target_compile_definitions(kavelo_tree_test PRIVATE KAVELO_TREE_PROGRAM="$<TARGET_FILE:kavelo-tree>")
endif()

# The tools' runs under a memory limit need them built first.
if(TARGET out_of_memory_test AND TARGET kavelo-tree)
  add_dependencies(out_of_memory_test kavelo-tree)
  target_compile_definitions(out_of_memory_test PRIVATE KAVELO_TREE_PROGRAM="$<TARGET_FILE:kavelo-tree>")
endif()
if(TARGET out_of_memory_test AND TARGET orvane_tool)
  add_dependencies(out_of_memory_test orvane_tool)
endif()

# The end-to-end runs of the orvane tool need the tool built first.
if(TARGET orvane_tool_test AND TARGET orvane_tool)
  add_dependencies(orvane_tool_test orvane_tool)
endif()

# Every program's command line, run end to end.
if(TARGET command_line_test)
  if(TARGET orvane_tool)
    add_dependencies(command_line_test orvane_tool)
  endif()
  if(TARGET kavelo-tree)
    add_dependencies(command_line_test kavelo-tree)
    target_compile_definitions(command_line_test PRIVATE KAVELO_TREE_PROGRAM="$<TARGET_FILE:kavelo-tree>")
  endif()
endif()
