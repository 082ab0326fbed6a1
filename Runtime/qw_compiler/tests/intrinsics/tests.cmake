# The intrinsic signature table and its registration driver.
qw_add_test(test_cp_intrinsics
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_intrinsic_signatures.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
