# The function editor, the folding evaluators and the optimizer stages on
# hand-built IR, checked against a small reference interpreter.
qw_add_test(test_cp_ir_opt
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_editor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_fold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_stages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_icb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_icb_selects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_icb_products.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_icb_bounds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_optimizer.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_ir_opt PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# The IR builder on hand-built typed trees, and its register slot pools.
qw_add_test(test_cp_ir_builder
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_program_builder.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_ir_builder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
