# Fuzzing of program blobs: libFuzzer in the fuzz preset, otherwise a
# deterministic driver run by ctest (random bytes, random valid programs, the
# seed blobs truncated and bit-flipped). The seeds are valid inputs the driver
# writes with --write-seeds.
qw_add_fuzz_target(fuzz_cbvm_program_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cbvm_program_loader.cpp
  LIBS qw_compilerbackend_cpu_vm
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/program_loader
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus/program_loader)

# Fuzzing of the compile from IR bytecode (modules come back from caches):
# the inputs are a small module's header bytes and its IR bytecode; the valid
# seeds come from --write-seeds, the others are reported hostile inputs.
qw_add_fuzz_target(fuzz_cbvm_compile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cbvm_compile.cpp
  LIBS qw_compilerbackend_cpu_vm
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/compile
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus/compile)
