# The handler tables and one file per meta op (and per instruction set).
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_broadcast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_operator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_math_operator_int.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_math_operator_float.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_madd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_idiv_mulinv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function3_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function3_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_permute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_and_or_not.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_type_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_convert_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_vector_constructor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_vector_swizzler.cpp)
# The math functions of mfn1 and mfn2 and their kernels.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function_transcendental.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function_vector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function_avx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_math_function_avx2.cpp)
# The externals: stream loads, stores and clears, and native calls.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_external_clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_meta_op_function_call.cpp)
