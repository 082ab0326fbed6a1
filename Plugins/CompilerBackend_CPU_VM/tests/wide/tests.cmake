# The wide tables against the generic one: every wide entry, bit for bit.
qw_add_test(test_cbvm_wide
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_equality.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_run.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_wide PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../arith ${CMAKE_CURRENT_LIST_DIR}/../common)
