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

# The library and its tests cross-built for i386, arm64 and s390x and run under qemu-user: minutes
# of work, so `make test-cross` runs it (installing the cross tools); here it says whether the
# tools are there and is skipped. Not under the sanitizers, which the cross builds do not use.
if(NOT KAVELO_SANITIZE AND NOT KAVELO_SANITIZE_THREADS)
  add_test(NAME cross_architectures
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/cross-test.sh --if-requested ${PROJECT_BINARY_DIR}/cross)
  set_tests_properties(cross_architectures PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 5400 RUN_SERIAL ON)
endif()

# No 128-bit builtin integer outside platform/wide_int.h, so that the library keeps building for
# 32-bit targets between cross runs.
add_test(NAME int128_only_through_wide_int
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/tests/portability/int128_check.cmake)
