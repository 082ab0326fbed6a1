# Updaters: the update manager, the CPU updater and its evaluation contexts.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/update_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_eval_contexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_kick_event.cpp)

# The placement part of the anim-track and shape descriptors.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/basic_transforms_storage.cpp)
