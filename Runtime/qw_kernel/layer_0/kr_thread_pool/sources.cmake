# Sources of kr_thread_pool: jobs, the worker pool and the scheduler.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_parallel_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_worker_thread_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_thread_pool_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_call_context_module.cpp)
# The sorts run on worker threads.
qw_worker_stack_check(SOURCES ${CMAKE_CURRENT_LIST_DIR}/kr_parallel_sort.cpp)
