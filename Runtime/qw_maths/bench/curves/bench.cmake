# Benchmarks of the curve kernels.
qw_add_benchmark(bench_mt_curves
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_curves.cpp
  LIBS qw_maths)
