# The SIMD layers checked against their scalar twin.
qw_add_test(test_mt_simd
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_simd_layers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simd_twin_scalar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simd_twin_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simd_twin_avx2.cpp
  LIBS qw_maths qw_kernel_test_main
  LABELS maths)
# The kernels under test are private to the library's sources.
target_include_directories(test_mt_simd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src/fastmaths)
