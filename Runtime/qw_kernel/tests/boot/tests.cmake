# Tests of the kernel boot, versions, static configuration and profiler scopes.
qw_add_test(test_kr_boot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kr_boot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_kr_profiler_scope.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
