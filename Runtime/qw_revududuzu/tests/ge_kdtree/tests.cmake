# Mesh kd-tree: triangle tests, builds, refusal of malformed trees, traces
# against brute force, and the mesh's copy and conversion of its tree.
qw_add_test(test_ge_kdtree
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_triangle_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_kdtree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_projection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sweep_reference.cpp
  LIBS qw_revududuzu qw_kernel_test_main)
