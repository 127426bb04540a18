# The layer check of cmake/Layers.cmake over a small source tree made here: each row is a file,
# one include line in it, and the complaint it must raise (empty: none). Run by CTest as
#   cmake -DLAYERS=<cmake/Layers.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.22)

set(rows
  "viewer/a.cpp|#include \"orvane/orvane.h\"|"
  "viewer/a.cpp|#include \"orvane_access.h\"|"
  "viewer/a.cpp|#include \"orvane/items.h\"|viewer/a.cpp includes \"orvane/items.h\", a private header of another layer"
  "viewer/a.cpp|#include \"platform/kinds.h\"|viewer/a.cpp includes \"platform/kinds.h\", a private header of another layer"
  "viewer/a.cpp|#include \"viewer/qt/tree_view.h\"|viewer/a.cpp includes \"viewer/qt/tree_view.h\", a private header of another layer"
  "viewer/a.cpp|#include \"viewer/cli/x.h\"|viewer/a.cpp includes \"viewer/cli/x.h\", a private header of another layer"
  "viewer/a.cpp|#include \"tools/common/console_text.h\"|viewer/a.cpp includes \"tools/common/console_text.h\", a private header of another layer"
  "viewer/caption/b.h|#include \"viewer/node_tree.h\"|"
  "viewer/caption/b.h|  #  include <orvane/store.h>|viewer/caption/b.h includes \"orvane/store.h\", a private header of another layer"
  "viewer/cli/c.cpp|#include \"tools/common/command_line.h\"|"
  "viewer/cli/c.cpp|#include \"viewer/cli/y.h\"|"
  "viewer/cli/c.cpp|#include \"viewer/qt/x.h\"|viewer/cli/c.cpp includes \"viewer/qt/x.h\", a private header of another layer"
  "viewer/qt/d.cpp|#include \"viewer/session.h\"|"
  "viewer/qt/d.cpp|#include \"ui_frmkavelo.h\"|"
  "viewer/qt/d.cpp|#include <QWidget>|"
  "viewer/qt/d.cpp|#include \"tools/common/process_exit.h\"|"
  "viewer/qt/d.cpp|#include \"viewer/cli/x.h\"|viewer/qt/d.cpp includes \"viewer/cli/x.h\", a private header of another layer"
  "tools/e.cpp|#include \"orvane/load.h\"|"
  "tools/e.cpp|#include \"tools/common/console_text.h\"|"
  "tools/e.cpp|#include \"viewer/session.h\"|tools/e.cpp includes \"viewer/session.h\", a private header of another layer"
  "tools/e.cpp|#include \"platform/process_exit.h\"|tools/e.cpp includes \"platform/process_exit.h\", a private header of another layer"
  "tools/e.cpp|#include \"../orvane/items.h\"|tools/e.cpp includes \"../orvane/items.h\", a private header of another layer"
  "tests/f.cpp|#include \"orvane/items.h\"|")

function(check_tree root expected_status expected_lines what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKAVELO_LAYER_ROOT=${root} -P ${LAYERS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expected_status EQUAL 0 AND NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: the check failed:\n${all}")
  elseif(NOT expected_status EQUAL 0 AND status EQUAL 0)
    message(FATAL_ERROR "${what}: the check passed:\n${all}")
  endif()
  foreach(line IN LISTS expected_lines)
    string(FIND "${all}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no \"${line}\" in:\n${all}")
    endif()
  endforeach()
  set(output "${all}" PARENT_SCOPE)
endfunction()

# The public headers of the tree.
set(root ${WORK}/tree)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/include/orvane/orvane.h "")
file(WRITE ${root}/include/orvane/load.h "")

# Each row alone: its complaint, or none.
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 file)
  list(GET cells 1 line)
  list(GET cells 2 complaint)
  file(REMOVE_RECURSE ${root}/viewer ${root}/tools ${root}/tests)
  file(WRITE ${root}/${file} "// one include\n${line}\n")
  if(complaint)
    check_tree(${root} 1 "Layer check: 1 include(s) reach into another layer:;  ${complaint}" "${line} in ${file}")
  else()
    check_tree(${root} 0 "Layer check: every include of viewer/ and tools/ keeps to its layer" "${line} in ${file}")
  endif()
endforeach()

# All rows at once: every complaint, counted, and none for the allowed lines.
file(REMOVE_RECURSE ${root}/viewer ${root}/tools ${root}/tests)
set(expected)
set(count 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 file)
  list(GET cells 1 line)
  list(GET cells 2 complaint)
  file(APPEND ${root}/${file} "${line}\n")
  if(complaint)
    list(APPEND expected "  ${complaint}")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
list(PREPEND expected "Layer check: ${count} include(s) reach into another layer:")
check_tree(${root} 1 "${expected}" "all rows")
string(REGEX MATCHALL "a private header of another layer" complaints "${output}")
list(LENGTH complaints n)
if(NOT n EQUAL count)
  message(FATAL_ERROR "all rows: ${n} complaints, not ${count}:\n${output}")
endif()

# Without a tree to check.
execute_process(COMMAND ${CMAKE_COMMAND} -P ${LAYERS} RESULT_VARIABLE status ERROR_VARIABLE err)
string(FIND "${err}" "Layer check: give the source tree as -DKAVELO_LAYER_ROOT=<folder>" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "no tree: ${err}")
endif()
message(STATUS "layer check: ${count} complaints as expected")
