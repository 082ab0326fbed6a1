# The baked mesh file: chunk reader and writer, the vertex-stream sub-chunk.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_file_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_file_read_subchunks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_file_vstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_file_write.cpp)
