# The math functions of mfn1 and mfn2: kernels against scalar references on
# every path, the functions' edge values and accuracy, and the handlers.
qw_add_test(test_cbvm_math
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_math_paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_math_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_math_handlers.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_math PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
