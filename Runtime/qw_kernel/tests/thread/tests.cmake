# Tests of thread.
