# The handler tables and one file per meta op (and per instruction set).
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_broadcast.cpp)
