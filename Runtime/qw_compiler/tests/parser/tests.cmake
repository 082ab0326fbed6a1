# The script language: lexer tables, parser, keyword constructs, built-in
# expansions and declarations.
qw_add_test(test_cp_parser
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_parser_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_parser_syntax.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_parser_keywords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_builtins.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_parser PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
