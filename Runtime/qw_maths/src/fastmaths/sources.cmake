# Fast maths: approximations, SIMD array kernels, half-float arrays, conversions.
target_sources(qw_maths PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/simd_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fastmaths_exp_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fastmaths_trig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fastmaths_parabolic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/array_transforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/array_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/array_conversions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/array_half_float.cpp)
