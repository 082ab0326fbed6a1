# Math kernels on several threads at once.
qw_add_test(test_cbvm_math_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_math_threads.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm tsan)
