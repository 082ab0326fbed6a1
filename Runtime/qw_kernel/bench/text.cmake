# Benchmarks of the text services: identifier interning (hits and misses, one
# and many threads), CRC-32 / MD5 / SHA-1 throughput (zlib's crc32 as the
# reference; OpenSSL's MD5 and SHA-1 when its development package is installed),
# and number parsing against std::from_chars.
find_package(ZLIB REQUIRED)
qw_add_benchmark(bench_kr_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text/bench_text.cpp
  LIBS qw_kernel ZLIB::ZLIB)
find_package(OpenSSL QUIET COMPONENTS Crypto)
if(OpenSSL_FOUND)
  target_link_libraries(bench_kr_text PRIVATE OpenSSL::Crypto)
  target_compile_definitions(bench_kr_text PRIVATE QW_BENCH_HAVE_OPENSSL=1)
endif()
