# Rectangle lists: atlas parsing, grids, the cached handler and its reloads.
qw_add_test(test_ge_rectangle_list
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_rectangle_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rectangle_list_handler.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_ge_rectangle_list PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
