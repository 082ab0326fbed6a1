# Simulation runtime: the medium collection (mediums, effect registry,
# effect-instance table, views, state jobs, the frame), its mediums, the
# per-instance data of the effect instances and the default scene.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/effect_instance_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_instance_data_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_instance_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_collection_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_collection_mediums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_collection_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_event_loops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_spatial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_state_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/medium_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/particle_scene.cpp)
