# Sources of kr_plugins.
target_sources(qw_kernel PRIVATE)
