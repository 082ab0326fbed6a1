# Sources of kr_thread_pool.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_thread_pool_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_call_context_module.cpp)
