# Mesh geometry: the mesh module, the runtime mesh, index streams, vertex
# semantic names, vertex streams, ray packets and bounding-volume tests.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_istreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vertex_semantics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vstreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_ray_packet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_frustum.cpp)
