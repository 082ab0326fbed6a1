# Surfaces: one buffer with its format and size.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_surface.cpp)
