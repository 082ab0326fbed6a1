# The wide handler tables against the generic one: the equality harness
# (cbvm_wide_harness.h) and the math functions' edge values on every table.
qw_add_test(test_cbvm_wide
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_run.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_wide PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common ${CMAKE_CURRENT_LIST_DIR}/../arith ${CMAKE_CURRENT_LIST_DIR}/../math)
