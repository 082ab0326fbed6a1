target_sources(qw_base_object PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hbo_text_lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_text_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_serializer_text_file_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_serializer_text_file_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hbo_text_objects.cpp)
