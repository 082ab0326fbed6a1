# Fast maths tests.
qw_add_test(test_mt_fastmaths
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_fastmaths_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_fastmaths_arrays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_array_transforms_bounds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_array_half_float.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_array_conversions.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths)
