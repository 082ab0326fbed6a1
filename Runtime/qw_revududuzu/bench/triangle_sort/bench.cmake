# Render sorting against std::sort, serial against the worker pool, and the
# index gather against its element loop.
qw_add_benchmark(bench_ge_triangle_sort
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_triangle_sort.cpp
  LIBS qw_revududuzu)
