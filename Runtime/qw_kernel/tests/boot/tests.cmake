# Tests of the kernel boot, versions, static configuration and profiler scopes.
qw_add_test(test_kr_boot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kr_boot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_kr_profiler_scope.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)

# The host's library sequence, without booting anything.
qw_add_test(test_qw_host
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qw_host.cpp
          ${PROJECT_SOURCE_DIR}/Tools/qw_host/qw_host_libraries.cpp
  LIBS GTest::gtest_main)
target_include_directories(test_qw_host PRIVATE ${PROJECT_SOURCE_DIR}/Tools/qw_host)
