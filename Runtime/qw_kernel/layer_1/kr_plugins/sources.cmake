# Sources of kr_plugins.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_plugins_module.cpp)
