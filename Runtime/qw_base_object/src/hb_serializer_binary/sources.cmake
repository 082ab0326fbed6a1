target_sources(qw_base_object PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hbo_serializer_binary_file_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_serializer_binary_object_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_serializer_binary_write.cpp)
