# The frame collector's side: the renderer cache base (atlas and bounds).
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_renderer_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_renderer_cache_bounds.cpp)
