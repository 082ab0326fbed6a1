# Image properties: constant-colour detection.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_image_properties.cpp)
