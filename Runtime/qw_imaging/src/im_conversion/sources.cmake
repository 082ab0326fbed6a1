# sRGB remaps of 8-bit and 4-bit pixels, sRGB block transcoding, and the
# converter entries with block sources.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_remap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bcn_transcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bcn.cpp)
