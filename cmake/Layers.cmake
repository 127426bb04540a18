# The layers above the library and what each may include.
#
#   platform/ -> orvane/ (the library) -> viewer/ (logic) -> viewer/qt/ (window), viewer/cli/;
#   tools/ on the library.
#
# A target above the library never gets the source tree on its include path: it names the
# library's public headers ("orvane/..." under include/), the viewer's privileged reads
# ("orvane_access.h", orvane/access/) and the headers of its own folder, reached through an
# include tree that holds that folder alone (kavelo_layer_include). The check below reads every
# include line of viewer/ and tools/ at configure time and fails the configuration when one
# names a private header of another layer:
#   - tools/:       public headers, orvane_access.h, tools/...
#   - viewer/:      public headers, orvane_access.h, viewer/... except viewer/qt/ and viewer/cli/
#   - viewer/cli/:  the same, with viewer/cli/... and tools/common/...
#   - viewer/qt/:   the same as viewer/, with viewer/qt/... and tools/common/...
# Includes of other projects (Qt, the standard library, generated ui_*.h) are not checked.
#
# Run alone: cmake -DKAVELO_LAYER_ROOT=<source tree> -P cmake/Layers.cmake

# Gives target an include directory holding only <folder> of the sources (a link to it), so that
# "<folder>/x.h" names the folder's headers and nothing else of the source tree is in reach.
function(kavelo_layer_include target folder)
  set(dir ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${dir}>)
endfunction()

# Whether a file of `layer` may include `header`; the answer in out_var.
function(kavelo_layer_allows root layer header out_var)
  set(allowed FALSE)
  if(header MATCHES "^orvane/" AND EXISTS ${root}/include/${header})
    set(allowed TRUE) # a public header of the library
  elseif(header STREQUAL "orvane_access.h")
    set(allowed TRUE)
  elseif(layer STREQUAL "tools")
    if(header MATCHES "^tools/")
      set(allowed TRUE)
    endif()
  elseif(header MATCHES "^viewer/")
    if(NOT header MATCHES "^viewer/(qt|cli)/"
       OR (layer STREQUAL "viewer/cli" AND header MATCHES "^viewer/cli/")
       OR (layer STREQUAL "viewer/qt" AND header MATCHES "^viewer/qt/"))
      set(allowed TRUE)
    endif()
  elseif(header MATCHES "^tools/common/" AND layer MATCHES "^viewer/(cli|qt)$")
    set(allowed TRUE)
  endif()
  set(${out_var} ${allowed} PARENT_SCOPE)
endfunction()

# The includes of viewer/ and tools/ under root that reach into another layer, one message
# each, in out_var.
function(kavelo_layer_violations root out_var)
  set(found)
  file(GLOB_RECURSE files RELATIVE ${root} LIST_DIRECTORIES FALSE
       ${root}/viewer/*.h ${root}/viewer/*.cpp ${root}/tools/*.h ${root}/tools/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    if(file MATCHES "^tools/")
      set(layer tools)
    elseif(file MATCHES "^viewer/(qt|cli)/")
      set(layer viewer/${CMAKE_MATCH_1})
    else()
      set(layer viewer)
    endif()
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      # Only the project's own headers are checked; a way up out of the folder always is.
      if(NOT header MATCHES "(^|/)\\.\\.(/|$)" AND NOT header MATCHES "^(orvane|platform|viewer|tools|fuzz|bench|tests|examples)/"
         AND NOT header STREQUAL "orvane_access.h")
        continue()
      endif()
      kavelo_layer_allows(${root} ${layer} ${header} allowed)
      if(NOT allowed)
        list(APPEND found "${file} includes \"${header}\", a private header of another layer")
      endif()
    endforeach()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Fails with every violation listed, or answers nothing.
function(kavelo_check_layers root)
  kavelo_layer_violations(${root} found)
  if(found)
    list(LENGTH found count)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Layer check: ${count} include(s) reach into another layer:\n  ${text}\n"
                        "What each layer may include: cmake/Layers.cmake")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT KAVELO_LAYER_ROOT)
    message(FATAL_ERROR "Layer check: give the source tree as -DKAVELO_LAYER_ROOT=<folder>")
  endif()
  kavelo_check_layers(${KAVELO_LAYER_ROOT})
  message(STATUS "Layer check: every include of viewer/ and tools/ keeps to its layer")
endif()
