# Benchmarks of mem.
