# The folders form layers: a folder includes headers of its own and of the
# folders below it, never of one above.  Configuring checks every source
# file's includes, so an include that runs upward stops the build here
# instead of waiting for a loop to grow.  It checks forward declarations
# the same way: a folder that declares `struct ViewerFile;` names a type of
# the folder that defines it, as surely as an include would.  After a
# build, scripts/check_layer_symbols.sh checks what the libraries link to
# (their undefined symbols) against the table kelvora_layer_table writes.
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
  _kelvora_layer_types(${folder} types)
  set_property(GLOBAL PROPERTY KELVORA_LAYER_TYPES_${id} "${types}")
  _kelvora_layer_forward_declarations(${folder} declared)
  set_property(GLOBAL PROPERTY KELVORA_LAYER_DECLARED_${id} "${declared}")
  # The layers come in any order: check this one's forward declarations
  # against the layers already known, and theirs against this one.
  get_property(layers GLOBAL PROPERTY KELVORA_LAYERS)
  foreach(other ${layers})
    _kelvora_check_forward_declarations(${folder} ${other})
    _kelvora_check_forward_declarations(${other} ${folder})
  endforeach()
endfunction()

# The types a folder's headers define at namespace scope, which this code
# writes at the start of a line: struct, class, union and enum definitions
# and type aliases.
function(_kelvora_layer_types folder out)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  set(types "")
  foreach(header ${headers})
    file(STRINGS ${header} lines
         REGEX "^((struct|class|union|enum)( class| struct)? +[A-Za-z_][A-Za-z0-9_]*( +final)? *($|:[^:]|{)|using +[A-Za-z_][A-Za-z0-9_]* *=)")
    foreach(line ${lines})
      string(REGEX REPLACE "^(using|struct|class|union|enum)( class| struct)? +([A-Za-z_][A-Za-z0-9_]*).*"
                           "\\3" name "${line}")
      list(APPEND types ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES types)
  set(${out} "${types}" PARENT_SCOPE)
endfunction()

# A folder's forward declarations at namespace scope, as FILE:NAME.
function(_kelvora_layer_forward_declarations folder out)
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  set(declared "")
  foreach(source ${sources})
    file(STRINGS ${source} lines
         REGEX "^(struct|class|union|enum)( class| struct)? +[A-Za-z_][A-Za-z0-9_]* *(:[^;{]*)?;")
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
    foreach(line ${lines})
      string(REGEX REPLACE "^(struct|class|union|enum)( class| struct)? +([A-Za-z_][A-Za-z0-9_]*).*"
                           "\\3" name "${line}")
      list(APPEND declared "${shown}:${name}")
    endforeach()
  endforeach()
  set(${out} "${declared}" PARENT_SCOPE)
endfunction()

# Stops when a forward declaration of `folder` names a type that `other`
# defines and no folder that `folder` may use (itself included) does.
function(_kelvora_check_forward_declarations folder other)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  string(MAKE_C_IDENTIFIER "${other}" other_id)
  get_property(uses GLOBAL PROPERTY KELVORA_LAYER_USES_${id})
  if(other STREQUAL folder OR other IN_LIST uses)
    return()
  endif()
  get_property(declared GLOBAL PROPERTY KELVORA_LAYER_DECLARED_${id})
  get_property(other_types GLOBAL PROPERTY KELVORA_LAYER_TYPES_${other_id})
  set(own_types "")
  get_property(known GLOBAL PROPERTY KELVORA_LAYERS)
  foreach(layer ${folder} ${uses})
    if(layer IN_LIST known)
      string(MAKE_C_IDENTIFIER "${layer}" layer_id)
      get_property(types GLOBAL PROPERTY KELVORA_LAYER_TYPES_${layer_id})
      list(APPEND own_types ${types})
    endif()
  endforeach()
  foreach(entry ${declared})
    string(REGEX REPLACE "^(.*):([^:]*)$" "\\1" shown "${entry}")
    string(REGEX REPLACE "^(.*):([^:]*)$" "\\2" name "${entry}")
    if(name IN_LIST other_types AND NOT name IN_LIST own_types)
      message(FATAL_ERROR "${shown} declares ${name}, a type of ${other}, which ${folder} may not "
                          "use (it may use: ${uses})")
    endif()
  endforeach()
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
