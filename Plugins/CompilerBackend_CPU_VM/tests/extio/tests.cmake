# The externals: stream copiers, ld, st and stz, native calls, and the debug
# database with its instruction timings.
qw_add_test(test_cbvm_extio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_stream_copier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_external_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_call.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_debug.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_extio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
# Timed runs on several kernel threads.
qw_add_test(test_cbvm_extio_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_timed_threads.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm tsan)
target_include_directories(test_cbvm_extio_threads PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
