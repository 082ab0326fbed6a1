# Tests of boot.
