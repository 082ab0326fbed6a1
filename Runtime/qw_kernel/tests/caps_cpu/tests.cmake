# Tests of caps_cpu.
