# Benchmarks of containers.
