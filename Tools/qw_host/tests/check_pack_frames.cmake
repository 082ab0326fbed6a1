# Copies the source pack PACK (its FlarewispProject.qwproj and its root) into
# OUT/pack, plays the effect at EFFECT (its path below PACK) for FRAMES
# frames, bakes it there with qw_host --bake (the editor's configuration,
# then with --keep-source) into OUT/pack/<EFFECT without extension>_default.qwb
# and _keep.qwb, where a runtime under the pack loads them, plays each bake
# the same way, and fails unless every frame of each bake is byte for byte
# the source's and no run warns. The bakes stay for the checks that load
# them under the pack elsewhere.
function(run)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
  list(JOIN ARGN " " args)
  qw_host_drop_environment_notices(out)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "qw_host ${args} exited with ${code}:\n${out}")
  endif()
  if(out MATCHES "\\[(WARN|ERR.)\\]|qw_host: (warning|error)")
    message(FATAL_ERROR "qw_host ${args} warned:\n${out}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/pack")
file(COPY "${PACK}/" DESTINATION "${OUT}/pack")
string(REGEX REPLACE "\\.[^./]*$" "" stem "${EFFECT}")
run(--play ${OUT}/pack/${EFFECT} --out ${OUT}/source --frames ${FRAMES})
foreach(bake default keep)
  set(extra "")
  if(bake STREQUAL "keep")
    set(extra --keep-source)
  endif()
  run(--bake ${OUT}/pack/${EFFECT} --out ${OUT}/pack/${stem}_${bake}.qwb ${extra})
  run(--play ${OUT}/pack/${stem}_${bake}.qwb --out ${OUT}/${bake} --frames ${FRAMES})
  qw_same_frames("${OUT}/source" "${OUT}/${bake}" ${FRAMES} "in the ${bake} bake from the source's")
endforeach()
