# The handler tables and one file per meta op (and per instruction set).
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_broadcast.cpp)
# The externals: stream loads, stores and clears, and native calls.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_function_call.cpp)
