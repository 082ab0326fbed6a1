# Sources of kr_thread.
target_sources(qw_kernel PRIVATE)
