target_sources(qw_maths PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mt_aabb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mt_half_float_bulk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mt_matrix_inverse.cpp)
