# Render sorting: keys, the sort, index expansion, the passes (serial and on
# the worker pool), the per-triangle sort and the index gather.
qw_add_test(test_ge_triangle_sort
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_sort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_key_sources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_expand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_passes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_points.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_index_gather.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS revududuzu tsan)
target_include_directories(test_ge_triangle_sort PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
