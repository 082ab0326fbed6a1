# Probability tables, the density split tree and the shared fast noise.
qw_add_test(test_eu_probability
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_probability_1d.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_probability_2d.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_density_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shared_fast_noise.cpp
  LIBS qw_engine_utils qw_kernel_test_main
  LABELS engine_utils tsan)
