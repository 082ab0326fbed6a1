# The bytecode layout table, its validator, the register flow and the
# descriptor codec.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_bytecode_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_bytecode_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_bytecode_validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_codec.cpp)
