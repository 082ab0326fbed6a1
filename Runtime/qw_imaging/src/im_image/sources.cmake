# Pixel formats, images, frames, maps and mip range views.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_image.cpp)
