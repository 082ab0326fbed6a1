# The compiler's process-wide side: the library's boot, back ends, CPU
# bindings, cancel flags and the compiled blob caches.
qw_add_test(test_cp_module
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_backends.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cpu_bindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_compiler_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_blob_cache.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# Loaded blob caches are outside input.
qw_add_fuzz_target(fuzz_cp_blob_cache
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_blob_cache.cpp
  LIBS qw_compiler
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/blob_cache
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus/blob_cache)
target_include_directories(fuzz_cp_blob_cache PRIVATE ${CMAKE_CURRENT_LIST_DIR})
