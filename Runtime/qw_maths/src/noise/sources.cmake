# Procedural noise: fast value noise, its animated and vector forms, simplex noise.
target_sources(qw_maths PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/noise_permutation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rotatable_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simplex_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector_noise_slots.cpp)
