# The image resource handler.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_resource_handler.cpp)
