# Tests of the curve kernels.
qw_add_test(test_mt_curves
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_curves.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_curves_hash.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths)
