# Keyed curves: descriptor slots, derivatives and integrals, range records and
# fits, key reduction, and several threads sampling one curve.
qw_add_test(test_eu_curves
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_curve_slots.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_curve_calculus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_curve_range.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_curve_simplify.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_curve_threads.cpp
  LIBS qw_engine_utils qw_kernel_test_main
  LABELS engine_utils tsan)

# Curve data from outside: every operation over arbitrary arrays and floats.
qw_add_fuzz_target(fuzz_eu_curves
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_curves.cpp
  LIBS qw_engine_utils
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/curves
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus/curves)
