# Probability-table benchmarks.
qw_add_benchmark(bench_eu_probability
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_probability.cpp
  LIBS qw_engine_utils)
