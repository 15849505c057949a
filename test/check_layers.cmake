# Fails when a source file includes a header of a layer above its own.
# Usage: cmake -DSOURCE_DIR=<source root> -P check_layers.cmake
#
# The layers, bottom up, as CMakeLists.txt builds them. A file's layer is
# given by the longest prefix of its path that matches; the client library
# (what an application links) sits below the report database, although
# both live in client/. Tests and test fixtures may use any layer.

set(layer_prefixes
  "base/"
  "util/"
  "util/net/"
  "minidump/format/"
  "snapshot/"
  "minidump/"
  "client/(annotation|annotation_list|simple_string_dictionary|simple_address_range_bag|wrenfold_info|wrenfold_client|wrenfold_c_api|wrenfold|wrenfold_export|exception_handler_client|signal_stack|handler_process)\\.(h|cc)$"
  "client/"
  "tools/"
  "handler/")

function(layer_of path out)
  set(rank 0)
  set(best -1)
  set(best_length -1)
  foreach(prefix ${layer_prefixes})
    if(path MATCHES "^${prefix}")
      string(LENGTH "${prefix}" length)
      if(length GREATER best_length)
        set(best ${rank})
        set(best_length ${length})
      endif()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/base/*.h ${SOURCE_DIR}/base/*.cc
     ${SOURCE_DIR}/util/*.h ${SOURCE_DIR}/util/*.cc
     ${SOURCE_DIR}/snapshot/*.h ${SOURCE_DIR}/snapshot/*.cc
     ${SOURCE_DIR}/minidump/*.h ${SOURCE_DIR}/minidump/*.cc
     ${SOURCE_DIR}/client/*.h ${SOURCE_DIR}/client/*.cc
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cc
     ${SOURCE_DIR}/handler/*.h ${SOURCE_DIR}/handler/*.cc)

set(violations "")
set(checked 0)
foreach(source ${sources})
  if(source MATCHES "_test\\.cc$" OR source MATCHES "_test_util\\.(h|cc)$" OR
     source MATCHES "/test_support/" OR source MATCHES "/test_util/")
    continue()
  endif()
  layer_of(${source} source_layer)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"[^\"]+\"")
  get_filename_component(source_dir ${source} DIRECTORY)
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    # A public header includes its siblings by their bare names.
    if(NOT header MATCHES "/")
      set(header "${source_dir}/${header}")
    endif()
    layer_of(${header} header_layer)
    if(header_layer GREATER source_layer)
      string(APPEND violations "  ${source} includes ${header}\n")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()

if(checked LESS 100)
  message(FATAL_ERROR "only ${checked} files found under ${SOURCE_DIR}")
endif()
if(violations)
  message(FATAL_ERROR "includes that point up the layers:\n${violations}")
endif()
message(STATUS "${checked} files include only their own layer and those below")
