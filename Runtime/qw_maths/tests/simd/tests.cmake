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
# clang's pointer-overflow check (UBSan) over the scalar twin's fully inlined
# kernel table costs minutes of compile time (four fifths of the unit's) and
# guards only the test's reference loops.
if(QW_SANITIZE STREQUAL "asan" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_twin_scalar.cpp PROPERTIES COMPILE_OPTIONS "-fno-sanitize=pointer-overflow")
endif()
