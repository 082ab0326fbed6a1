# Tests of threads, locks, child processes, dynamic libraries and the log file.
qw_add_test(test_kr_thread
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_affinity_mask.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_thread_registry.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)

qw_add_test(test_kr_locks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_locks.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)

qw_add_test(test_kr_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_process.cpp
  LIBS qw_kernel qw_kernel_test_main)

qw_add_test(test_kr_log_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_log_file.cpp
  LIBS qw_kernel qw_kernel_test_main)
