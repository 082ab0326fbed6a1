# The project's entries (libraries, plug-ins, deliverables, tools) in the
# order of cmake/qw_layers.txt, the one place that order is written. Only the
# entries present in the tree with a CMakeLists.txt are returned.
function(qw_layer_entries out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/qw_layers.txt lines)
  set(entries "")
  foreach(line IN LISTS lines)
    # Comments, blank lines and the indented sub-layer lines name no entry.
    if(line MATCHES "^[ \t]" OR line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "\\*$")
      file(GLOB matches LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${line})
      list(SORT matches)
    else()
      set(matches ${line})
    endif()
    foreach(entry IN LISTS matches)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${entry}/CMakeLists.txt)
        list(APPEND entries ${entry})
      endif()
    endforeach()
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# The runtime libraries and plug-ins in boot order (the Runtime/ and Plugins/
# entries), as targets: what every deliverable links.
function(qw_runtime_libraries out)
  qw_layer_entries(entries)
  set(libraries "")
  foreach(entry IN LISTS entries)
    # A library's target is its folder name; a plug-in's is its folder name in
    # lower case, prefixed qw_.
    set(target "")
    if(entry MATCHES "^Runtime/([^/]+)$")
      set(target ${CMAKE_MATCH_1})
    elseif(entry MATCHES "^Plugins/([^/]+)$")
      string(TOLOWER "qw_${CMAKE_MATCH_1}" target)
    endif()
    if(target AND TARGET ${target})
      list(APPEND libraries ${target})
    endif()
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The layering check over the whole tree, and the check's own test on its
# fixture of planted upward includes.
function(qw_add_layering_tests)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_FOUND)
    message(WARNING "python3 not found: the layering check does not run")
    return()
  endif()
  add_test(NAME layering_check
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/layers/check_layers.py ${PROJECT_SOURCE_DIR})
  add_test(NAME layering_check_fixture
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/layers/test_check_layers.py)
  set_tests_properties(layering_check layering_check_fixture PROPERTIES LABELS "layers")
endfunction()
