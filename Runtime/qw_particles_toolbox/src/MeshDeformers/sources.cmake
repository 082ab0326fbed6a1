# CPU skinning: the request checks and job split, the jobs, the dispatch
# table and the drivers.
target_sources(qw_particles_toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/skeletal_skinner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skinning_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skinning_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skinning_kernels.cpp)
