# Plays EFFECT for FRAMES frames with 1 and with 8 workers into OUT/w1 and
# OUT/w8 and fails unless every frame of one run is byte for byte the other's.
foreach(workers 1 8)
  file(REMOVE_RECURSE "${OUT}/w${workers}")
  execute_process(COMMAND ${PROGRAM} --play ${EFFECT} --out ${OUT}/w${workers} --frames ${FRAMES} --workers ${workers}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "the run with ${workers} workers exited with ${code}:\n${out}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)
qw_same_frames("${OUT}/w1" "${OUT}/w8" ${FRAMES} "between 1 and 8 workers")
