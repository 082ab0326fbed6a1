# Sources of kr_call_context: the per-thread note stacks (the module lives
# beside the thread pool's modules, in kr_thread_pool).
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_call_context.cpp)
