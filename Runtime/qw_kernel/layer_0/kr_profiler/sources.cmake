# Sources of kr_profiler.
target_sources(qw_kernel PRIVATE)
