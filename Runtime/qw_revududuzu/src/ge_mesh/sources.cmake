# Mesh geometry: the mesh module, the runtime mesh, index streams, vertex
# semantic names, vertex streams, normals and tangents, ray packets and
# bounding-volume tests.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_istreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vertex_semantics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vstreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vstream_delta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_tangents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_ray_packet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_frustum.cpp)

# Surface, vertex and volume sampling, the UV lookup structure and the
# mesh's sampling structures on demand.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampler_surface_distribution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampler_surface_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampler_surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampler_surface_UV_accel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampler_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_on_demand_kdtree.cpp)

# Mesh deformer data: skinning streams and sparse morph targets.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_skinning_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_sparse_morph.cpp)
