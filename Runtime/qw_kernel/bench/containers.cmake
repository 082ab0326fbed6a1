# Benchmarks of kr_containers: TArray against std::vector, TCallbackChain
# broadcasts against a loop of member calls, Murmur3 (and, for
# scale, the system's xxHash when its development package is installed).
qw_add_benchmark(bench_kr_containers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/containers/bench_containers.cpp ${CMAKE_CURRENT_LIST_DIR}/containers/bench_callback_chain.cpp
  LIBS qw_kernel)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(QW_XXHASH QUIET IMPORTED_TARGET libxxhash)
endif()
if(QW_XXHASH_FOUND)
  target_link_libraries(bench_kr_containers PRIVATE PkgConfig::QW_XXHASH)
  target_compile_definitions(bench_kr_containers PRIVATE QW_BENCH_HAVE_XXHASH=1)
endif()
