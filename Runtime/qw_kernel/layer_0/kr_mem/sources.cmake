# Sources of kr_mem: the allocator and its modules, virtual memory and stacks,
# fill and copy routines, reference-counted memory buffers.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_mem_alloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_mem_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_mem_virtual.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_mem_fill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_mem_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_caps_mem_module.cpp)
