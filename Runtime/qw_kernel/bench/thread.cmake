# Benchmarks of the locks: uncontended and contended lock/unlock per kind, and
# an event ping-pong between two threads.
qw_add_benchmark(bench_kr_thread
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread/bench_locks.cpp
  LIBS qw_kernel)
