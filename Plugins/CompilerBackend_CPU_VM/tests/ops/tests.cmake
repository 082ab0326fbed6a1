# The register-to-register ops: sel, vperm, andn and orn, dup, cvt, vct, swz.
qw_add_test(test_cbvm_ops
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_select.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_permute_bitwise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_convert_broadcast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_construct_swizzle.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_ops PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
