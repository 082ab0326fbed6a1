# Downsampling: the 2x2 box kernels, the kernel table with its dispatch, and
# the generic path's bilinear samples at destination pixel centres.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_downsample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_downsample_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_downsample_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_downsample_sample.cpp)
