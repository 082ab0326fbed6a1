# Tests of the probability-function storage, the cumulative range tree and float scaling.
qw_add_test(test_mt_probability
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_probability_storage.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths)
