# Pixel conversion: the converter tables, one source per source format, the
# converter entries with block sources, sRGB remaps and sRGB block transcoding.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_remap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bcn_transcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bcn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_r8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_ra8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bgr8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bgra8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_bgra4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_r32f.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_ra32f.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_rgba32f.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_r16f.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_ra16f.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_conversion_rgba16f.cpp)
