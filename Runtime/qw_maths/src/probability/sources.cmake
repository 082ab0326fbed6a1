# Probability-function storage, the cumulative range tree and float scaling.
target_sources(qw_maths PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/probability_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/range_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scale_float_array.cpp)
