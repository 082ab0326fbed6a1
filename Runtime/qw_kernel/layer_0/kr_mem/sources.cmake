# Sources of kr_mem.
target_sources(qw_kernel PRIVATE)
