# The compiler's process-wide side: the library's boot, back ends and their
# handler, the CPU binding table, cancel-flag references, the names of class
# operators and the compiled blob caches.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compiler_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpu_bindings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flag_ref.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operator_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blob_cache.cpp)
