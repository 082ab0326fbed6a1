# The library boot: the module table, log classes and failed start-ups.
qw_add_test(test_ge_boot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_revududuzu_boot.cpp
  LIBS qw_revududuzu qw_kernel_test_main)
