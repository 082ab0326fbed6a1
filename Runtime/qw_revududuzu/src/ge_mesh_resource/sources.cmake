# Mesh resources: batches and sub-meshes, loading and saving.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_resource.cpp)
