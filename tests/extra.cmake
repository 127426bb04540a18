# The window's tests. Each tests/qt/<name>_qtest.cpp is a GoogleTest program on the window's
# library, run headless on Qt's offscreen platform; smoke_test.sh starts the real program under
# Xvfb and is skipped where no X server can start.
if(TARGET kavelo_window)
  find_package(Qt6 COMPONENTS Test REQUIRED)
  file(GLOB QT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qt/*_qtest.cpp)
  foreach(src ${QT_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/qt/qt_test_main.cpp)
    target_link_libraries(${name} PRIVATE kavelo_window Qt6::Test GTest::gtest)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
      KAVELO_DATA_DIR="${KAVELO_DATA_DIR}"
      KAVELO_BINARY_DIR="${PROJECT_BINARY_DIR}"
      KAVELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KAVELO_PROGRAM="$<TARGET_FILE:kavelo>")
    add_dependencies(${name} kavelo)
    kavelo_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
  add_test(NAME kavelo_smoke
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/qt/smoke_test.sh $<TARGET_FILE:kavelo>
                   ${CMAKE_CURRENT_SOURCE_DIR}/qt/smoke.json)
  set_tests_properties(kavelo_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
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
