# Coordinate frames: tables, single values, arrays, listeners and the modules.
qw_add_test(test_ge_coordinate_frame
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_coordinate_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_frame_arrays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_frame_listeners.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_ge_coordinate_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
