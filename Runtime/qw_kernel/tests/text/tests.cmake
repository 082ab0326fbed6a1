# Tests of the text services: checksums and base64, number parsing, Unicode
# and localized strings, paths, matching, string utilities, message streams
# and notices, memory capabilities and call stacks. String identifiers have
# their own binary, run under the thread sanitizer too.
qw_add_test(test_kr_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_test_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_checksum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_number_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string_unicode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string_localized.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_text_match.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string_utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_message_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_caps_callstack.cpp
  LIBS qw_kernel qw_kernel_test_main)

qw_add_test(test_kr_string_id
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_test_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string_id.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
