# Particle storage: pages and the main-memory page stream.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_main_memory.cpp)
