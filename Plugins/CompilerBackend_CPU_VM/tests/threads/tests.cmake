# Runs on several kernel threads, and compiles on several threads.
qw_add_test(test_cbvm_threads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_threads.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm tsan)
target_include_directories(test_cbvm_threads PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
