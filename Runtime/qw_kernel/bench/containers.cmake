# Benchmarks of kr_containers: TArray against std::vector, Murmur3.
qw_add_benchmark(bench_kr_containers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/containers/bench_containers.cpp
  LIBS qw_kernel)
