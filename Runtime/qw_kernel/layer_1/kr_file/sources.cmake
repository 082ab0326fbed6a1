# Sources of kr_file.
target_sources(qw_kernel PRIVATE)
