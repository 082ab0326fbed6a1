# Benchmarks of kr_string: CString append and copy against std::string, the
# kernel's formatting engine against the C library's snprintf.
qw_add_benchmark(bench_kr_string
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/string/bench_string.cpp
  LIBS qw_kernel)
