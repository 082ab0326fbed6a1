# Benchmarks of string.
