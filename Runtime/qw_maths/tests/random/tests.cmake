# Tests of the Mersenne-twister generators.
qw_add_test(test_mt_random
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mersenne_twister.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths)
