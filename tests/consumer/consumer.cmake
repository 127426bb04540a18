# Programs outside the tree built against the library, as its users build them: against the
# installed package with find_package and with pkg-config, and with add_subdirectory (once without
# zlib, to show that the library alone needs nothing but a compiler); a plugin (a user's shared
# library) against the static libraries and against a shared build.
set(consumer_dir ${PROJECT_BINARY_DIR}/consumer)
set(consumer_prefix ${consumer_dir}/prefix)
set(consumer_flags "")
if(KAVELO_SANITIZE)
  set(consumer_flags "-fsanitize=address,undefined")
endif()
set(consumer_options -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                     "-DCMAKE_CXX_FLAGS=${consumer_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${consumer_flags}")

add_test(NAME consumer_install
         COMMAND ${CMAKE_COMMAND} -E env DESTDIR= ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR}
                 --prefix ${consumer_prefix})
set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP orvane_installed TIMEOUT 300)

add_test(NAME consumer_find_package
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${PROJECT_SOURCE_DIR}/examples
                 ${consumer_dir}/find_package --build-generator ${CMAKE_GENERATOR}
                 --build-options -DCMAKE_PREFIX_PATH=${consumer_prefix} ${consumer_options}
                 --test-command load_file ${PROJECT_SOURCE_DIR}/examples/example.json)
set_tests_properties(consumer_find_package PROPERTIES FIXTURES_REQUIRED orvane_installed TIMEOUT 600
                     PASS_REGULAR_EXPRESSION "observatory: Unknown")

# A user's shared library (a plugin) linking the installed static libraries, which are
# position-independent for it; an error raised inside reaches the program through the plugin.
add_test(NAME consumer_plugin_static
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_LIST_DIR}/plugin
                 ${consumer_dir}/plugin_static --build-generator ${CMAKE_GENERATOR}
                 --build-options -DCMAKE_PREFIX_PATH=${consumer_prefix} ${consumer_options}
                                 "-DCMAKE_SHARED_LINKER_FLAGS=${consumer_flags}"
                 --test-command plugin_host ${PROJECT_SOURCE_DIR}/examples/example.json
                                ${consumer_dir}/plugin_static/missing.json)
set_tests_properties(consumer_plugin_static PROPERTIES FIXTURES_REQUIRED orvane_installed TIMEOUT 600
                     PASS_REGULAR_EXPRESSION "{\"observatory\":{\"name\":\"Kestrel Ridge Observatory\".*missing\.json: Cannot open file \"[^\n]*missing\.json\"\. No such file or directory")

# A shared build of the library alone: its soname, its exports, and the examples and a plugin
# linking it.
add_test(NAME consumer_shared_library
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/shared_library_test.sh ${PROJECT_SOURCE_DIR}
                 ${consumer_dir}/shared_library ${CMAKE_GENERATOR} ${consumer_flags})
set_tests_properties(consumer_shared_library PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)

# A parent project with its own targets named orvane, orvane_platform and orvane_load and its
# own install(EXPORT) of a target that links the library.
add_test(NAME consumer_parent_export
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_LIST_DIR}/parent_export
                 ${consumer_dir}/parent_export --build-generator ${CMAKE_GENERATOR}
                 --build-options -DPARENT_ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${consumer_options}
                 --test-command orvane)
set_tests_properties(consumer_parent_export PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED consumer_parents_fresh
                     PASS_REGULAR_EXPRESSION "parent: {\"a\":\\[1,2\\]}")

add_test(NAME consumer_pkg_config
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/pkg_config_test.sh ${consumer_prefix} ${PROJECT_SOURCE_DIR}
                 ${consumer_dir}/pkg_config -std=c++20 ${consumer_flags})
set_tests_properties(consumer_pkg_config PROPERTIES FIXTURES_REQUIRED orvane_installed TIMEOUT 600
                     SKIP_RETURN_CODE 77)

# The parent projects configure afresh each run: a cache left by an older library would hide what
# the library now leaves in its parent's.
add_test(NAME consumer_parents_fresh
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${consumer_dir}/subdirectory ${consumer_dir}/subdirectory_without_zlib
                 ${consumer_dir}/parent_export)
set_tests_properties(consumer_parents_fresh PROPERTIES FIXTURES_SETUP consumer_parents_fresh)

add_test(NAME consumer_add_subdirectory
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_LIST_DIR}/subdirectory
                 ${consumer_dir}/subdirectory --build-generator ${CMAKE_GENERATOR}
                 --build-options -DORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${consumer_options}
                 --test-command build_document)
set_tests_properties(consumer_add_subdirectory PROPERTIES TIMEOUT 900 PASS_REGULAR_EXPRESSION "As JSON text:"
                     FIXTURES_REQUIRED consumer_parents_fresh)

add_test(NAME consumer_add_subdirectory_without_zlib
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_LIST_DIR}/subdirectory
                 ${consumer_dir}/subdirectory_without_zlib --build-generator ${CMAKE_GENERATOR}
                 --build-options -DORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
                                 -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON ${consumer_options}
                 --test-command build_document)
set_tests_properties(consumer_add_subdirectory_without_zlib PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED consumer_parents_fresh
                     PASS_REGULAR_EXPRESSION "As JSON text:")

# A library folder given as an absolute path (CMAKE_INSTALL_LIBDIR=/…): the pkg-config files still
# name the headers and libraries where they were installed.
add_test(NAME consumer_pkg_config_absolute_libdir
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/absolute_libdir_test.sh ${PROJECT_SOURCE_DIR}
                 ${consumer_dir}/absolute_libdir ${CMAKE_GENERATOR} -std=c++20 ${consumer_flags})
set_tests_properties(consumer_pkg_config_absolute_libdir PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
