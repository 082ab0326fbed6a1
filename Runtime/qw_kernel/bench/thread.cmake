# Benchmarks of thread.
