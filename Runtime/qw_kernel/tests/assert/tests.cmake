# Tests of assert.
