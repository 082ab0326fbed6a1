# The baked mesh file: bytes, reader checks, stored forms, round trips.
qw_add_test(test_ge_mesh_file
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_file_bytes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_file_roundtrip.cpp
  LIBS qw_revududuzu qw_kernel_test_main)
target_include_directories(test_ge_mesh_file PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
