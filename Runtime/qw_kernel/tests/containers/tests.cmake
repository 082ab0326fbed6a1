# Tests of containers.
