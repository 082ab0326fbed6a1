# The typing rules: conversions, maths, vector access, constructions, calls,
# overloads, symbol resolution and operators on hand-built trees.
qw_add_test(test_cp_typing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_types.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_maths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_vector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_construction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_calls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_operators.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_members.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_typing_functions.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_typing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
