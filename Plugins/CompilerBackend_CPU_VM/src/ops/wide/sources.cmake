# Wide handlers: one source per op and instruction set, the templates they
# share in .impl files beside them.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_operator_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_operator_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_madd_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_idiv_mulinv_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_bitwise_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_permute_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_permute_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_type_converter_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_load_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_store_avx.cpp)
