# Procedural noise benchmarks.
qw_add_benchmark(bench_mt_noise
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_noise.cpp
  LIBS qw_maths)
