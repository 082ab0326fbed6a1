# Tests of the CPU capabilities: recorded cpuid tables of several vendors, the
# running machine, path selection, dispatch tables and the floating-point
# helpers.
qw_add_test(test_kr_caps_cpu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_caps_cpu_decode.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_caps_cpu_machine.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_cpu_dispatch.cpp
  LIBS qw_kernel qw_kernel_test_main)
