# The back-end plug-in: registration, start-up, loading and linking.
qw_add_test(test_cbvm_backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_backend.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_backend PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
