# Sources of kr_profiler: profiler scopes and the profiling modules.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_callstack_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_perf_monitor_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_timers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_callstack.cpp)
