# The compile pipeline: translation, rewrites, scheduling, storage slots,
# encoding and Compile itself, down to running compiled modules.
qw_add_test(test_cbvm_compile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_translate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_rewrite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_schedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_compile_scripts.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_compile PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
