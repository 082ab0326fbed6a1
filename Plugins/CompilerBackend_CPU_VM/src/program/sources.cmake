# The program object: blob loading and writing, the run loop.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_program_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_stream_plan.cpp)
