# Sources of kr_units: unit tables, conversions and auto-scaled values.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_units_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_units_autoscale.cpp)
