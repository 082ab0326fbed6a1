# Benchmarks of the compressor's codec: FastLZ level 2 against zlib level 1,
# compressing and decompressing text and float data. zlib is linked here only.
find_package(ZLIB)
if(ZLIB_FOUND)
  qw_add_benchmark(bench_kr_fastlz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/file/bench_fastlz.cpp
    LIBS qw_kernel ZLIB::ZLIB)
endif()
