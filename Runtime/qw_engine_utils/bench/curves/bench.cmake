# Keyed curves: sampling through the virtual slots against the kernels and a
# scalar loop, derivatives and integrals, range records, key reduction.
qw_add_benchmark(bench_eu_curves
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_curves.cpp
  LIBS qw_engine_utils)
