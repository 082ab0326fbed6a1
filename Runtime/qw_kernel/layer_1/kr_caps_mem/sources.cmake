# Sources of kr_caps_mem: the machine's memory figures.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_caps_mem.cpp)
