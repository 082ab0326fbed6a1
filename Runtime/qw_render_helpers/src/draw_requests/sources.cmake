# Draw requests and the drawers' shared code: the callback lists and stream
# operations, the drawer tasks and the module's task pools.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_common_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_draw_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_task_pools.cpp)
# Draw requests per renderer kind and the mesh bucket counters.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_draw_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarding_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_mesh_lod_buckets.cpp)
# The CPU billboard drawer and its execs.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboard_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboard_execs.cpp)
# The CPU mesh drawer, its transform exec and kernels, its field copy, and
# what the CPU drawers share (finish waits, exec timing).
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_mesh_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_mesh_transforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_mesh_copy_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_drawer_common.cpp)
# The CPU ribbon drawer and its execs.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_ribbon_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_ribbon_execs.cpp)
