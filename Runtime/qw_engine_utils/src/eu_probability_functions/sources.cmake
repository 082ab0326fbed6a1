# Probability tables for importance sampling: cumulative and alias tables in
# one and two dimensions, and the density split tree.
target_sources(qw_engine_utils PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/probability_function_1d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probability_function_1d_o1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probability_function_2d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probability_function_2d_o1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/density_table.cpp
  # The shared fast noise is drawn from the default generator, which lives here.
  ${CMAKE_CURRENT_LIST_DIR}/shared_fast_noise.cpp)
