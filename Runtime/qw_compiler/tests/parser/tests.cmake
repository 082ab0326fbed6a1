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

# Fuzzing of the script front end: libFuzzer in the fuzz preset, otherwise a
# deterministic driver (meant for the sanitizer preset).
qw_add_fuzz_target(fuzz_cp_script_parser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script_parser.cpp
  LIBS qw_compiler
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/script_parser
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus/script_parser)
