# Sources of kr_text: string utilities, identifiers, Unicode and localized
# strings, matching and scanning, number parsing.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_number_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_unicode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_text_match.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_localized.cpp)
