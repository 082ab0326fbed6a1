# qw_same_frames(REFERENCE OTHER COUNT WHAT): fails unless REFERENCE holds
# COUNT frames (frame_*.png) and OTHER holds each of them byte for byte;
# WHAT names OTHER in the message.
function(qw_same_frames reference other count what)
  file(GLOB frames RELATIVE "${reference}" "${reference}/frame_*.png")
  list(LENGTH frames written)
  if(NOT written EQUAL count)
    message(FATAL_ERROR "${written} frames written into ${reference}, expected ${count}")
  endif()
  foreach(frame IN LISTS frames)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${reference}/${frame}" "${other}/${frame}" RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "${frame} differs ${what}")
    endif()
  endforeach()
endfunction()
