# Skeletons: the chunk format and its reject rules, bind matrices, frame conversion.
qw_add_test(test_ge_skeleton
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_skeleton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_skeleton_stream.cpp
  LIBS qw_revududuzu qw_kernel_test_main
)
target_include_directories(test_ge_skeleton PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
