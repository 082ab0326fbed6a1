# Plays SOURCE for FRAMES frames, bakes it with qw_host --bake (the editor's
# configuration, then with --keep-source), plays each bake the same way into
# OUT, and fails unless every frame of each bake is byte for byte the
# source's, and no run warns. A folder named like SOURCE beside it holds the
# files its layers load when played: it is copied beside the bakes, as an
# export puts a bake's dependencies beside it.
function(run)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
  list(JOIN ARGN " " args)
  qw_host_drop_environment_notices(out)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "qw_host ${args} exited with ${code}:\n${out}")
  endif()
  if(out MATCHES "\\[(WARN|ERR.)\\]")
    message(FATAL_ERROR "qw_host ${args} warned:\n${out}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)
file(REMOVE_RECURSE "${OUT}")
get_filename_component(source_dir "${SOURCE}" DIRECTORY)
get_filename_component(source_name "${SOURCE}" NAME_WE)
if(IS_DIRECTORY "${source_dir}/${source_name}")
  file(COPY "${source_dir}/${source_name}" DESTINATION "${OUT}")
endif()
run(--play ${SOURCE} --out ${OUT}/source --frames ${FRAMES})
foreach(bake default keep)
  set(extra "")
  if(bake STREQUAL "keep")
    set(extra --keep-source)
  endif()
  run(--bake ${SOURCE} --out ${OUT}/${bake}.qwb ${extra})
  run(--play ${OUT}/${bake}.qwb --out ${OUT}/${bake} --frames ${FRAMES})
  qw_same_frames("${OUT}/source" "${OUT}/${bake}" ${FRAMES} "in the ${bake} bake from the source's")
endforeach()
