# Mesh geometry: index streams, the mesh module's semantic registry, ray
# packets and bounding-volume tests.
qw_add_test(test_ge_mesh
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_istream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_vstream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ray_packet_frustum.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
