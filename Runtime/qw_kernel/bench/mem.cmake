# Benchmarks of kr_mem: the allocator against the C library, the fills.
qw_add_benchmark(bench_kr_mem
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mem/bench_mem.cpp
  LIBS qw_kernel)
