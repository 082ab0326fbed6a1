# Updaters: the updater base and the update managers, the frame's update
# jobs, the CPU updater with its set-up, steps, tasks and evaluation contexts,
# the GPU path's shells.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_master_launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_eval_contexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/tasks_evolve_newborns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/tasks_evolve_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/tasks_evolve_medium.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/updater_cpu_kick_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/tasks_evolve_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GPU/updater_gpu.cpp)

# The CPU kernels of the evolve.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../Kernels/CPU/kernel_cpu_evolver_nodegraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Kernels/CPU/kernel_cpu_internal_kill_dead_particles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Kernels/CPU/kernel_cpu_internal_update_life_ratios.cpp)

# The placement part of the anim-track and shape descriptors.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/basic_transforms_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/basic_transforms_instance.cpp)
