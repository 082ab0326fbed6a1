# The CPU batch jobs: the billboard batch drawer, its per-view draw calls and
# depth slices.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_billboard.cpp)
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_billboard_slices.cpp)
# The CPU ribbon batch drawer, its per-view draw calls and depth slices.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_ribbon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_ribbon_slices.cpp)
# The CPU mesh batch drawer.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_mesh.cpp)
# What the three share.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_jobs_cpu.cpp)
