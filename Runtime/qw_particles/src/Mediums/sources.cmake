# Simulation runtime: the medium collection, its mediums and the per-instance
# data of the effect instances.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/effect_instance_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_lod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_pending_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/particle_scene.cpp)

