# Image density data: importance-sampling tables built from images.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_density.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_density_copy.cpp)
