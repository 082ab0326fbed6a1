# Fuzzing of the readers of outside input (atlas text, skeleton chunks): a
# libFuzzer target under clang, otherwise a deterministic driver run by ctest
# (quick; meant for the sanitizer preset). corpus/ holds the seeds: atlas
# files in the baker's layout and a skeleton chunk with a heap child list.
add_executable(fuzz_ge_atlas_skeleton ${CMAKE_CURRENT_LIST_DIR}/fuzz_atlas_skeleton.cpp)
qw_tool_target(fuzz_ge_atlas_skeleton)
target_link_libraries(fuzz_ge_atlas_skeleton PRIVATE qw_revududuzu)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(fuzz_ge_atlas_skeleton PRIVATE QW_LIBFUZZER=1)
  target_compile_options(fuzz_ge_atlas_skeleton PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_ge_atlas_skeleton PRIVATE -fsanitize=fuzzer)
  # libFuzzer writes what it finds into its first corpus folder: give it a
  # copy of the seeds in the build tree.
  set(_qw_ge_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_ge_atlas_skeleton_corpus)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/corpus/ DESTINATION ${_qw_ge_corpus})
  add_test(NAME fuzz_ge_atlas_skeleton COMMAND fuzz_ge_atlas_skeleton -runs=50000 ${_qw_ge_corpus})
else()
  add_test(NAME fuzz_ge_atlas_skeleton COMMAND fuzz_ge_atlas_skeleton ${CMAKE_CURRENT_LIST_DIR}/corpus)
endif()
set_tests_properties(fuzz_ge_atlas_skeleton PROPERTIES LABELS fuzz)
