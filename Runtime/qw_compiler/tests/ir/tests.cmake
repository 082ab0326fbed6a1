# The IR: function, bytecode and op classes, module, listings.
qw_add_test(test_cp_ir
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_function.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_bytecode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ir_listing.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler tsan)
target_include_directories(test_cp_ir PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# Fuzzing of the bytecode readers: a libFuzzer target under clang, otherwise a
# deterministic driver run by ctest.
add_executable(fuzz_cp_ir_bytecode ${CMAKE_CURRENT_LIST_DIR}/fuzz_ir_bytecode.cpp)
qw_tool_target(fuzz_cp_ir_bytecode)
target_link_libraries(fuzz_cp_ir_bytecode PRIVATE qw_compiler)
target_include_directories(fuzz_cp_ir_bytecode PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(fuzz_cp_ir_bytecode PRIVATE QW_LIBFUZZER=1)
  target_compile_options(fuzz_cp_ir_bytecode PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_cp_ir_bytecode PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz_cp_ir_bytecode COMMAND fuzz_cp_ir_bytecode -runs=50000)
else()
  add_test(NAME fuzz_cp_ir_bytecode COMMAND fuzz_cp_ir_bytecode)
endif()
set_tests_properties(fuzz_cp_ir_bytecode PROPERTIES LABELS "fuzz;compiler")
