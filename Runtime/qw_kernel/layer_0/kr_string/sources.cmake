# Sources of kr_string.
target_sources(qw_kernel PRIVATE)
