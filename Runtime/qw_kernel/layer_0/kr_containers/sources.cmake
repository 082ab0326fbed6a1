# Sources of kr_containers.
target_sources(qw_kernel PRIVATE)
