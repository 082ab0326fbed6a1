# Tests of assertions: the dispatcher, site flags, the console handlers and the ignored-site list.
qw_add_test(test_kr_assert
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kr_assert.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
