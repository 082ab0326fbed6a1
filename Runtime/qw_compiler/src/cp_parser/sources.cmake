# The effect-script language: lexer tables, the parser and its keyword
# constructs, the built-in expansions and the built-in maths declarations.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parser_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_tokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_keywords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin_expansions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin_maths.cpp)
