# Value ranges: the named cases and the properties of every range operation,
# the range analysis and the VRP stage on hand-built IR.
qw_add_test(test_cp_ir_ranges
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_value_range_examples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_value_range_properties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ranges_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_vrp.cpp
  LIBS qw_compiler qw_kernel_test_main
  LABELS compiler)
target_include_directories(test_cp_ir_ranges PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
