# The syntax-tree core, the symbol registry and the type library.
qw_add_test(test_cp_ast
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ast_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_symbols.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ast_markers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ast_scopes.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_ast PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
