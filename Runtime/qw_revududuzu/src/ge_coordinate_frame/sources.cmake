# Coordinate frames: tables, single-value and array conversions, the global
# frame and its listeners, the coordinate-frame module.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/coordinate_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coordinate_frame_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coordinate_frame_listeners.cpp)
