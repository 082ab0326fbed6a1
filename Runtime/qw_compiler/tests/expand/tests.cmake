# Expansion of spawn duplicates, time derivatives and integrals on
# hand-built IR, values checked with the reference interpreter.
qw_add_test(test_cp_expand
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_expansion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_expansion_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_antiderivative.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_expand PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
