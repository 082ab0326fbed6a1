# Tests of the profiler, call contexts, units and vertex declarations.
qw_add_test(test_kr_profiler
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_profiler.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_monitor_sources.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_call_context.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)

qw_add_test(test_kr_profiler_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_profiler_threads.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)

qw_add_test(test_kr_units
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_units.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_vertex_declarations.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_vertex_declaration_layout.cpp
  LIBS qw_kernel qw_kernel_test_main)
