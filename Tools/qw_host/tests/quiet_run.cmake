# qw_host_quiet_run(args...): runs PROGRAM with the arguments and fails
# unless it exits with 0 within two minutes and says no warning or error,
# on the log or as the host (the machine's own notices aside).
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)
function(qw_host_quiet_run)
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
