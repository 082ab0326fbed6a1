# The IR: function and instructions, op classes and their bytecode, the
# function coder, the module and the debug listings.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_function.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_codecs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_nop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_op_disas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_function_coder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_constant_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_debug_bytecode.cpp)
# The function editor, the optimizer's statistics and the optimizer stages.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_function_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_program_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_constant_fold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_constant_fold_mathop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_constant_fold_mathfunc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_constant_fold_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_can.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_cfl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_cpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_cse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_dce.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_dre.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_lse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_mtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_register_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_builder.cpp)

# Value ranges: the record, the range arithmetic of operators and maths
# functions, the rules of selection, permutation and conversions, the
# ranges builder and the VRP stage.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_value_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_value_range_operators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_value_range_bitwise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_value_range_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_value_range_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_ranges_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_vrp.cpp)

# The optimizer driver and the instruction-combining stage.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_icb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_icb_selects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_icb_mathop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_icb_products.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_stage_icb_funcs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_optimizer_icb_rewrites.cpp)
