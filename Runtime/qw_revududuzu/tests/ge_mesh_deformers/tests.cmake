# Mesh deformer data: skinning streams and sparse morph targets.
qw_add_test(test_ge_mesh_deformers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_skinning_streams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sparse_morph.cpp
  LIBS qw_revududuzu qw_kernel_test_main)
