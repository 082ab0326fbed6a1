# Updaters: the CPU updater.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu.cpp)
