# The include check must catch an upward include in every spelling a compiler
# accepts. Plants each one in a small tree below BIN and runs the check on it:
# the clean tree passes, every planted one fails.
# Run: cmake -DCHECK=<check_includes.cmake> -DBIN=<scratch folder> -P planted_includes.cmake
if(NOT CHECK OR NOT BIN)
  message(FATAL_ERROR "pass -DCHECK=<check_includes.cmake> -DBIN=<scratch folder>")
endif()

set(root ${BIN}/planted_includes)
set(forms
  "#include \"catalogue/top.h\""
  "#include <catalogue/top.h>"
  "#include \"../catalogue/top.h\""
  "#include \"./../catalogue/top.h\""
  "  #  include   <../catalogue/top.h>")

function(run_check tree out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${tree} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  set(${out} ${rc} PARENT_SCOPE)
endfunction()

function(make_tree tree util_line)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/catalogue/top.h "#pragma once\n#include \"util/low.h\"\n#include <vector>\n")
  file(WRITE ${tree}/util/low.h "#pragma once\n${util_line}\n")
endfunction()

make_tree(${root}/clean "#include <string>")
run_check(${root}/clean rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check refused a tree whose includes all point down")
endif()

set(missed "")
set(n 0)
foreach(form IN LISTS forms)
  math(EXPR n "${n} + 1")
  make_tree(${root}/planted_${n} "${form}")
  run_check(${root}/planted_${n} rc)
  if(rc EQUAL 0)
    string(APPEND missed "  ${form}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${root})
if(missed)
  message(FATAL_ERROR "the check let these upward includes through:\n${missed}")
endif()
message(STATUS "every planted upward include was caught")
