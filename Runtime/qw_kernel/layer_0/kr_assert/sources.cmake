# Sources of kr_assert.
target_sources(qw_kernel PRIVATE)
