# Sources of kr_resources.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_resources_module.cpp)
