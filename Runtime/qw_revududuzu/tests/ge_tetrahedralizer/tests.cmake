# Tetrahedralizer: set-up refusals, the starting box, insertion, flips,
# classification and removal, closed and inward meshes, cancellation.
qw_add_test(test_ge_tetrahedralizer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_tetrahedralizer.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
