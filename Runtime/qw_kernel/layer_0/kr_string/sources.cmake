# Sources of kr_string: CString, the formatting engines, character tables and
# raw text routines, and the Strings/Buffer modules.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_formatting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_raw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_chartables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_format_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_format_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_string_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_buffer_modules.cpp)
