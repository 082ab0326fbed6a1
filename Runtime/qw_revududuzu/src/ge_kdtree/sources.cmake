# Mesh kd-tree: the tree's data and module, its builder, ray and sphere-sweep
# traces, the triangle tests, and the closest-point projection.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kdtree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdtree_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kdtree_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_projection.cpp)
