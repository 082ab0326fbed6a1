# Sources of kr_checksum: CRC-32, MD5, SHA-1, base64 and the checksum module.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_crc32_clmul.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_checksum_module.cpp)
