# Sources of kr_profiler: profiler scopes and the profiling modules.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_profiler_scope.cpp)
