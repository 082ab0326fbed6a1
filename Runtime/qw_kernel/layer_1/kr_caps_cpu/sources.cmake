# Sources of kr_caps_cpu.
target_sources(qw_kernel PRIVATE
	${CMAKE_CURRENT_LIST_DIR}/kr_caps_cpu_module.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_caps_cpu.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_cpu_detection.cpp
	${CMAKE_CURRENT_LIST_DIR}/kr_cpu_dispatch.cpp
	${CMAKE_CURRENT_LIST_DIR}/x86-64/kr_cpu_platform_x86.cpp
	${CMAKE_CURRENT_LIST_DIR}/x86-64/kr_cpu_microbench_x86.cpp
	${CMAKE_CURRENT_LIST_DIR}/x86-64/kr_fp_x86.cpp
)
