# Profiler scopes: the cost of a scope with no profiler installed, with a
# disabled profiler, and while recording.
qw_add_benchmark(bench_kr_profiler
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profiler/bench_profiler.cpp
  LIBS qw_kernel)
