# Procedural noise tests.
qw_add_test(test_mt_noise
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_fast_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rotatable_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_simplex_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_noise_slots.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths tsan)
