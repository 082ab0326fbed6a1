# The frame collector's side: the renderer caches.
target_sources(qw_render_helpers PRIVATE)
