# The layers of the code: the one table that the build (CMakeLists.txt) and
# the include check (test/check_layers.cmake) both read.
#
# One row a layer: its name, its library target ("-" for folders of programs
# that are not a library), its folders (comma-separated, relative to the
# source root) and the layers it uses directly ("-" for none). A file belongs
# to the layer whose folder is the longest prefix of its path. A layer may
# include headers of its own and of every layer it reaches through the last
# column; the build links each library to the libraries of that column.
# Tests and test support (`*_test.cc`, `test_support/`, `test_util/`) of a
# layer may use the same layers' test support as well.
set(WRENFOLD_LAYER_TABLE
  # layer          target                    folders          uses
  "protocol        wrenfold_protocol         protocol         -"
  "base            wrenfold_base             base             -"
  "util            wrenfold_util             util             base protocol"
  "net             wrenfold_net              util/net         util"
  "minidump_format wrenfold_minidump_format  minidump_format  util"
  "snapshot        wrenfold_snapshot         snapshot         minidump_format"
  "minidump_writer wrenfold_minidump_writer  minidump_writer  snapshot"
  "client          wrenfold_client           client           util"
  "database        wrenfold_report_database  database         util"
  "unwind          wrenfold_unwind           unwind           snapshot"
  "tools           wrenfold_tools            tools            database unwind minidump_writer"
  "handler         wrenfold_handler_lib      handler          client database minidump_writer net"
  "programs        -                         test             handler tools"
  "fuzz            -                         fuzz             handler tools"
  "examples        -                         examples         client"
)

# Reads the table into WRENFOLD_LAYERS (names, in table order) and, for each
# layer L, WRENFOLD_LAYER_<L>_TARGET, _DIRS, _USES (direct) and _REACHES (the
# layers it may include: itself and everything below it through _USES).
function(wrenfold_read_layer_table)
  set(names)
  foreach(row ${WRENFOLD_LAYER_TABLE})
    string(REGEX MATCHALL "[^ ]+" cols "${row}")
    list(LENGTH cols count)
    if(count LESS 4)
      message(FATAL_ERROR "layers.cmake: a row needs four columns: '${row}'")
    endif()
    list(GET cols 0 name)
    list(GET cols 1 target)
    list(GET cols 2 dirs)
    list(SUBLIST cols 3 -1 uses)
    list(REMOVE_ITEM uses "-")
    string(REPLACE "," ";" dirs "${dirs}")
    list(APPEND names ${name})
    set(WRENFOLD_LAYER_${name}_TARGET ${target} PARENT_SCOPE)
    set(WRENFOLD_LAYER_${name}_DIRS ${dirs} PARENT_SCOPE)
    set(WRENFOLD_LAYER_${name}_USES ${uses} PARENT_SCOPE)
    set(uses_${name} ${uses})
  endforeach()
  # A layer may only use layers declared above it, so the graph has no cycle
  # and one pass in table order computes every closure.
  set(seen)
  foreach(name ${names})
    set(reaches ${name})
    foreach(used ${uses_${name}})
      if(NOT used IN_LIST seen)
        message(FATAL_ERROR "layers.cmake: ${name} uses ${used}, which is not declared above it")
      endif()
      list(APPEND reaches ${reaches_${used}})
    endforeach()
    list(REMOVE_DUPLICATES reaches)
    set(reaches_${name} ${reaches})
    set(WRENFOLD_LAYER_${name}_REACHES ${reaches} PARENT_SCOPE)
    list(APPEND seen ${name})
  endforeach()
  set(WRENFOLD_LAYERS ${names} PARENT_SCOPE)
endfunction()
