# Scripts compiled end to end: parse, type, lower, optimise at each preset,
# encode, list; the optimised IR checked against the reference interpreter.
qw_add_test(test_cp_compile_script
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_compile_script.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_compile_script PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
