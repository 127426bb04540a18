# The window's tests, where the window is built.
if(TARGET kavelo_window)
  add_subdirectory(qt)
endif()

# The end-to-end runs of kavelo-tree need the tool built first.
if(TARGET kavelo_tree_test AND TARGET kavelo-tree)
  add_dependencies(kavelo_tree_test kavelo-tree)
  target_compile_definitions(kavelo_tree_test PRIVATE KAVELO_TREE_PROGRAM="$<TARGET_FILE:kavelo-tree>")
endif()

# The end-to-end runs of the orvane tool need the tool built first.
if(TARGET orvane_tool_test AND TARGET orvane_tool)
  add_dependencies(orvane_tool_test orvane_tool)
endif()
