# The handler tables and one file per meta op (and per instruction set).
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_broadcast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_permute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_and_or_not.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_type_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_convert_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_vector_constructor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_vector_swizzler.cpp)
