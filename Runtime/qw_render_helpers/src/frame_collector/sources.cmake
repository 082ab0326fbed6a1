# The frame collector's side: the renderer cache base (atlas and bounds).
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_renderer_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_renderer_cache_bounds.cpp)
# The frame collector with its frames and render steps, its render mediums,
# the batch drawer base and the draw calls.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_frame_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_frame_collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_frame_collector_mediums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_render_medium.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_batch_drawer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_draw_calls.cpp)
