# Sources of kr_caps_cpu.
target_sources(qw_kernel PRIVATE)
