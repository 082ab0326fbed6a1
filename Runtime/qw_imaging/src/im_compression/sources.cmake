# Block compression (BC1, BC2, BC3, BC5) and BC5 decoding.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_compression_dxt_compress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_compression_bc5.cpp)
