# A bake written or played outside its source's pack, through the program,
# on a copy of the Z-up centimetre pack (PACK, its effect fx/up.qwfx) in OUT:
# - baked outside the pack, where it would play under the default frame:
#   refused, exit 1, both frames on the standard error, nothing written;
# - baked in the pack, then moved out and played: exit 1, the frame it was
#   baked under and the one it is played under on the standard error, never
#   taken for a corrupt file.
# Every message is on the standard error; the standard output has no
# warning or error of the log.
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)

# Runs the program; fails unless it exits with `code`, its standard error
# matches `said`, and neither stream matches `forbidden`.
function(run code said forbidden)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 120)
  list(JOIN ARGN " " args)
  qw_host_drop_environment_notices(stdout)
  qw_host_drop_environment_notices(stderr)
  if(NOT got STREQUAL "${code}")
    message(FATAL_ERROR "qw_host ${args} exited with ${got}, expected ${code}:\n${stdout}\n${stderr}")
  endif()
  if(NOT stderr MATCHES "${said}")
    message(FATAL_ERROR "qw_host ${args}: the standard error does not match \"${said}\":\n${stderr}")
  endif()
  if(forbidden AND "${stdout}${stderr}" MATCHES "${forbidden}")
    message(FATAL_ERROR "qw_host ${args}: the output matches \"${forbidden}\":\n${stdout}\n${stderr}")
  endif()
  if(stdout MATCHES "\\[(WARN|ERR.)\\]")
    message(FATAL_ERROR "qw_host ${args}: a warning or an error on the standard output:\n${stdout}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/pack")
file(COPY "${PACK}/" DESTINATION "${OUT}/pack")
set(source "${OUT}/pack/fx/up.qwfx")

run(1 "would play under Right handed Y-up \\(RUB\\), unit Meter.*but its source is baked under Right handed Z-up \\(RFU\\), unit Centimeter" ""
    --bake ${source} --out ${OUT}/outside/up.qwb)
if(EXISTS "${OUT}/outside")
  message(FATAL_ERROR "the refused bake wrote into ${OUT}/outside")
endif()

run(0 "^$" "" --bake ${source} --out ${OUT}/pack/fx/up.qwb)
file(MAKE_DIRECTORY "${OUT}/moved")
file(COPY "${OUT}/pack/fx/up.qwb" DESTINATION "${OUT}/moved")
run(1 "\"${OUT}/moved/up.qwb\" was baked under Right handed Z-up \\(RFU\\) but is played under Right handed Y-up \\(RUB\\)"
    "not a readable effect|corrupt" --play ${OUT}/moved/up.qwb --out ${OUT}/moved_frames --frames 1)
