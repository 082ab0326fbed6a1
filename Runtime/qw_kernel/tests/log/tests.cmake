# Tests of logging: the front, the class table, listeners, loggers and the console listener.
qw_add_test(test_kr_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kr_log.cpp
  LIBS qw_kernel qw_kernel_test_main util
  LABELS tsan)
