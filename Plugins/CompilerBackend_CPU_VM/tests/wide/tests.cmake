# The wide handler tables against the generic one, bit for bit: every wide
# entry of the ops and of the math functions with their edge values
# (cbvm_wide_fixture.h), directly and through Run.
qw_add_test(test_cbvm_wide
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_equality.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_ops_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cbvm_wide_load.cpp
  LIBS qw_compilerbackend_cpu_vm qw_kernel_test_main
  LABELS cbvm)
target_include_directories(test_cbvm_wide PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common ${CMAKE_CURRENT_LIST_DIR}/../arith ${CMAKE_CURRENT_LIST_DIR}/../math ${CMAKE_CURRENT_LIST_DIR}/../extio)
