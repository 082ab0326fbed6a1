# Tests of jobs, the worker pool and the scheduler.
set(QW_THREAD_POOL_TEST_INCLUDES ${CMAKE_CURRENT_LIST_DIR})

qw_add_test(test_kr_jobs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jobs.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_kr_jobs PRIVATE ${QW_THREAD_POOL_TEST_INCLUDES})

qw_add_test(test_kr_thread_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_worker_pool.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_scheduler.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_kr_thread_pool PRIVATE ${QW_THREAD_POOL_TEST_INCLUDES} ${CMAKE_CURRENT_LIST_DIR}/../common)

qw_add_test(test_kr_jobs_stress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jobs_stress.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_kr_jobs_stress PRIVATE ${QW_THREAD_POOL_TEST_INCLUDES})

qw_add_test(test_kr_parallel_sort
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_parallel_sort.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_kr_parallel_sort PRIVATE ${QW_THREAD_POOL_TEST_INCLUDES})

qw_add_test(test_kr_job_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_job_pool.cpp
  LIBS qw_kernel qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_kr_job_pool PRIVATE ${QW_THREAD_POOL_TEST_INCLUDES} ${CMAKE_CURRENT_LIST_DIR}/../common)
