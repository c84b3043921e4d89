# Fails when a source file includes a file of a higher layer. Each folder of
# src/ is one layer; a file may include its own layer and the layers listed
# before it. Folders of one line do not depend on one another except in the
# order written. Run: cmake -DSRC=<src folder> -P check_includes.cmake
set(TOLVY_LAYERS
  util
  paths drum_classifier analysis db tempos
  records app
  folders catalogue scan jobs
  commands
  shell shell/linux shell/host shell/http shell/gtk
  startup
  main.cpp)

if(NOT SRC)
  message(FATAL_ERROR "pass -DSRC=<src folder>")
endif()

# The layer of a path below src/: shell's sub-folders are layers of their
# own, any other folder is one layer, and a file at the top is its own.
function(tolvy_layer_of rel out)
  string(REGEX MATCH "^shell/[^/]+/" sub "${rel}")
  if(sub)
    string(REGEX REPLACE "/$" "" sub "${sub}")
    set(${out} ${sub} PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" first "${rel}")
  set(${out} ${first} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(failures "")
foreach(rel ${sources})
  tolvy_layer_of("${rel}" from)
  list(FIND TOLVY_LAYERS "${from}" from_rank)
  if(from_rank EQUAL -1)
    string(APPEND failures "  ${rel}: its folder is in no layer; add it to the list in this check\n")
    continue()
  endif()
  get_filename_component(dir "${rel}" DIRECTORY)
  # Both spellings, "…" and <…>, and paths that climb with "../" are read;
  # a name that resolves to no file below src/ is a system or generated header.
  file(STRINGS ${SRC}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" inc "${line}")
    set(target "")
    foreach(candidate "${inc}" "${dir}/${inc}")
      cmake_path(NORMAL_PATH candidate OUTPUT_VARIABLE normal)
      if(NOT normal MATCHES "^\\.\\./" AND EXISTS ${SRC}/${normal} AND NOT IS_DIRECTORY ${SRC}/${normal})
        set(target "${normal}")
        break()
      endif()
    endforeach()
    if(target STREQUAL "")
      continue()
    endif()
    tolvy_layer_of("${target}" to)
    list(FIND TOLVY_LAYERS "${to}" to_rank)
    if(to_rank GREATER from_rank)
      string(APPEND failures "  ${rel} (${from}) includes ${inc} (${to}), a higher layer\n")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN TOLVY_LAYERS " < " order)
  message(FATAL_ERROR "includes that point up the layers (${order}):\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include points down the layers")
