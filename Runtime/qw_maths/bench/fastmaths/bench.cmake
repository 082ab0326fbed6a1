# Fast maths benchmarks.
qw_add_benchmark(bench_mt_fastmaths
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bench_fastmaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bench_arrays.cpp
  LIBS qw_maths)
