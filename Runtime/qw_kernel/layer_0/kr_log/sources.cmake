# Sources of kr_log.
target_sources(qw_kernel PRIVATE)
