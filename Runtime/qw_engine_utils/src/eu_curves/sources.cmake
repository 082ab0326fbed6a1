# Keyed curves: the curve descriptor, its calculus, range records and fits,
# key reduction, and the curve object.
target_sources(qw_engine_utils PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/curve_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve_calculus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve_simplify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sampler_curve.cpp)
