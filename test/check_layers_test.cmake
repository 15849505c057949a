# Shows that the include check can fail: plants one violation at a time in a
# small scratch tree laid out by the real layer table and expects each to be
# reported, and a clean tree to pass.
# Usage: cmake -DSOURCE_DIR=<source root> -DSCRATCH_DIR=<dir> -P check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)

set(checker ${SOURCE_DIR}/test/check_layers.cmake)
set(failures "")

# A tree with one harmless file in each of a few layers.
function(make_clean_tree root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  configure_file(${SOURCE_DIR}/layers.cmake ${root}/layers.cmake COPYONLY)
  file(WRITE ${root}/base/b.h "#pragma once\n")
  file(WRITE ${root}/util/u.h "#include \"base/b.h\"\n")
  file(WRITE ${root}/util/test_support/t.h "#include \"util/u.h\"\n")
  file(WRITE ${root}/snapshot/s.h "#include \"util/u.h\"\n")
  file(WRITE ${root}/handler/h.h "#include \"snapshot/s.h\"\n")
  file(WRITE ${root}/client/c.cc "#include \"util/u.h\"\n#include <vector>\n#include \"gtest/gtest.h\"\n")
  file(WRITE ${root}/client/c_test.cc "#include \"client/c.h\"\n#include \"util/test_support/t.h\"\n")
  file(WRITE ${root}/client/c.h "#include \"base/b.h\"\n")
endfunction()

# Runs the checker on |root|; sets |out_result| and |out_output|.
function(run_checker root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DMIN_FILES=1 -P ${checker}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(root ${SCRATCH_DIR}/layers_scratch)
make_clean_tree(${root})
run_checker(${root} result output)
if(NOT result EQUAL 0)
  string(APPEND failures "a clean tree was refused:\n${output}\n")
endif()

# name | file to plant | its content | text the report must hold
set(cases
  "branch|client/planted.cc|#include \"snapshot/s.h\"|client/planted.cc (client) includes snapshot/s.h (snapshot)"
  "rank|util/planted.cc|#include \"handler/h.h\"|util/planted.cc (util) includes handler/h.h (handler)"
  "indented|client/indented.cc|    #  include \"snapshot/s.h\"|client/indented.cc (client) includes snapshot/s.h"
  "no layer|stray/planted.cc|int y = 0|stray/planted.cc belongs to no layer"
  "test support in code|client/uses_fixture.cc|#include \"util/test_support/t.h\"|includes test support util/test_support/t.h"
  "test sideways|client/side_test.cc|#include \"handler/h.h\"|client/side_test.cc (client) includes handler/h.h")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 content)
  list(GET fields 3 expected)
  make_clean_tree(${root})
  file(WRITE ${root}/${file} "${content}\n")
  run_checker(${root} result output)
  if(result EQUAL 0)
    string(APPEND failures "${name}: not caught\n")
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "${name}: caught without '${expected}':\n${output}\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${root})

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every planted violation was caught")
