# Procedural noise benchmarks.
qw_add_benchmark(qw_maths_noise_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_noise.cpp
  LIBS qw_maths)
target_include_directories(qw_maths_noise_bench PRIVATE ${PROJECT_SOURCE_DIR}/Runtime/qw_engine_utils/include)
