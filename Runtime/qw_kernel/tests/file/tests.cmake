# Tests of streams, the file system and its C-library back end, FastLZ and the
# compressor, plug-ins and resources. They write only into fresh temporary
# directories.
qw_add_test(test_kr_file
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/file_test_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_compress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_packs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_libc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_plugins_resources.cpp
  LIBS qw_kernel qw_kernel_test_main)

# Fuzzing of the decoders: a libFuzzer target under clang, otherwise a
# deterministic driver run by ctest (quick; meant for the sanitizer preset).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_kr_block_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_block_reader.cpp)
  qw_tool_target(fuzz_kr_block_reader)
  target_compile_definitions(fuzz_kr_block_reader PRIVATE QW_LIBFUZZER=1)
  target_compile_options(fuzz_kr_block_reader PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_kr_block_reader PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_kr_block_reader PRIVATE qw_kernel)
  add_test(NAME fuzz_kr_block_reader COMMAND fuzz_kr_block_reader -runs=50000)
else()
  add_executable(fuzz_kr_block_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_block_reader.cpp)
  qw_tool_target(fuzz_kr_block_reader)
  target_link_libraries(fuzz_kr_block_reader PRIVATE qw_kernel)
  add_test(NAME fuzz_kr_block_reader COMMAND fuzz_kr_block_reader)
endif()
set_tests_properties(fuzz_kr_block_reader PROPERTIES LABELS "fuzz")
