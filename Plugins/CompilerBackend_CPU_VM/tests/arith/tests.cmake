# The arithmetic ops: math operators and their kernels, multiply-add,
# division by constants and the three-argument functions.
qw_add_test(test_cbvm_arith
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_math_operator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_operator_kernels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_arith_ops.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_arith PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
