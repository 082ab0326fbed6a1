# Sources of kr_boot: the module protocol, the kernel boot, the library table, versions and static configuration.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_static_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_static_config_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_boot_module_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_library_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_version_text.cpp)
