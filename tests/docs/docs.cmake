# The examples in the public headers' comments, taken out of the headers at build time, built
# against the public targets alone and run: an example that no longer compiles or no longer does
# what it says fails the build or its test. Each header's examples are listed here by name.
add_executable(extract_example ${CMAKE_CURRENT_LIST_DIR}/extract_example.cpp)
kavelo_warnings(extract_example)

function(orvane_header_example header name)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/docs/${name}_example.cpp)
  set(path ${PROJECT_SOURCE_DIR}/include/${header})
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
    COMMAND extract_example ${path} ${name} ${source}
    DEPENDS extract_example ${path}
    COMMENT "Example ${name} of ${header}")
  add_executable(example_${name} ${source})
  target_link_libraries(example_${name} PRIVATE ${ARGN})
  kavelo_warnings(example_${name})
  add_test(NAME HeaderExample.${name} COMMAND example_${name})
endfunction()

orvane_header_example(orvane/orvane.h documents orvane::orvane)
orvane_header_example(orvane/orvane.h writing orvane::orvane)
orvane_header_example(orvane/orvane.h indenting orvane::orvane)
orvane_header_example(orvane/orvane.h cursors orvane::orvane)
orvane_header_example(orvane/orvane.h arrays orvane::orvane)
orvane_header_example(orvane/orvane.h recycling orvane::orvane)
orvane_header_example(orvane/orvane.h streaming orvane::orvane)
orvane_header_example(orvane/orvane.h values orvane::orvane)
orvane_header_example(orvane/errors.h parsing orvane::orvane)
orvane_header_example(orvane/load.h loading orvane::load)
orvane_header_example(orvane/options.h options orvane::load)
orvane_header_example(orvane/platform/convert.h variants orvane::platform)

# The browsable reference (make docs), where Doxygen is installed.
add_test(NAME docs_reference COMMAND ${CMAKE_CURRENT_LIST_DIR}/reference_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(docs_reference PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
