# The scripts the Makefile runs, run as a user runs them.

# `make run` without a display prints the window's tree as text.
if(TARGET kavelo AND TARGET kavelo-tree)
  add_test(NAME run_example_without_display
           COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                   ${PROJECT_SOURCE_DIR}/scripts/run-example.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/examples/example.json)
  set_tests_properties(run_example_without_display PROPERTIES
                       PASS_REGULAR_EXPRESSION "\n\\+ instruments \\[obj#3\\]\n")
endif()
