# Fails, naming each file and include, where a layer of src/ includes a
# layer above it. The include roots (CMakeLists.txt) already keep most such
# includes from compiling; this also catches what they cannot: a path
# through "..", and a root that a link line lets through (a library linked
# to a layer above it, or a PUBLIC link that hands a lower layer's root to
# a layer that must not use it).
#   cmake -DROOT=src -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# Each layer and the layers it may include: its own, then those below.
set(layers convert platform run frontend dialog)
set(may_include_convert convert)
set(may_include_platform platform)
set(may_include_run run convert platform)
set(may_include_frontend frontend run platform convert)
# frame2bmp-dialog is a program of its own and shares no header.
set(may_include_dialog dialog)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=FOLDER -P check_layers.cmake")
endif()
get_filename_component(root "${ROOT}" ABSOLUTE)

# The layer a quoted header belongs to: its first folder, or for a bare name
# the folder that holds it: the including file's own, else the layer whose
# folder (or a folder in it, such as platform/posix) holds a file of that
# name. Empty or several layers when none or more than one does.
function(layer_of header from_folder out)
  string(REGEX MATCH "^[^/]+" first "${header}")
  if(first IN_LIST layers AND NOT header STREQUAL first)
    set(${out} ${first} PARENT_SCOPE)
    return()
  endif()
  if(EXISTS "${from_folder}/${header}")
    file(RELATIVE_PATH below "${root}" "${from_folder}")
    string(REGEX MATCH "^[^/]+" layer "${below}")
    set(${out} ${layer} PARENT_SCOPE)
    return()
  endif()
  set(found "")
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE holders "${root}/${layer}/*/${header}" "${root}/${layer}/${header}")
    if(holders)
      list(APPEND found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(directive "^[ \t]*#[ \t]*include[ \t]*")
set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${root}/.." "${source}")
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "${directive}[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "${directive}([<\"])([^>\"]*)[>\"].*" "\\1;\\2" parts "${line}")
      list(GET parts 0 quote)
      list(GET parts 1 header)
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND faults "${name}: includes \"${header}\": through \"..\", around the include roots")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(quote STREQUAL "<" AND (NOT first IN_LIST layers OR header STREQUAL first))
        continue()  # a system header
      endif()
      layer_of("${header}" "${folder}" used)
      list(LENGTH used count)
      if(NOT count EQUAL 1)
        list(APPEND faults "${name}: includes \"${header}\": not a header of exactly one layer")
      elseif(NOT used IN_LIST may_include_${layer})
        list(JOIN may_include_${layer} ", " allowed)
        list(APPEND faults "${name}: includes \"${header}\": ${layer} may include only ${allowed}")
      endif()
    endforeach()
  endforeach()
endforeach()

# One line each, as a compiler's, then the count.
foreach(fault IN LISTS faults)
  message(NOTICE "${fault}")
endforeach()
list(LENGTH faults count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} includes reach a layer their own may not use")
endif()
