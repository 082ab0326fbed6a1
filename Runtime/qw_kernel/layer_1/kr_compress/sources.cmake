# Sources of kr_compress: self-describing compressed blocks.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_compress.cpp)
