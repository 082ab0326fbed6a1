# Mesh resources: batches and sub-meshes, loading and saving, the resource
# handler and its module, mesh import output and codec dispatch.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_resource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_resource_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_resource_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_import.cpp)
