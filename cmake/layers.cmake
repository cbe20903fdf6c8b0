# The folders form layers: a folder includes headers of its own and of the
# folders below it, never of one above.  Configuring checks every source
# file's includes, so an include that runs upward stops the build here
# instead of waiting for a loop to grow.  After a build,
# scripts/check_layer_symbols.sh checks what the libraries link to (their
# undefined symbols) against the table kelvora_layer_table writes.
#
#   kelvora_layer(FOLDER [MAY_USE folder...])
function(kelvora_layer folder)
  cmake_parse_arguments(LAYER "" "" "MAY_USE" ${ARGN})
  set(allowed ${folder} viewer/resources ${LAYER_MAY_USE})
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"(viewer|writer|cli|uninstaller)/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"(.*)/[^/]*\".*" "\\1" used "${line}")
      if(NOT used IN_LIST allowed)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
        message(FATAL_ERROR "${shown} includes a header of ${used}, which ${folder} may not use "
                            "(it may use: ${LAYER_MAY_USE})")
      endif()
    endforeach()
  endforeach()

  string(MAKE_C_IDENTIFIER "${folder}" id)
  set_property(GLOBAL APPEND PROPERTY KELVORA_LAYERS ${folder})
  set_property(GLOBAL PROPERTY KELVORA_LAYER_USES_${id} "${LAYER_MAY_USE}")
endfunction()

# Writes the table of the layers' static libraries that
# scripts/check_layer_symbols.sh reads: one line per library,
#   FILE|FOLDER|KIND|FOLDERS IT MAY USE
# where KIND is win32 for a library of a folder's Windows part (its target
# ends in _win32) and portable otherwise.  A library belongs to the folder
# of its first source.  Called once, at the end of the top CMakeLists.txt.
function(kelvora_layer_table)
  get_property(layers GLOBAL PROPERTY KELVORA_LAYERS)
  _kelvora_all_targets(${PROJECT_SOURCE_DIR} targets)
  set(table "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    list(GET sources 0 first)
    cmake_path(ABSOLUTE_PATH first BASE_DIRECTORY ${directory} NORMALIZE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${first})
    get_filename_component(folder ${relative} DIRECTORY)
    if(NOT folder IN_LIST layers)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" id)
    get_property(uses GLOBAL PROPERTY KELVORA_LAYER_USES_${id})
    string(REPLACE ";" " " uses "${uses}")
    set(kind portable)
    if(target MATCHES "_win32$")
      set(kind win32)
    endif()
    string(APPEND table "$<TARGET_FILE:${target}>|${folder}|${kind}|${uses}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${table}")
endfunction()

function(_kelvora_all_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    _kelvora_all_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
