# Benchmarks of jobs and the worker pool, against a plain std::thread queue,
# and of the parallel sort, against the standard sorts.
qw_add_benchmark(bench_kr_thread_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_pool/bench_thread_pool.cpp
          ${CMAKE_CURRENT_LIST_DIR}/thread_pool/bench_parallel_sort.cpp
  LIBS qw_kernel)
