# The VM frame: bytecode layout, validation, registers, program blobs, the
# run loop (and its stream plan), walker and listing.
qw_add_test(test_cbvm_frame
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_bytecode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_registers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_program.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_walker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_stream_plan.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
