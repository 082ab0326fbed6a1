# Tests of mem.
