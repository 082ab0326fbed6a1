# Procedural noise tests.
qw_add_test(qw_maths_noise_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_fast_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rotatable_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_simplex_noise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_noise_slots.cpp
  LIBS qw_maths GTest::gtest_main
  LABELS maths tsan)
# The generator interface is header-only.
target_include_directories(qw_maths_noise_tests PRIVATE ${PROJECT_SOURCE_DIR}/Runtime/qw_engine_utils/include)
