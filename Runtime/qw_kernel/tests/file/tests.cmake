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

# Fuzzing of the decoders: libFuzzer in the fuzz preset, otherwise a
# deterministic driver (quick; meant for the sanitizer preset).
qw_add_fuzz_target(fuzz_kr_block_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_block_reader.cpp
  LIBS qw_kernel
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/block_reader)
