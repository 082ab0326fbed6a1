# The syntax tree: node base and class names, the context and its passes,
# the node classes without children, and the typing rules of the value
# nodes: types and conversions, maths, vector access, constructions, calls
# and overload resolution.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ast_node_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_basic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_markers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_local_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_type_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_maths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_vector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_construction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_overloads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_view_external.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_operator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_function.cpp)
