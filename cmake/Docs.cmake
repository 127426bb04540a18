# `make docs`: the library's reference, made by Doxygen from the public headers (their comments
# through docs/comments.awk), the example programs and docs/mainpage.dox, in <build>/docs/html.
find_program(KAVELO_DOXYGEN doxygen)
find_program(KAVELO_AWK NAMES gawk mawk awk)
if(KAVELO_DOXYGEN AND KAVELO_AWK)
  set(ORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  set(ORVANE_DOCS_AWK ${KAVELO_AWK})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  file(GLOB_RECURSE orvane_docs_inputs ${PROJECT_SOURCE_DIR}/include/orvane/*.h)
  add_custom_command(OUTPUT ${ORVANE_DOCS_DIR}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_DOCS_DIR}
    COMMAND ${KAVELO_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    DEPENDS ${orvane_docs_inputs} ${PROJECT_SOURCE_DIR}/docs/comments.awk ${PROJECT_SOURCE_DIR}/docs/mainpage.dox
            ${PROJECT_BINARY_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/examples/build_document.cpp
            ${PROJECT_SOURCE_DIR}/examples/load_file.cpp
    COMMENT "Making the library's reference with Doxygen")
  add_custom_target(docs DEPENDS ${ORVANE_DOCS_DIR}/html/index.html)
else()
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "Doxygen is not installed: scripts/install-deps.sh docs"
                    COMMAND ${CMAKE_COMMAND} -E false)
endif()
