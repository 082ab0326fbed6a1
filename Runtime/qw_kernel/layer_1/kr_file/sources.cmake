# Sources of kr_file.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_file_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_file_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_file_packs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_file_replacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_file_libc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_path.cpp)
