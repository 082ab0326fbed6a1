# Particle storage: pages and the main-memory page stream.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_main_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_spawn_streams.cpp)
# The spatial layers' storage and its proximity database.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_spatial_main_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/spatial_proximity_database.cpp)
