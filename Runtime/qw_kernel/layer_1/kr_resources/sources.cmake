# Sources of kr_resources.
target_sources(qw_kernel PRIVATE)
