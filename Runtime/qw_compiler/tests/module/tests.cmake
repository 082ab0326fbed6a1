# The compiler's process-wide side: back ends, CPU bindings, cancel flags.
qw_add_test(test_cp_module
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_backends.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cpu_bindings.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
