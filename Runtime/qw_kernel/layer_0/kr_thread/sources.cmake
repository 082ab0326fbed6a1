# Sources of kr_thread.
target_sources(qw_kernel PRIVATE
	${CMAKE_CURRENT_LIST_DIR}/kr_threads_module.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_affinity_mask.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_thread_registry.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_timers.cpp
	${CMAKE_CURRENT_LIST_DIR}/posix/kr_thread_posix.cpp
	${CMAKE_CURRENT_LIST_DIR}/posix/kr_locks_posix.cpp
	${CMAKE_CURRENT_LIST_DIR}/posix/kr_process_posix.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_process_cmdline.cpp
)
