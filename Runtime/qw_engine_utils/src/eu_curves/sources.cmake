# Keyed curves: the curve descriptor and the curve object.
target_sources(qw_engine_utils PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/curve_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sampler_curve.cpp)
