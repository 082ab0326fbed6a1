# Sources of kr_boot: the module protocol, the kernel boot, versions and static configuration.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_static_config.cpp)
