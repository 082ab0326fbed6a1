# Tests of string.
