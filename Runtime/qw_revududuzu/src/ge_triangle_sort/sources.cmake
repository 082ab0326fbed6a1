# Render sorting: the triangle sorter (keys from particle pages, the sort,
# index expansion, the per-triangle sort and the parallel policy), and the
# wide index gather.
set(QW_TRIANGLE_SORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_passes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_expand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_sorter_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_gather.cpp)
target_sources(qw_revududuzu PRIVATE ${QW_TRIANGLE_SORT_SOURCES})
# The sorts run on worker threads.
qw_worker_stack_check(SOURCES ${QW_TRIANGLE_SORT_SOURCES})
