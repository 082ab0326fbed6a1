# The IR: function, bytecode and op classes, module, listings.
qw_add_test(test_cp_ir
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_function.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_bytecode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_listing.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
