# Fails when a file includes a header of a layer that its own layer may not
# use, or when a file belongs to no layer. The layers and what each may use
# come from layers.cmake, the table the build reads.
# Usage: cmake -DSOURCE_DIR=<source root> [-DMIN_FILES=N] -P check_layers.cmake
#
# Every C and C++ file under the source root is checked, tests and test
# support included; build trees (folders holding a CMakeCache.txt) and
# hidden folders are skipped. Includes are found wherever they stand on a
# line. Quoted includes whose first folder is no layer's (gtest/, gmock/)
# are outside the project and not checked.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<dir> -P check_layers.cmake")
endif()
if(NOT DEFINED MIN_FILES)
  set(MIN_FILES 100)
endif()
include(${SOURCE_DIR}/layers.cmake)
wrenfold_read_layer_table()

# The layer of |path| (relative to the source root): the one whose folder is
# the longest prefix of it; empty when none is.
function(layer_of path out)
  set(best "")
  set(best_length -1)
  foreach(layer ${WRENFOLD_LAYERS})
    foreach(dir ${WRENFOLD_LAYER_${layer}_DIRS})
      string(LENGTH "${dir}/" length)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL "${dir}/" AND length GREATER best_length)
        set(best ${layer})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(is_test_file path out)
  if(path MATCHES "_test\\.(cc|c)$" OR path MATCHES "_test_util\\.(h|cc)$" OR
     path MATCHES "(^|/)test_support/" OR path MATCHES "(^|/)test_util/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Build trees and hidden folders at the top hold no sources of ours.
file(GLOB top_entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(globs)
foreach(entry ${top_entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
    if(entry MATCHES "^\\." OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
      continue()
    endif()
    list(APPEND globs ${SOURCE_DIR}/${entry}/*.h ${SOURCE_DIR}/${entry}/*.cc
                      ${SOURCE_DIR}/${entry}/*.c)
  elseif(entry MATCHES "\\.(h|cc|c)$")
    list(APPEND globs ${SOURCE_DIR}/${entry})
  endif()
endforeach()
set(sources)
if(globs)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${globs})
endif()

set(violations "")
set(checked 0)
foreach(source ${sources})
  layer_of("${source}" source_layer)
  if(source_layer STREQUAL "")
    string(APPEND violations "  ${source} belongs to no layer\n")
    continue()
  endif()
  is_test_file("${source}" source_is_test)
  # Folders of programs (no library target) are tests and fixtures.
  if(WRENFOLD_LAYER_${source_layer}_TARGET STREQUAL "-")
    set(source_is_test TRUE)
  endif()
  set(allowed ${WRENFOLD_LAYER_${source_layer}_REACHES})
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE ".*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/" OR header MATCHES "^\\.")
      # A public header includes its siblings by their bare names.
      set(header "${source_dir}/${header}")
    endif()
    layer_of("${header}" header_layer)
    if(header_layer STREQUAL "")
      continue()
    endif()
    is_test_file("${header}" header_is_test)
    if(header_is_test AND NOT source_is_test)
      string(APPEND violations
             "  ${source} (${source_layer}) includes test support ${header}\n")
    elseif(NOT header_layer IN_LIST allowed)
      string(APPEND violations
             "  ${source} (${source_layer}) includes ${header} (${header_layer})\n")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()

if(checked LESS MIN_FILES)
  message(FATAL_ERROR "only ${checked} files found under ${SOURCE_DIR}")
endif()
if(violations)
  message(FATAL_ERROR "includes that a layer may not use:\n${violations}")
endif()
message(STATUS "${checked} files include only what their layers may use")
