# Tests of kr_string: CString, the formatting engines, tables and raw routines.
qw_add_test(test_kr_string
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/string_test_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_format_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_string_raw.cpp
  LIBS qw_kernel qw_kernel_test_main)
