# The message stream, float literals and value types.
qw_add_test(test_cp_messages
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_message_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_float_literal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_value_types.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_messages PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
