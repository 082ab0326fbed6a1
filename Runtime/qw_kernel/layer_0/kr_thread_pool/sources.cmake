# Sources of kr_thread_pool.
target_sources(qw_kernel PRIVATE)
