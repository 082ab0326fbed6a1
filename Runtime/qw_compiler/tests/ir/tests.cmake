# The IR: function, bytecode and op classes, module, listings.
qw_add_test(test_cp_ir
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_function.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_bytecode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_constant_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_listing.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_ir PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# Fuzzing of the bytecode readers: libFuzzer in the fuzz preset, otherwise a
# deterministic driver run by ctest. The seed is the every-opcode stream the
# driver writes with --write-seed.
qw_add_fuzz_target(fuzz_cp_ir_bytecode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ir_bytecode.cpp
  LIBS qw_compiler
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ir_bytecode)
target_include_directories(fuzz_cp_ir_bytecode PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
