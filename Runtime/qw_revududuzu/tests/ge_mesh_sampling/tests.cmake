# Mesh sampling: distributions, surface, vertex and volume sampling, the UV
# lookup structure and the mesh's structures on demand (threaded cases).
qw_add_test(test_ge_mesh_sampling
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_surface_sampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_volume_sampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_uv_accel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_on_demand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_on_demand_kdtree.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
