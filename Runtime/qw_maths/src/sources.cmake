target_sources(qw_maths PRIVATE)
